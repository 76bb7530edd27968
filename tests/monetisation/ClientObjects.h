// Builders of the purchases client's objects, as the client would deliver them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "lumora/platform/purchases/CustomerInfo.h"
#include "lumora/platform/purchases/Offerings.h"
#include "lumora/platform/purchases/StoreProduct.h"
#include "lumora/platform/purchases/StoreTransaction.h"

namespace lumora::test {

namespace client = platform::purchases;

// The client's raw period units.
inline constexpr std::int64_t kDay = 0;
inline constexpr std::int64_t kWeek = 1;
inline constexpr std::int64_t kMonth = 2;
inline constexpr std::int64_t kYear = 3;

// Builds a product as the purchases client would deliver it. Whether a period is given decides
// both the raw type and the raw category codes, so this one argument switches the product between
// its subscription and non-subscription forms.
inline client::StoreProduct clientProduct(std::string productIdentifier,
                                          std::optional<client::SubscriptionPeriod> period = {}) {
  client::StoreProduct product;
  product.productIdentifier = std::move(productIdentifier);
  product.productType = period ? 3 : 1;
  product.productCategory = period ? 0 : 1;
  // The price is 499 × 10^-2 = 4.99, which matches the localized string below.
  product.price = Decimal(499, -2);
  product.localizedPriceString = "$4.99";
  product.subscriptionPeriod = period;
  return product;
}

inline std::shared_ptr<const client::Package> clientPackage(
    std::string identifier, std::int64_t packageType,
    std::optional<client::SubscriptionPeriod> period = {}) {
  // The identifier is copied rather than moved because it is used twice: as the package's own
  // identifier and inside the product's. For example, "monthly" gives the product identifier
  // "product.monthly".
  auto package = std::make_shared<client::Package>();
  package->identifier = identifier;
  package->packageType = packageType;
  package->storeProduct = clientProduct("product." + identifier, period);
  package->offeringIdentifier = "default";
  package->localizedPriceString = "$4.99";
  return package;
}

inline client::StoreProductDiscount clientDiscount(std::string offerIdentifier,
                                                   client::SubscriptionPeriod period) {
  // A free introductory discount that lasts one period of the given length; the price is zero and
  // the string matches it.
  client::StoreProductDiscount discount;
  discount.offerIdentifier = std::move(offerIdentifier);
  discount.price = Decimal(0);
  discount.localizedPriceString = "$0.00";
  discount.subscriptionPeriod = period;
  discount.numberOfPeriods = 1;
  return discount;
}

}  // namespace lumora::test
