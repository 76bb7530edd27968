// The customer's purchase state: entitlements, subscriptions and one-off purchases.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/Export.h"
#include "lumora/RawValue.h"
#include "lumora/purchases/Date.h"

namespace lumora {

namespace detail {
struct PurchasesAccess;
}

enum class PeriodType : std::int64_t { normal = 0, intro = 1, trial = 2 };

enum class Store : std::int64_t {
  appStore = 0,
  macAppStore = 1,
  playStore = 2,
  stripe = 3,
  promotional = 4,
  unknownStore = 5,
  amazon = 6,
};

enum class PurchaseOwnershipType : std::int64_t { purchased = 0, familyShared = 1, unknown = 2 };

/// One entitlement of the customer. A shared object, built only by the
/// library; every field can be changed, on this object only.
class LUMORA_EXPORT EntitlementInfo {
 public:
  EntitlementInfo(const EntitlementInfo&) = delete;
  EntitlementInfo& operator=(const EntitlementInfo&) = delete;

  std::string identifier;
  bool isActive = false;
  bool willRenew = false;
  PeriodType periodType = PeriodType::normal;
  std::optional<Date> latestPurchaseDate;
  std::optional<Date> originalPurchaseDate;
  std::optional<Date> expirationDate;
  Store store = Store::unknownStore;
  /// The product that unlocked the entitlement.
  std::string productIdentifier;
  bool isSandbox = false;
  std::optional<Date> unsubscribeDetectedAt;
  std::optional<Date> billingIssueDetectedAt;
  PurchaseOwnershipType ownershipType = PurchaseOwnershipType::unknown;

 private:
  friend struct detail::PurchasesAccess;
  EntitlementInfo() = default;
};

/// The customer's entitlements by identifier. A shared object, built only by the library.
class LUMORA_EXPORT EntitlementInfos {
 public:
  using Map = std::map<std::string, std::shared_ptr<EntitlementInfo>, std::less<>>;

  EntitlementInfos(const EntitlementInfos&) = delete;
  EntitlementInfos& operator=(const EntitlementInfos&) = delete;

  const Map& all() const noexcept { return all_; }

  /// The very object stored in `all()` under `identifier`; null when there is none.
  std::shared_ptr<EntitlementInfo> operator[](std::string_view identifier) const;

 private:
  friend struct detail::PurchasesAccess;
  explicit EntitlementInfos(Map all);

  Map all_;
};

/// A purchase that is not a subscription. A shared object, built only by the library.
class LUMORA_EXPORT NonSubscriptionTransaction {
 public:
  NonSubscriptionTransaction(const NonSubscriptionTransaction&) = delete;
  NonSubscriptionTransaction& operator=(const NonSubscriptionTransaction&) = delete;

  const std::string& productIdentifier() const noexcept { return productIdentifier_; }
  Date purchaseDate() const noexcept { return purchaseDate_; }
  const std::string& transactionIdentifier() const noexcept { return transactionIdentifier_; }

 private:
  friend struct detail::PurchasesAccess;
  NonSubscriptionTransaction(std::string productIdentifier, Date purchaseDate,
                             std::string transactionIdentifier);

  std::string productIdentifier_;
  Date purchaseDate_;
  std::string transactionIdentifier_;
};

/// A snapshot of the customer's purchase state, as the purchases service gave
/// it. A shared object, built only by the library, which never refreshes it.
class LUMORA_EXPORT CustomerInfo {
 public:
  CustomerInfo(const CustomerInfo&) = delete;
  CustomerInfo& operator=(const CustomerInfo&) = delete;
  ~CustomerInfo();

  /// Never null.
  const std::shared_ptr<EntitlementInfos>& entitlements() const noexcept { return entitlements_; }
  /// Product identifiers of the active subscriptions; changes stay on this object.
  std::set<std::string> activeSubscriptions;
  const std::set<std::string>& allPurchasedProductIdentifiers() const noexcept {
    return allPurchasedProductIdentifiers_;
  }
  /// Changes stay on this object.
  std::optional<Date> latestExpirationDate;
  /// In the service's order.
  const std::vector<std::shared_ptr<NonSubscriptionTransaction>>& nonSubscriptions()
      const noexcept {
    return nonSubscriptions_;
  }
  Date requestDate() const noexcept { return requestDate_; }
  Date firstSeen() const noexcept { return firstSeen_; }
  const std::string& originalAppUserId() const noexcept { return originalAppUserId_; }
  /// The address where the user manages subscriptions.
  const std::optional<std::string>& managementURL() const noexcept { return managementURL_; }
  const std::optional<Date>& originalPurchaseDate() const noexcept { return originalPurchaseDate_; }

 private:
  friend struct detail::PurchasesAccess;
  CustomerInfo() = default;

  std::shared_ptr<EntitlementInfos> entitlements_;
  std::set<std::string> allPurchasedProductIdentifiers_;
  std::vector<std::shared_ptr<NonSubscriptionTransaction>> nonSubscriptions_;
  Date requestDate_;
  Date firstSeen_;
  std::string originalAppUserId_;
  std::optional<std::string> managementURL_;
  std::optional<Date> originalPurchaseDate_;
};

/// A type a host can name and nothing more: the library neither builds nor
/// returns one.
class LUMORA_EXPORT Product {
 public:
  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;

 private:
  friend struct detail::PurchasesAccess;
  Product() = default;

  std::string identifier_;
  bool isActive_ = false;
  bool willRenew_ = false;
  std::optional<Date> latestPurchaseDate_;
  std::optional<Date> originalPurchaseDate_;
  std::optional<Date> expirationDate_;
  std::string productIdentifier_;
  bool isSandbox_ = false;
  std::optional<Date> unsubscribeDetectedAt_;
  std::optional<Date> billingIssueDetectedAt_;
};

template <>
struct RawValueOf<PeriodType> {
  using type = std::int64_t;
};
template <>
struct RawValueOf<Store> {
  using type = std::int64_t;
};
template <>
struct RawValueOf<PurchaseOwnershipType> {
  using type = std::int64_t;
};

/// normal 0, intro 1, trial 2.
LUMORA_EXPORT std::int64_t rawValue(PeriodType type) noexcept;
/// appStore 0, macAppStore 1, playStore 2, stripe 3, promotional 4, unknownStore 5, amazon 6.
LUMORA_EXPORT std::int64_t rawValue(Store store) noexcept;
/// purchased 0, familyShared 1, unknown 2.
LUMORA_EXPORT std::int64_t rawValue(PurchaseOwnershipType type) noexcept;

template <>
LUMORA_EXPORT std::optional<PeriodType> fromRawValue<PeriodType>(std::int64_t raw);
template <>
LUMORA_EXPORT std::optional<Store> fromRawValue<Store>(std::int64_t raw);
template <>
LUMORA_EXPORT std::optional<PurchaseOwnershipType> fromRawValue<PurchaseOwnershipType>(
    std::int64_t raw);

}  // namespace lumora
