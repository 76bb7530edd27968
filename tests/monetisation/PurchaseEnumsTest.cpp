/*
 * Pins the raw integer of every case of the public enumerations in both directions: rawValue gives
 * each case's number and fromRawValue gives the case back. Numbers just past either end, and for
 * some enums the int64 extremes, must give nullopt. expectRawValues runs both directions and the
 * outside probes for one enum at a time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

#include "lumora/Purchases.h"

namespace lumora {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Every case converts to its raw value and back; every raw value outside gives none.
template <class E>
void expectRawValues(std::initializer_list<std::pair<E, std::int64_t>> cases,
                     std::initializer_list<std::int64_t> outside) {
  for (const auto& [value, raw] : cases) {
    EXPECT_EQ(rawValue(value), raw);
    // The raw number goes into the failure message, so a failing case names itself.
    EXPECT_EQ(fromRawValue<E>(raw), value) << raw;
  }
  // The outside values sit one below the first case and one past the last, so an off-by-one at
  // either end of a range check shows up.
  for (const auto raw : outside) {
    EXPECT_EQ(fromRawValue<E>(raw), std::nullopt) << raw;
  }
}

TEST(PurchaseEnums, OfferingsAndProductsConvertOnlyTheirOwnRawValues) {
  // PackageType starts at -2, so its lower probe is -3 rather than -1.
  expectRawValues<PackageType>({{PackageType::unknown, -2},
                                {PackageType::custom, -1},
                                {PackageType::lifetime, 0},
                                {PackageType::annual, 1},
                                {PackageType::sixMonth, 2},
                                {PackageType::threeMonth, 3},
                                {PackageType::twoMonth, 4},
                                {PackageType::monthly, 5},
                                {PackageType::weekly, 6}},
                               {-3, 7, kMin, kMax});
  expectRawValues<ProductType>({{ProductType::consumable, 0},
                                {ProductType::nonConsumable, 1},
                                {ProductType::nonRenewableSubscription, 2},
                                {ProductType::autoRenewableSubscription, 3}},
                               {-1, 4, kMax});
  // Two-case enums probe only their neighbours, -1 and 2.
  expectRawValues<ProductCategory>(
      {{ProductCategory::subscription, 0}, {ProductCategory::nonSubscription, 1}}, {-1, 2});
  expectRawValues<SubscriptionPeriod::Unit>({{SubscriptionPeriod::Unit::day, 0},
                                             {SubscriptionPeriod::Unit::week, 1},
                                             {SubscriptionPeriod::Unit::month, 2},
                                             {SubscriptionPeriod::Unit::year, 3}},
                                            {-1, 4});
  expectRawValues<StoreProductDiscount::PaymentMode>(
      {{StoreProductDiscount::PaymentMode::payAsYouGo, 0},
       {StoreProductDiscount::PaymentMode::payUpFront, 1},
       {StoreProductDiscount::PaymentMode::freeTrial, 2}},
      {-1, 3});
  expectRawValues<StoreProductDiscount::DiscountType>(
      {{StoreProductDiscount::DiscountType::introductory, 0},
       {StoreProductDiscount::DiscountType::promotional, 1}},
      {-1, 2});
}

TEST(PurchaseEnums, CustomerEnumerationsConvertOnlyTheirOwnRawValues) {
  expectRawValues<PeriodType>(
      {{PeriodType::normal, 0}, {PeriodType::intro, 1}, {PeriodType::trial, 2}}, {-1, 3, kMin});
  // Store runs from 0 to 6 with amazon at 6, after unknownStore at 5, so 7 is the first value
  // outside.
  expectRawValues<Store>({{Store::appStore, 0},
                          {Store::macAppStore, 1},
                          {Store::playStore, 2},
                          {Store::stripe, 3},
                          {Store::promotional, 4},
                          {Store::unknownStore, 5},
                          {Store::amazon, 6}},
                         {-1, 7, kMax});
  expectRawValues<PurchaseOwnershipType>({{PurchaseOwnershipType::purchased, 0},
                                          {PurchaseOwnershipType::familyShared, 1},
                                          {PurchaseOwnershipType::unknown, 2}},
                                         {-1, 3});
}

}  // namespace
}  // namespace lumora
