// The purchases client's store transaction and the result of a purchase.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <optional>
#include <string>

#include "lumora/platform/purchases/CustomerInfo.h"
#include "lumora/purchases/Date.h"

namespace lumora::platform::purchases {

struct StoreTransaction {
  std::string productIdentifier;
  Date purchaseDate;
  std::string transactionIdentifier;
  std::int64_t quantity = 0;
};

/// What the client's purchase of a package gives.
struct PurchaseResult {
  /// Absent when the client made no transaction.
  std::optional<StoreTransaction> transaction;
  CustomerInfo customerInfo;
  bool userCancelled = false;
};

}  // namespace lumora::platform::purchases
