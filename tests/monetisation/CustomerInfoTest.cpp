/*
 * Checks how PurchasesAccess turns the purchases client's raw customer info into the library's
 * objects. Entitlements are keyed by the client's map key, non-subscriptions keep the client's
 * order, absent dates stay absent, and raw enumeration integers map to enums with a fallback for
 * unlisted values. Each conversion also yields objects independent of the source and of one
 * another. Every test builds a client object by hand, converts it once, and inspects the result
 * only through the converted object's accessors and fields.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "ClientObjects.h"
#include "lumora/purchases/CustomerInfo.h"
#include "monetisation/PurchasesAccess.h"

namespace lumora {
namespace {

using detail::PurchasesAccess;
namespace client = platform::purchases;

// Builds a Date from a whole count of seconds so that tests can compare dates by number; for
// example, at(200) is the purchase date expected for "coins.200".
Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// An active entitlement with a fixed product. Only the identifier varies, so tests can set it
// apart from the map key the entitlement is stored under.
client::EntitlementInfo clientEntitlement(std::string identifier) {
  client::EntitlementInfo entitlement;
  entitlement.identifier = std::move(identifier);
  entitlement.isActive = true;
  entitlement.productIdentifier = "pro.monthly";
  return entitlement;
}

// An empty client object still gives a non-null entitlements container, and a lookup of a missing
// key, even the empty one, gives null instead of throwing.
TEST(CustomerInfo, WithoutEntitlementsTheSubscriptFindsNothing) {
  const auto info = PurchasesAccess::customerInfo(client::CustomerInfo{});
  ASSERT_NE(info->entitlements(), nullptr);
  EXPECT_TRUE(info->entitlements()->all().empty());
  EXPECT_EQ((*info->entitlements())["pro"], nullptr);
  EXPECT_EQ((*info->entitlements())[""], nullptr);
  EXPECT_TRUE(info->nonSubscriptions().empty());
}

TEST(CustomerInfo, EntitlementsAreKeyedByTheClientsKeyAndTheSubscriptGivesTheStoredObject) {
  client::CustomerInfo source;
  // The key "pro" differs from the identifier "premium", so the lookup of "premium" below proves
  // lookup goes by key alone.
  source.entitlements.all["pro"] = clientEntitlement("premium");
  source.entitlements.all["ads_free"] = clientEntitlement("ads_free");

  const auto info = PurchasesAccess::customerInfo(source);
  const auto& entitlements = *info->entitlements();
  ASSERT_EQ(entitlements.all().size(), 2u);
  const auto pro = entitlements["pro"];
  ASSERT_NE(pro, nullptr);
  // Pointer equality, not value equality: the subscript hands out the very object held in all().
  EXPECT_EQ(pro, entitlements.all().at("pro"));
  EXPECT_EQ(pro->identifier, "premium");
  EXPECT_EQ(entitlements["premium"], nullptr);

  // A change through the subscript is seen through `all`: it is one object.
  pro->isActive = false;
  EXPECT_FALSE(entitlements.all().at("pro")->isActive);
}

TEST(CustomerInfo, NonSubscriptionsKeepTheClientsOrder) {
  client::CustomerInfo source;
  // The dates run 300, 100, 200, so a result sorted by date or by identifier would fail here; only
  // the client's order passes.
  source.nonSubscriptions = {{"coins.500", at(300), "t3"},
                             {"coins.100", at(100), "t1"},
                             {"coins.200", at(200), "t2"}};
  const auto info = PurchasesAccess::customerInfo(source);
  ASSERT_EQ(info->nonSubscriptions().size(), 3u);
  EXPECT_EQ(info->nonSubscriptions()[0]->transactionIdentifier(), "t3");
  EXPECT_EQ(info->nonSubscriptions()[1]->transactionIdentifier(), "t1");
  EXPECT_EQ(info->nonSubscriptions()[2]->transactionIdentifier(), "t2");
  EXPECT_EQ(info->nonSubscriptions()[2]->productIdentifier(), "coins.200");
  EXPECT_EQ(info->nonSubscriptions()[2]->purchaseDate(), at(200));
}

TEST(CustomerInfo, AbsentDatesAndAddressesStayAbsent) {
  client::CustomerInfo source;
  // Only the request date and one entitlement's billing-issue date are set; every other optional
  // date and the management URL must come out as nullopt, not as a default value.
  source.requestDate = at(1'700'000'000);
  source.entitlements.all["bare"] = clientEntitlement("bare");
  auto billing = clientEntitlement("billing");
  billing.billingIssueDetectedAt = at(1'650'000'000);
  source.entitlements.all["billing"] = billing;

  const auto info = PurchasesAccess::customerInfo(source);
  EXPECT_EQ(info->latestExpirationDate, std::nullopt);
  EXPECT_EQ(info->managementURL(), std::nullopt);
  EXPECT_EQ(info->originalPurchaseDate(), std::nullopt);

  const auto bare = (*info->entitlements())["bare"];
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->latestPurchaseDate, std::nullopt);
  EXPECT_EQ(bare->originalPurchaseDate, std::nullopt);
  EXPECT_EQ(bare->expirationDate, std::nullopt);
  EXPECT_EQ(bare->unsubscribeDetectedAt, std::nullopt);
  EXPECT_EQ(bare->billingIssueDetectedAt, std::nullopt);

  const auto withIssue = (*info->entitlements())["billing"];
  ASSERT_NE(withIssue, nullptr);
  EXPECT_EQ(withIssue->billingIssueDetectedAt, at(1'650'000'000));
  EXPECT_EQ(withIssue->unsubscribeDetectedAt, std::nullopt);
}

// Each row gives raw period type, store and ownership values with their expected enums. Raw values
// outside the listed ones, such as 3, -1 and 7, fall back to normal, unknownStore and unknown.
TEST(CustomerInfo, EntitlementEnumerationsFollowTheRawValueWithAFixedCaseForOthers) {
  const struct {
    std::int64_t periodType, store, ownershipType;
    PeriodType expectedPeriod;
    Store expectedStore;
    PurchaseOwnershipType expectedOwnership;
  } cases[] = {
      {2, 6, 1, PeriodType::trial, Store::amazon, PurchaseOwnershipType::familyShared},
      {1, 0, 0, PeriodType::intro, Store::appStore, PurchaseOwnershipType::purchased},
      {0, 5, 2, PeriodType::normal, Store::unknownStore, PurchaseOwnershipType::unknown},
      {3, -1, 3, PeriodType::normal, Store::unknownStore, PurchaseOwnershipType::unknown},
      {-1, 7, -1, PeriodType::normal, Store::unknownStore, PurchaseOwnershipType::unknown},
  };
  for (const auto& c : cases) {
    auto source = clientEntitlement("pro");
    source.periodType = c.periodType;
    source.store = c.store;
    source.ownershipType = c.ownershipType;
    const auto mapped = PurchasesAccess::entitlementInfo(source);
    // The raw value is streamed on failure so the failing row can be identified.
    EXPECT_EQ(mapped->periodType, c.expectedPeriod) << c.periodType;
    EXPECT_EQ(mapped->store, c.expectedStore) << c.store;
    EXPECT_EQ(mapped->ownershipType, c.expectedOwnership) << c.ownershipType;
  }
}

// Two conversions of one source are changed through the first; the second and the source must keep
// their values, so neither shares state with the first.
TEST(CustomerInfo, EachObjectIsASnapshotOfItsOwn) {
  client::CustomerInfo source;
  source.activeSubscriptions = {"pro.monthly"};
  source.latestExpirationDate = at(1'800'000'000);
  source.entitlements.all["pro"] = clientEntitlement("pro");

  const auto first = PurchasesAccess::customerInfo(source);
  const auto second = PurchasesAccess::customerInfo(source);
  first->activeSubscriptions.clear();
  first->latestExpirationDate.reset();
  (*first->entitlements())["pro"]->willRenew = true;

  EXPECT_EQ(second->activeSubscriptions, std::set<std::string>{"pro.monthly"});
  EXPECT_EQ(second->latestExpirationDate, at(1'800'000'000));
  EXPECT_FALSE((*second->entitlements())["pro"]->willRenew);
  EXPECT_EQ(source.activeSubscriptions, std::set<std::string>{"pro.monthly"});
  EXPECT_FALSE(source.entitlements.all.at("pro").willRenew);
}

}  // namespace
}  // namespace lumora
