// Raw values of the purchase model's enumerations. Each enumerator's value is
// its raw value, so conversion is a cast once the range is checked.
#include <cstdint>
#include <optional>

#include "lumora/purchases/CustomerInfo.h"
#include "lumora/purchases/Offerings.h"
#include "lumora/purchases/StoreProduct.h"
#include "monetisation/PurchasesAccess.h"

namespace lumora {

namespace {

// Accepts raw only inside [first, last], comparing it against the bounds' own raw values, and then
// casts. Every integer between the bounds must be an enumerator, or the cast yields an unnamed
// value.
template <class E>
std::optional<E> inRange(std::int64_t raw, E first, E last) {
  if (raw < static_cast<std::int64_t>(first) || raw > static_cast<std::int64_t>(last)) {
    return std::nullopt;
  }
  return static_cast<E>(raw);
}

}  // namespace

// Total and lossless: the raw value is the enumerator's underlying value, and fromRawValue
// reverses it for every enumerator inside its checked range.
std::int64_t rawValue(PackageType type) noexcept { return static_cast<std::int64_t>(type); }
std::int64_t rawValue(ProductType type) noexcept { return static_cast<std::int64_t>(type); }
std::int64_t rawValue(ProductCategory category) noexcept {
  return static_cast<std::int64_t>(category);
}
std::int64_t rawValue(SubscriptionPeriod::Unit unit) noexcept {
  return static_cast<std::int64_t>(unit);
}
std::int64_t rawValue(StoreProductDiscount::PaymentMode mode) noexcept {
  return static_cast<std::int64_t>(mode);
}
std::int64_t rawValue(StoreProductDiscount::DiscountType type) noexcept {
  return static_cast<std::int64_t>(type);
}
std::int64_t rawValue(PeriodType type) noexcept { return static_cast<std::int64_t>(type); }
std::int64_t rawValue(Store store) noexcept { return static_cast<std::int64_t>(store); }
std::int64_t rawValue(PurchaseOwnershipType type) noexcept {
  return static_cast<std::int64_t>(type);
}

// Each specialisation names its enumeration's lowest and highest raw values. An enumerator added
// beyond the named last one is rejected until the bound here moves with it.
template <>
std::optional<PackageType> fromRawValue<PackageType>(std::int64_t raw) {
  // For example, a raw value one above weekly gives none, and packageType below turns that none
  // into unknown.
  return inRange(raw, PackageType::unknown, PackageType::weekly);
}
template <>
std::optional<ProductType> fromRawValue<ProductType>(std::int64_t raw) {
  return inRange(raw, ProductType::consumable, ProductType::autoRenewableSubscription);
}
template <>
std::optional<ProductCategory> fromRawValue<ProductCategory>(std::int64_t raw) {
  return inRange(raw, ProductCategory::subscription, ProductCategory::nonSubscription);
}
template <>
std::optional<SubscriptionPeriod::Unit> fromRawValue<SubscriptionPeriod::Unit>(std::int64_t raw) {
  return inRange(raw, SubscriptionPeriod::Unit::day, SubscriptionPeriod::Unit::year);
}
template <>
std::optional<StoreProductDiscount::PaymentMode> fromRawValue<StoreProductDiscount::PaymentMode>(
    std::int64_t raw) {
  return inRange(raw, StoreProductDiscount::PaymentMode::payAsYouGo,
                 StoreProductDiscount::PaymentMode::freeTrial);
}
template <>
std::optional<StoreProductDiscount::DiscountType>
fromRawValue<StoreProductDiscount::DiscountType>(std::int64_t raw) {
  return inRange(raw, StoreProductDiscount::DiscountType::introductory,
                 StoreProductDiscount::DiscountType::promotional);
}
template <>
std::optional<PeriodType> fromRawValue<PeriodType>(std::int64_t raw) {
  return inRange(raw, PeriodType::normal, PeriodType::trial);
}
template <>
std::optional<Store> fromRawValue<Store>(std::int64_t raw) {
  // Only appStore through amazon are accepted; any other raw value gives none here.
  return inRange(raw, Store::appStore, Store::amazon);
}
template <>
std::optional<PurchaseOwnershipType> fromRawValue<PurchaseOwnershipType>(std::int64_t raw) {
  // The range ends at unknown, so the client's own unknown raw value maps back to unknown rather
  // than to none.
  return inRange(raw, PurchaseOwnershipType::purchased, PurchaseOwnershipType::unknown);
}

namespace detail {

// Fallbacks for values the client is not expected to send: the case that
// claims least (no special period, no free trial, no subscription) or the
// enumeration's own "unknown" case where it has one.

PackageType PurchasesAccess::packageType(std::int64_t raw) noexcept {
  // Every raw value yields a case: a none from fromRawValue becomes the fallback, so these never
  // signal a bad client value. For example, raw -1 gives unknown.
  return fromRawValue<PackageType>(raw).value_or(PackageType::unknown);
}
ProductType PurchasesAccess::productType(std::int64_t raw) noexcept {
  // A raw value past autoRenewableSubscription lands on nonConsumable, not on a subscription type.
  return fromRawValue<ProductType>(raw).value_or(ProductType::nonConsumable);
}
ProductCategory PurchasesAccess::productCategory(std::int64_t raw) noexcept {
  return fromRawValue<ProductCategory>(raw).value_or(ProductCategory::nonSubscription);
}
StoreProductDiscount::PaymentMode PurchasesAccess::paymentMode(std::int64_t raw) noexcept {
  return fromRawValue<StoreProductDiscount::PaymentMode>(raw).value_or(
      StoreProductDiscount::PaymentMode::payAsYouGo);
}
StoreProductDiscount::DiscountType PurchasesAccess::discountType(std::int64_t raw) noexcept {
  return fromRawValue<StoreProductDiscount::DiscountType>(raw).value_or(
      StoreProductDiscount::DiscountType::introductory);
}
PeriodType PurchasesAccess::periodType(std::int64_t raw) noexcept {
  return fromRawValue<PeriodType>(raw).value_or(PeriodType::normal);
}
Store PurchasesAccess::store(std::int64_t raw) noexcept {
  return fromRawValue<Store>(raw).value_or(Store::unknownStore);
}
PurchaseOwnershipType PurchasesAccess::ownershipType(std::int64_t raw) noexcept {
  // Falls back to the same unknown case that the accepted range ends with, so callers see in-range
  // and out-of-range unknowns alike.
  return fromRawValue<PurchaseOwnershipType>(raw).value_or(PurchaseOwnershipType::unknown);
}

}  // namespace detail

}  // namespace lumora
