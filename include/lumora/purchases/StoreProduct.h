// A product of the store: its type, price, subscription period and discounts.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/Export.h"
#include "lumora/RawValue.h"
#include "lumora/purchases/Decimal.h"
#include "lumora/purchases/NumberFormatter.h"

namespace lumora {

namespace detail {
struct PurchasesAccess;
}

enum class ProductType : std::int64_t {
  consumable = 0,
  nonConsumable = 1,
  nonRenewableSubscription = 2,
  autoRenewableSubscription = 3,
};

enum class ProductCategory : std::int64_t {
  subscription = 0,
  nonSubscription = 1,
};

/// A length of time: `value` units of `unit`. Built only by the library.
class LUMORA_EXPORT SubscriptionPeriod {
 public:
  enum class Unit : std::int64_t { day = 0, week = 1, month = 2, year = 3 };

  /// The number of units.
  std::int64_t value() const noexcept { return value_; }
  Unit unit() const noexcept { return unit_; }

 private:
  friend struct detail::PurchasesAccess;
  SubscriptionPeriod(std::int64_t value, Unit unit) noexcept : value_(value), unit_(unit) {}

  std::int64_t value_;
  Unit unit_;
};

/// An introductory or promotional price of a product. A value: copies are
/// independent. Built only by the library; every field can be changed.
class LUMORA_EXPORT StoreProductDiscount {
 public:
  enum class PaymentMode : std::int64_t { payAsYouGo = 0, payUpFront = 1, freeTrial = 2 };
  enum class DiscountType : std::int64_t { introductory = 0, promotional = 1 };

  std::optional<std::string> offerIdentifier;
  std::optional<std::string> currencyCode;
  Decimal price;
  std::string localizedPriceString;
  PaymentMode paymentMode;
  SubscriptionPeriod subscriptionPeriod;
  std::int64_t numberOfPeriods;
  DiscountType type;

 private:
  friend struct detail::PurchasesAccess;
  StoreProductDiscount(std::optional<std::string> offerIdentifier,
                       std::optional<std::string> currencyCode, Decimal price,
                       std::string localizedPriceString, PaymentMode paymentMode,
                       SubscriptionPeriod subscriptionPeriod, std::int64_t numberOfPeriods,
                       DiscountType type);
};

/// A product as the store reports it. A value: copies are independent, except
/// that all of them share the one `priceFormatter`. Built only by the library;
/// every field can be changed.
class LUMORA_EXPORT StoreProduct {
 public:
  ProductType productType = ProductType::consumable;
  ProductCategory productCategory = ProductCategory::subscription;
  std::string localizedDescription;
  std::string localizedTitle;
  std::optional<std::string> currencyCode;
  /// Exact: the store's price with every digit.
  Decimal price;
  std::string localizedPriceString;
  std::string productIdentifier;
  bool isFamilyShareable = false;
  std::optional<std::string> subscriptionGroupIdentifier;
  /// The store's own formatter object (shared, never copied); null when the store has none.
  std::shared_ptr<const NumberFormatter> priceFormatter;
  std::optional<SubscriptionPeriod> subscriptionPeriod;
  std::optional<StoreProductDiscount> introductoryDiscount;
  std::vector<StoreProductDiscount> discounts;

 private:
  friend struct detail::PurchasesAccess;
  StoreProduct() = default;
};

template <>
struct RawValueOf<ProductType> {
  using type = std::int64_t;
};
template <>
struct RawValueOf<ProductCategory> {
  using type = std::int64_t;
};
template <>
struct RawValueOf<SubscriptionPeriod::Unit> {
  using type = std::int64_t;
};
template <>
struct RawValueOf<StoreProductDiscount::PaymentMode> {
  using type = std::int64_t;
};
template <>
struct RawValueOf<StoreProductDiscount::DiscountType> {
  using type = std::int64_t;
};

/// consumable 0, nonConsumable 1, nonRenewableSubscription 2, autoRenewableSubscription 3.
LUMORA_EXPORT std::int64_t rawValue(ProductType type) noexcept;
/// subscription 0, nonSubscription 1.
LUMORA_EXPORT std::int64_t rawValue(ProductCategory category) noexcept;
/// day 0, week 1, month 2, year 3.
LUMORA_EXPORT std::int64_t rawValue(SubscriptionPeriod::Unit unit) noexcept;
/// payAsYouGo 0, payUpFront 1, freeTrial 2.
LUMORA_EXPORT std::int64_t rawValue(StoreProductDiscount::PaymentMode mode) noexcept;
/// introductory 0, promotional 1.
LUMORA_EXPORT std::int64_t rawValue(StoreProductDiscount::DiscountType type) noexcept;

template <>
LUMORA_EXPORT std::optional<ProductType> fromRawValue<ProductType>(std::int64_t raw);
template <>
LUMORA_EXPORT std::optional<ProductCategory> fromRawValue<ProductCategory>(std::int64_t raw);
template <>
LUMORA_EXPORT std::optional<SubscriptionPeriod::Unit> fromRawValue<SubscriptionPeriod::Unit>(
    std::int64_t raw);
template <>
LUMORA_EXPORT std::optional<StoreProductDiscount::PaymentMode>
fromRawValue<StoreProductDiscount::PaymentMode>(std::int64_t raw);
template <>
LUMORA_EXPORT std::optional<StoreProductDiscount::DiscountType>
fromRawValue<StoreProductDiscount::DiscountType>(std::int64_t raw);

}  // namespace lumora
