/*
 * Converts the purchases client's plain customer records into the library's own shared objects.
 * `customerInfo` builds the top-level record, handing the entitlements to `entitlementInfos`,
 * which converts each entry with `entitlementInfo`. Each non-subscription transaction becomes its
 * own shared object, in the client's order. `periodType`, `store` and `ownershipType` translate
 * the client's values into the library's; every other field is copied as it stands.
 * `EntitlementInfos` then answers lookups by key over the converted map.
 */
#include "lumora/purchases/CustomerInfo.h"

#include <utility>

#include "monetisation/PurchasesAccess.h"

namespace lumora {

EntitlementInfos::EntitlementInfos(Map all) : all_(std::move(all)) {}

// A missing identifier gives a null pointer and adds no entry, so lookups never change the map; a
// found entry is handed out as a further owner of the same shared object.
std::shared_ptr<EntitlementInfo> EntitlementInfos::operator[](std::string_view identifier) const {
  const auto found = all_.find(identifier);
  return found == all_.end() ? nullptr : found->second;
}

NonSubscriptionTransaction::NonSubscriptionTransaction(std::string productIdentifier,
                                                       Date purchaseDate,
                                                       std::string transactionIdentifier)
    : productIdentifier_(std::move(productIdentifier)),
      purchaseDate_(purchaseDate),
      transactionIdentifier_(std::move(transactionIdentifier)) {}

CustomerInfo::~CustomerInfo() = default;

namespace detail {

std::shared_ptr<EntitlementInfo> PurchasesAccess::entitlementInfo(
    const platform::purchases::EntitlementInfo& client) {
  // Field by field; only the period type, store and ownership type are translated, the rest are
  // taken from the client unchanged.
  std::shared_ptr<EntitlementInfo> info(new EntitlementInfo());
  info->identifier = client.identifier;
  info->isActive = client.isActive;
  info->willRenew = client.willRenew;
  info->periodType = periodType(client.periodType);
  info->latestPurchaseDate = client.latestPurchaseDate;
  info->originalPurchaseDate = client.originalPurchaseDate;
  info->expirationDate = client.expirationDate;
  info->store = store(client.store);
  info->productIdentifier = client.productIdentifier;
  info->isSandbox = client.isSandbox;
  info->unsubscribeDetectedAt = client.unsubscribeDetectedAt;
  info->billingIssueDetectedAt = client.billingIssueDetectedAt;
  info->ownershipType = ownershipType(client.ownershipType);
  return info;
}

std::shared_ptr<EntitlementInfos> PurchasesAccess::entitlementInfos(
    const platform::purchases::EntitlementInfos& client) {
  EntitlementInfos::Map all;
  // Keyed by the client's key, which need not equal the entitlement's identifier.
  for (const auto& [key, entitlement] : client.all) all.emplace(key, entitlementInfo(entitlement));
  return std::shared_ptr<EntitlementInfos>(new EntitlementInfos(std::move(all)));
}

std::shared_ptr<CustomerInfo> PurchasesAccess::customerInfo(
    const platform::purchases::CustomerInfo& client) {
  // Entitlements are converted first through `entitlementInfos`; the subscription list, product
  // identifiers and latest expiration are copied as the client gives them.
  std::shared_ptr<CustomerInfo> info(new CustomerInfo());
  info->entitlements_ = entitlementInfos(client.entitlements);
  info->activeSubscriptions = client.activeSubscriptions;
  info->allPurchasedProductIdentifiers_ = client.allPurchasedProductIdentifiers;
  info->latestExpirationDate = client.latestExpirationDate;
  // Reserved to the client's count, since exactly one entry is pushed per transaction.
  info->nonSubscriptions_.reserve(client.nonSubscriptions.size());
  for (const auto& transaction : client.nonSubscriptions) {
    info->nonSubscriptions_.push_back(
        std::shared_ptr<NonSubscriptionTransaction>(new NonSubscriptionTransaction(
            transaction.productIdentifier, transaction.purchaseDate,
            transaction.transactionIdentifier)));
  }
  // The request date, first-seen date, app user id, management URL and original purchase date are
  // copied unchanged.
  info->requestDate_ = client.requestDate;
  info->firstSeen_ = client.firstSeen;
  info->originalAppUserId_ = client.originalAppUserId;
  info->managementURL_ = client.managementURL;
  info->originalPurchaseDate_ = client.originalPurchaseDate;
  return info;
}

}  // namespace detail

}  // namespace lumora
