// The purchases client's customer information and entitlements.
//
// Plain data as the client delivers it; enumerated values are the client's raw
// integers. The library copies them into its public model.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumora/purchases/Date.h"

namespace lumora::platform::purchases {

struct EntitlementInfo {
  std::string identifier;
  bool isActive = false;
  bool willRenew = false;
  /// normal 0, intro 1, trial 2.
  std::int64_t periodType = 0;
  std::optional<Date> latestPurchaseDate;
  std::optional<Date> originalPurchaseDate;
  std::optional<Date> expirationDate;
  /// appStore 0, macAppStore 1, playStore 2, stripe 3, promotional 4,
  /// unknownStore 5, amazon 6.
  std::int64_t store = 0;
  std::string productIdentifier;
  bool isSandbox = false;
  std::optional<Date> unsubscribeDetectedAt;
  std::optional<Date> billingIssueDetectedAt;
  /// purchased 0, familyShared 1, unknown 2.
  std::int64_t ownershipType = 0;
};

struct EntitlementInfos {
  /// Every entitlement, by the client's key.
  std::map<std::string, EntitlementInfo> all;
};

struct NonSubscriptionTransaction {
  std::string productIdentifier;
  Date purchaseDate;
  std::string transactionIdentifier;
};

struct CustomerInfo {
  EntitlementInfos entitlements;
  std::set<std::string> activeSubscriptions;
  std::set<std::string> allPurchasedProductIdentifiers;
  std::optional<Date> latestExpirationDate;
  std::vector<NonSubscriptionTransaction> nonSubscriptions;
  Date requestDate;
  Date firstSeen;
  std::string originalAppUserId;
  std::optional<std::string> managementURL;
  std::optional<Date> originalPurchaseDate;
};

}  // namespace lumora::platform::purchases
