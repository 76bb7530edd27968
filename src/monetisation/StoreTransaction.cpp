/*
 * Builds the library's StoreTransaction and PurchaseResultData from the platform purchases layer's
 * records. The PurchaseResult overload maps the transaction through storeTransaction and the
 * customer info through customerInfo. It then passes both, with the cancel flag, to the
 * three-argument overload, which moves them into a PurchaseResultData.
 */
#include "lumora/purchases/StoreTransaction.h"

#include <utility>

#include "monetisation/PurchasesAccess.h"

namespace lumora {

StoreTransaction::StoreTransaction(std::string productIdentifier_, Date purchaseDate_,
                                   std::string transactionIdentifier_, std::int64_t quantity_)
    : productIdentifier(std::move(productIdentifier_)),
      purchaseDate(purchaseDate_),
      transactionIdentifier(std::move(transactionIdentifier_)),
      quantity(quantity_) {}

PurchaseResultData::PurchaseResultData(std::optional<StoreTransaction> transaction_,
                                       std::shared_ptr<CustomerInfo> customerInfo_,
                                       bool userCancelled_)
    : transaction(std::move(transaction_)),
      customerInfo(std::move(customerInfo_)),
      userCancelled(userCancelled_) {}

namespace detail {

std::optional<StoreTransaction> PurchasesAccess::storeTransaction(
    const std::optional<platform::purchases::StoreTransaction>& client) {
  // A result without a transaction still yields result data, holding an empty transaction.
  if (!client) return std::nullopt;
  return StoreTransaction(client->productIdentifier, client->purchaseDate,
                          client->transactionIdentifier, client->quantity);
}

PurchaseResultData PurchasesAccess::purchaseResultData(std::optional<StoreTransaction> transaction,
                                                       std::shared_ptr<CustomerInfo> customerInfo,
                                                       bool userCancelled) {
  return PurchaseResultData(std::move(transaction), std::move(customerInfo), userCancelled);
}

// userCancelled is copied as given; nothing here checks it against whether a transaction is
// present.
PurchaseResultData PurchasesAccess::purchaseResultData(
    const platform::purchases::PurchaseResult& client) {
  return purchaseResultData(storeTransaction(client.transaction), customerInfo(client.customerInfo),
                            client.userCancelled);
}

}  // namespace detail

}  // namespace lumora
