// The local purchases stand-in's catalog: "PurchasesCatalog.json" read from
// the bundle into offerings, entitlements and a starting customer.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "lumora/platform/Bundle.h"
#include "lumora/platform/purchases/Offerings.h"

namespace lumora::platform::purchases {

inline constexpr std::int64_t kSubscriptionCategory = 0;
inline constexpr std::int64_t kNonSubscriptionCategory = 1;

// What the catalog gives: the offerings, the products' entitlements and the
// starting customer.
struct Catalog {
  Offerings offerings;
  std::map<std::string, std::set<std::string>> entitlementProducts;
  std::set<std::string> subscriptionProducts;
  std::string originalAppUserId = "local-user";
  std::set<std::string> activeSubscriptions;
  std::set<std::string> purchasedProducts;
};

/// The catalog from the bundle; a missing or bad one is logged once and gives
/// no offerings and a customer who has bought nothing.
Catalog readCatalog(const Bundle* bundle);

}  // namespace lumora::platform::purchases
