// The purchases client's store product, discount and subscription period.
//
// Plain data as the client delivers it; enumerated values are the client's raw
// integers. The library copies them into its public model.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/purchases/Decimal.h"
#include "lumora/purchases/NumberFormatter.h"

namespace lumora::platform::purchases {

struct SubscriptionPeriod {
  /// The number of units.
  std::int64_t value = 0;
  /// day 0, week 1, month 2, year 3.
  std::int64_t unit = 0;
};

struct StoreProductDiscount {
  std::optional<std::string> offerIdentifier;
  std::optional<std::string> currencyCode;
  Decimal price;
  std::string localizedPriceString;
  /// payAsYouGo 0, payUpFront 1, freeTrial 2.
  std::int64_t paymentMode = 0;
  SubscriptionPeriod subscriptionPeriod;
  std::int64_t numberOfPeriods = 0;
  /// introductory 0, promotional 1.
  std::int64_t type = 0;
};

struct StoreProduct {
  /// consumable 0, nonConsumable 1, nonRenewableSubscription 2, autoRenewableSubscription 3.
  std::int64_t productType = 0;
  /// subscription 0, nonSubscription 1.
  std::int64_t productCategory = 0;
  std::string localizedDescription;
  std::string localizedTitle;
  std::optional<std::string> currencyCode;
  Decimal price;
  std::string localizedPriceString;
  std::string productIdentifier;
  bool isFamilyShareable = false;
  std::optional<std::string> subscriptionGroupIdentifier;
  /// Null when the client has none.
  std::shared_ptr<const NumberFormatter> priceFormatter;
  std::optional<SubscriptionPeriod> subscriptionPeriod;
  std::optional<StoreProductDiscount> introductoryDiscount;
  std::vector<StoreProductDiscount> discounts;
};

}  // namespace lumora::platform::purchases
