// The local stand-in for the purchases client.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lumora/Export.h"
#include "lumora/platform/Bundle.h"
#include "lumora/platform/Clock.h"
#include "lumora/platform/PurchasesClient.h"
#include "lumora/platform/local/Tracer.h"

namespace lumora::platform::purchases {

/// The local purchases client. Its offerings and its starting customer come
/// from "PurchasesCatalog.json" in the bundle, read once, on first need (a
/// missing or bad catalog is logged and gives no offerings). Purchases
/// succeed unless a control says otherwise, each with a new transaction
/// ("transaction-1", "transaction-2", ...) dated by the clock, and the
/// customer information reflects what was bought in this process: a
/// subscription stays active until `setActiveSubscriptions` says otherwise.
/// Every call is answered, in order, on a thread of its own, and recorded
/// while recording is on; the API key is never recorded.
class LUMORA_EXPORT LocalPurchasesClient final : public PurchasesClient {
 public:
  enum class Outcome { success, userCancelled, failure };

  /// The catalog file in the bundle, without its "json" extension.
  static constexpr const char* catalogFileName = "PurchasesCatalog";

  /// `clock` dates the transactions and the customer information (the
  /// system clock when none is given).
  explicit LocalPurchasesClient(std::shared_ptr<Bundle> bundle,
                                std::shared_ptr<Clock> clock = nullptr);
  ~LocalPurchasesClient() override;
  LocalPurchasesClient(const LocalPurchasesClient&) = delete;
  LocalPurchasesClient& operator=(const LocalPurchasesClient&) = delete;

  void setLogLevel(std::int64_t rawValue) override;
  void configure(const Configuration& configuration) override;
  void logIn(const std::string& appUserId, Completion<LogInResult> completion) override;
  void getOfferings(Completion<Offerings> completion) override;
  void purchase(const std::shared_ptr<const Package>& package,
                Completion<PurchaseResult> completion) override;
  void restorePurchases(Completion<CustomerInfo> completion) override;
  void getCustomerInfo(Completion<CustomerInfo> completion) override;
  void setAttributes(const std::map<std::string, std::string>& attributes) override;
  void setAdjustID(const std::string& adjustId) override;

  // Controls.

  /// The next purchase ends so (`error` is used for a failure).
  void setNextPurchaseOutcome(Outcome outcome, Error error = {});
  void failNextRestore(Error error);
  void failNextOfferings(Error error);
  void failNextCustomerInfo(Error error);
  void failNextLogIn(Error error);
  /// Replaces the customer's active subscriptions.
  void setActiveSubscriptions(std::set<std::string> identifiers);
  /// Waits until every answer queued so far has been delivered.
  void drain();

  void setTracer(Tracer tracer);
  /// Whether calls are kept in `calls()` (off by default).
  void setRecording(bool recording);
  std::vector<std::string> calls() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::platform::purchases
