// What a host can and cannot do with the model's types, checked at compile time.
#include <gtest/gtest.h>

#include <type_traits>

#include "lumora/Purchases.h"

namespace lumora {
namespace {

// True only when T has no default constructor, no constructor taking a const std::string&, and is
// not an aggregate, so braces cannot build it member by member either.
template <class T>
constexpr bool hostCannotBuild = !std::is_default_constructible_v<T> &&
                                 !std::is_constructible_v<T, const std::string&> &&
                                 !std::is_aggregate_v<T>;

// Copy-constructible and copy-assignable, so a host can hold these objects by value.
template <class T>
constexpr bool isValue = std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>;

// Neither copy-constructible nor copy-assignable; the other tests reach such objects through
// std::shared_ptr.
template <class T>
constexpr bool isSharedOnly = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T>;

// These are evaluated when the file compiles: a model change that opens one of these ways to build
// a type, or stops it copying, breaks the build of this file rather than a test run.
static_assert(hostCannotBuild<Offerings> && isValue<Offerings>);
static_assert(hostCannotBuild<StoreProduct> && isValue<StoreProduct>);
static_assert(hostCannotBuild<StoreProductDiscount> && isValue<StoreProductDiscount>);
static_assert(hostCannotBuild<SubscriptionPeriod> && isValue<SubscriptionPeriod>);
static_assert(hostCannotBuild<StoreTransaction> && isValue<StoreTransaction>);
static_assert(hostCannotBuild<PurchaseResultData> && isValue<PurchaseResultData>);

static_assert(hostCannotBuild<Offering> && isSharedOnly<Offering>);
static_assert(hostCannotBuild<Package> && isSharedOnly<Package>);
static_assert(hostCannotBuild<CustomerInfo> && isSharedOnly<CustomerInfo>);
static_assert(hostCannotBuild<EntitlementInfos> && isSharedOnly<EntitlementInfos>);
static_assert(hostCannotBuild<EntitlementInfo> && isSharedOnly<EntitlementInfo>);
static_assert(hostCannotBuild<NonSubscriptionTransaction> && isSharedOnly<NonSubscriptionTransaction>);
static_assert(hostCannotBuild<Product> && isSharedOnly<Product>);

// A formatter is shared by every product that holds it, never copied.
static_assert(isSharedOnly<NumberFormatter>);

}  // namespace
}  // namespace lumora
