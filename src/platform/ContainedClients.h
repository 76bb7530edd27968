// The outside clients as the library calls them: an exception a client lets
// out of a call is caught at the call, logged once at `error`, and ends what
// the call belonged to as a failure of that client would.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lumora/platform/AdsClient.h"
#include "lumora/platform/AnalyticsClient.h"
#include "lumora/platform/AttributionClient.h"
#include "lumora/platform/AudienceNetwork.h"
#include "lumora/platform/Executor.h"
#include "lumora/platform/PurchasesClient.h"
#include "lumora/platform/RemoteConfig.h"

namespace lumora::platform {

namespace detail {
/// Logs the exception being handled once at `error` as "The <thrower> threw
/// from <operation>: <what>" and returns its text. Only inside a handler.
std::string reportThrown(std::string_view thrower, std::string_view operation) noexcept;
}  // namespace detail

/// Runs one call into a client or another host piece (`thrower`: "ads
/// client", "main queue", ...). When the call throws, logs it once at `error`
/// and returns the exception's text instead.
template <class Call>
std::optional<std::string> guarded(std::string_view thrower, std::string_view operation,
                                   Call&& call) noexcept {
  try {
    std::forward<Call>(call)();
    return std::nullopt;
  } catch (...) {
    return detail::reportThrown(thrower, operation);
  }
}

/// A purchases client wrapped so that none of its calls throws (see
/// `contained`), whose hold on the client can end: once `release()` has run,
/// it calls the client no more, drops the completions of later requests
/// unanswered and holds nothing of the client. A facade releases it when the
/// host ends the facade, so that a completion the client keeps, which holds
/// the facade, no longer holds the client in turn.
class ContainedPurchases final : public purchases::PurchasesClient {
 public:
  explicit ContainedPurchases(std::shared_ptr<PurchasesClient> inner);

  void release();

  void setLogLevel(std::int64_t rawValue) override;
  void configure(const purchases::Configuration& configuration) override;
  void logIn(const std::string& appUserId,
             purchases::Completion<purchases::LogInResult> completion) override;
  void getOfferings(purchases::Completion<purchases::Offerings> completion) override;
  void purchase(const std::shared_ptr<const purchases::Package>& package,
                purchases::Completion<purchases::PurchaseResult> completion) override;
  void restorePurchases(purchases::Completion<purchases::CustomerInfo> completion) override;
  void getCustomerInfo(purchases::Completion<purchases::CustomerInfo> completion) override;
  void setAttributes(const std::map<std::string, std::string>& attributes) override;
  void setAdjustID(const std::string& adjustId) override;

 private:
  std::shared_ptr<PurchasesClient> inner() const;
  template <class T, class Call>
  void request(std::string_view operation, purchases::Completion<T> completion, Call&& call);

  mutable std::mutex mutex_;
  std::shared_ptr<PurchasesClient> inner_;  // null once released
};

/// Wraps a client or an executor so that none of its calls throws. What a
/// thrown call gives:
/// - attribution: a refused token for `makeConfig`, no attribution, and a
///   tracking request that ends as one whose completion was dropped;
/// - analytics: the event, identify or user id is dropped; a client that
///   cannot be made is replaced by one that drops everything;
/// - remote configuration: an initialisation or fetch that fails with the
///   exception's text, no remote keys, and no bytes for a value (as for a key
///   the client has nothing for);
/// - purchases: the request fails with `kThrewCode` and "The purchases client
///   failed: " plus the exception's text;
/// - ads: no SDK object, ad or initialized state for a call that gives one;
///   an initialization that ends as one whose completion was dropped; a
///   load that fails as a failed load and a show as a failed display, both
///   reported to the ad's delegate; an ad that cannot be given its delegate
///   fails each load at once, as it could never report one; a setting or the
///   mediation debugger is dropped;
/// - the Audience Network settings: the setting is dropped;
/// - an executor (the main queue, the background pool): the task is dropped
///   unrun, which ends whatever it would have answered as a task dropped at
///   exit does.
/// A completion the client calls before it throws still counts: the library's
/// own completions take the first answer only.
std::shared_ptr<attribution::AttributionClient> contained(
    std::shared_ptr<attribution::AttributionClient> client);
std::shared_ptr<analytics::AnalyticsService> contained(
    std::shared_ptr<analytics::AnalyticsService> service);
std::shared_ptr<remoteconfig::RemoteConfigService> contained(
    std::shared_ptr<remoteconfig::RemoteConfigService> service);
std::shared_ptr<ContainedPurchases> contained(std::shared_ptr<purchases::PurchasesClient> client);
std::shared_ptr<ads::AdsClient> contained(std::shared_ptr<ads::AdsClient> client);
std::shared_ptr<ads::AudienceNetworkSettings> contained(
    std::shared_ptr<ads::AudienceNetworkSettings> settings);
/// `name` names the executor in the log line ("main queue", "background pool").
std::shared_ptr<Executor> contained(std::shared_ptr<Executor> executor, std::string_view name);

/// The event path of an analytics client: builds each record straight into
/// the client's call.
class EventTracker {
 public:
  EventTracker() = default;  // drops every event
  explicit EventTracker(std::shared_ptr<analytics::AnalyticsClient> client);
  void track(const std::string& eventType,
             const std::optional<EventProperties>& properties) const;

 private:
  std::shared_ptr<analytics::AnalyticsClient> client_;  // null: the event is dropped
};

namespace purchases {
/// The code of the error a purchases request ends with when the client threw.
inline constexpr std::int64_t kThrewCode = -1;
}  // namespace purchases

namespace ads {
/// The code of the error a load or show that threw fails with.
inline constexpr int kThrewCode = -1;
}  // namespace ads

}  // namespace lumora::platform
