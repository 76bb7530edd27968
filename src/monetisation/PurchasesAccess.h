// Library-side construction of the purchase model from the purchases client's
// objects. Hosts cannot reach these: the model's constructors are private and
// open only to this struct.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "lumora/platform/purchases/CustomerInfo.h"
#include "lumora/platform/purchases/Offerings.h"
#include "lumora/platform/purchases/StoreProduct.h"
#include "lumora/platform/purchases/StoreTransaction.h"
#include "lumora/purchases/CustomerInfo.h"
#include "lumora/purchases/Offerings.h"
#include "lumora/purchases/StoreProduct.h"
#include "lumora/purchases/StoreTransaction.h"

namespace lumora::detail {

struct PurchasesAccess {
  // Offerings and packages. Every call builds new objects.

  /// One new `Offering` per entry of the client's map, under the same key,
  /// and one more, distinct, for the client's current offering.
  static Offerings offerings(const platform::purchases::Offerings& client);
  static std::shared_ptr<Offering> offering(const platform::purchases::Offering& client);
  /// Null for a null client package. Keeps the client package as `rcPackage`.
  static std::shared_ptr<Package> package(
      const std::shared_ptr<const platform::purchases::Package>& client);
  /// The client package the `Package` was built from, which a purchase is made with.
  static const std::shared_ptr<const platform::purchases::Package>& rcPackage(
      const Package& package) noexcept;
  /// Days in one unit of the client product's subscription period, whatever
  /// the count of units: day 1, week 7, month 30, year 365; 0 without a
  /// period or for a unit the library does not know.
  static std::int64_t durationInDays(const Package& package) noexcept;

  // Store products and discounts.

  static StoreProduct storeProduct(const platform::purchases::StoreProduct& client);
  /// None for an absent client discount, and for one whose period has a unit
  /// the library does not know.
  static std::optional<StoreProductDiscount> storeProductDiscount(
      const std::optional<platform::purchases::StoreProductDiscount>& client);
  /// None for a unit the library does not know.
  static std::optional<SubscriptionPeriod> subscriptionPeriod(
      const platform::purchases::SubscriptionPeriod& client);

  // Customer information.

  static std::shared_ptr<CustomerInfo> customerInfo(const platform::purchases::CustomerInfo& client);
  /// Keyed by the client map's keys.
  static std::shared_ptr<EntitlementInfos> entitlementInfos(
      const platform::purchases::EntitlementInfos& client);
  static std::shared_ptr<EntitlementInfo> entitlementInfo(
      const platform::purchases::EntitlementInfo& client);

  // Transactions and purchase results.

  static std::optional<StoreTransaction> storeTransaction(
      const std::optional<platform::purchases::StoreTransaction>& client);
  static PurchaseResultData purchaseResultData(std::optional<StoreTransaction> transaction,
                                               std::shared_ptr<CustomerInfo> customerInfo,
                                               bool userCancelled);
  /// The transaction and the customer information mapped, the cancelled flag as given.
  static PurchaseResultData purchaseResultData(const platform::purchases::PurchaseResult& client);

  // Client values outside the listed raw values map to a fixed case (package
  // type `unknown`, store `unknownStore`, ...), never to a failure.

  static PackageType packageType(std::int64_t raw) noexcept;
  static ProductType productType(std::int64_t raw) noexcept;
  static ProductCategory productCategory(std::int64_t raw) noexcept;
  static StoreProductDiscount::PaymentMode paymentMode(std::int64_t raw) noexcept;
  static StoreProductDiscount::DiscountType discountType(std::int64_t raw) noexcept;
  static PeriodType periodType(std::int64_t raw) noexcept;
  static Store store(std::int64_t raw) noexcept;
  static PurchaseOwnershipType ownershipType(std::int64_t raw) noexcept;
};

}  // namespace lumora::detail
