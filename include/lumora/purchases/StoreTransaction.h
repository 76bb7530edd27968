// The transaction of a purchase and the result the host gets back.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lumora/Export.h"
#include "lumora/purchases/CustomerInfo.h"
#include "lumora/purchases/Date.h"

namespace lumora {

namespace detail {
struct PurchasesAccess;
}

/// The store's record of one purchase. A value, built only by the library;
/// every field can be changed, on this copy only.
class LUMORA_EXPORT StoreTransaction {
 public:
  std::string productIdentifier;
  Date purchaseDate;
  std::string transactionIdentifier;
  std::int64_t quantity = 0;

 private:
  friend struct detail::PurchasesAccess;
  StoreTransaction(std::string productIdentifier, Date purchaseDate,
                   std::string transactionIdentifier, std::int64_t quantity);
};

/// What a purchase gives back. A value, built only by the library: a copy has
/// its own `transaction` and shares the one `CustomerInfo` object.
class LUMORA_EXPORT PurchaseResultData {
 public:
  /// Absent when the purchase made no transaction.
  std::optional<StoreTransaction> transaction;
  /// The customer's purchase state after the purchase; the library never leaves it null.
  std::shared_ptr<CustomerInfo> customerInfo;
  bool userCancelled = false;

 private:
  friend struct detail::PurchasesAccess;
  PurchaseResultData(std::optional<StoreTransaction> transaction,
                     std::shared_ptr<CustomerInfo> customerInfo, bool userCancelled);
};

}  // namespace lumora
