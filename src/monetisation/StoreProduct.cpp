/*
 * Converts the platform purchases layer's product, discount and subscription-period records into
 * the library's own StoreProduct types. storeProduct copies the plain fields across, then maps the
 * optional period and every discount through subscriptionPeriod and storeProductDiscount. A period
 * whose unit cannot be read turns into an empty optional rather than failing the whole product,
 * and it also removes any discount that carries it. StoreProductDiscount's constructor takes each
 * field by value and moves the movable ones in.
 */
#include "lumora/purchases/StoreProduct.h"

#include <utility>

#include "monetisation/PurchasesAccess.h"

namespace lumora {

StoreProductDiscount::StoreProductDiscount(std::optional<std::string> offerIdentifier_,
                                           std::optional<std::string> currencyCode_,
                                           Decimal price_, std::string localizedPriceString_,
                                           PaymentMode paymentMode_,
                                           SubscriptionPeriod subscriptionPeriod_,
                                           std::int64_t numberOfPeriods_, DiscountType type_)
    : offerIdentifier(std::move(offerIdentifier_)),
      currencyCode(std::move(currencyCode_)),
      price(std::move(price_)),
      localizedPriceString(std::move(localizedPriceString_)),
      paymentMode(paymentMode_),
      subscriptionPeriod(subscriptionPeriod_),
      numberOfPeriods(numberOfPeriods_),
      type(type_) {}

namespace detail {

std::optional<SubscriptionPeriod> PurchasesAccess::subscriptionPeriod(
    const platform::purchases::SubscriptionPeriod& client) {
  // fromRawValue gives an empty optional when the raw unit matches no SubscriptionPeriod::Unit;
  // that empties the whole period, while client.value is passed on unchecked.
  const auto unit = fromRawValue<SubscriptionPeriod::Unit>(client.unit);
  if (!unit) return std::nullopt;
  return SubscriptionPeriod(client.value, *unit);
}

std::optional<StoreProductDiscount> PurchasesAccess::storeProductDiscount(
    const std::optional<platform::purchases::StoreProductDiscount>& client) {
  if (!client) return std::nullopt;
  // A discount always has a period; without a readable one it cannot be shown.
  auto period = subscriptionPeriod(client->subscriptionPeriod);
  if (!period) return std::nullopt;
  // paymentMode and discountType return plain values, not optionals, so an unreadable period is
  // the only thing that makes a present discount drop out here.
  return StoreProductDiscount(client->offerIdentifier, client->currencyCode, client->price,
                              client->localizedPriceString, paymentMode(client->paymentMode),
                              *period, client->numberOfPeriods, discountType(client->type));
}

StoreProduct PurchasesAccess::storeProduct(const platform::purchases::StoreProduct& client) {
  StoreProduct product;
  product.productType = productType(client.productType);
  product.productCategory = productCategory(client.productCategory);
  product.localizedDescription = client.localizedDescription;
  product.localizedTitle = client.localizedTitle;
  product.currencyCode = client.currencyCode;
  product.price = client.price;
  product.localizedPriceString = client.localizedPriceString;
  product.productIdentifier = client.productIdentifier;
  product.isFamilyShareable = client.isFamilyShareable;
  product.subscriptionGroupIdentifier = client.subscriptionGroupIdentifier;
  product.priceFormatter = client.priceFormatter;
  // A period that is present but has an unreadable unit is still assigned, as an empty optional.
  if (client.subscriptionPeriod) {
    product.subscriptionPeriod = subscriptionPeriod(*client.subscriptionPeriod);
  }
  product.introductoryDiscount = storeProductDiscount(client.introductoryDiscount);
  // The platform count is only an upper bound: discounts dropped for an unreadable period shorten
  // the list. For example, 3 platform discounts with one bad period give 2, kept in their original
  // order.
  product.discounts.reserve(client.discounts.size());
  for (const auto& discount : client.discounts) {
    if (auto mapped = storeProductDiscount(discount)) product.discounts.push_back(std::move(*mapped));
  }
  return product;
}

}  // namespace detail

}  // namespace lumora
