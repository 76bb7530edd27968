// The outside clients as the library calls them: an exception a client lets
// out of a call is caught at the call, logged once at `error`, and ends what
// the call belonged to as a failure of that client would.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lumora/platform/AnalyticsClient.h"
#include "lumora/platform/AttributionClient.h"
#include "lumora/platform/AudienceNetwork.h"
#include "lumora/platform/PurchasesClient.h"
#include "lumora/platform/RemoteConfig.h"

namespace lumora::platform {

namespace detail {
/// Logs the exception being handled once at `error` as "The <client> client
/// threw from <operation>: <what>" and returns its text. Only inside a handler.
std::string reportThrown(std::string_view client, std::string_view operation) noexcept;
}  // namespace detail

/// Runs one call into a client. When the call throws, logs it once at `error`
/// and returns the exception's text instead.
template <class Call>
std::optional<std::string> guarded(std::string_view client, std::string_view operation,
                                   Call&& call) noexcept {
  try {
    std::forward<Call>(call)();
    return std::nullopt;
  } catch (...) {
    return detail::reportThrown(client, operation);
  }
}

/// Wraps a client so that none of its calls throws. What a thrown call gives:
/// - attribution: a refused token for `makeConfig`, no attribution, and a
///   tracking request that ends as one whose completion was dropped;
/// - analytics: the event, identify or user id is dropped; a client that
///   cannot be made is replaced by one that drops everything;
/// - remote configuration: an initialisation or fetch that fails with the
///   exception's text, no remote keys, and no bytes for a value (as for a key
///   the client has nothing for);
/// - purchases: the request fails with `kThrewCode` and "The purchases client
///   failed: " plus the exception's text;
/// - the Audience Network settings: the setting is dropped.
/// A completion the client calls before it throws still counts: the library's
/// own completions take the first answer only.
std::shared_ptr<attribution::AttributionClient> contained(
    std::shared_ptr<attribution::AttributionClient> client);
std::shared_ptr<analytics::AnalyticsService> contained(
    std::shared_ptr<analytics::AnalyticsService> service);
std::shared_ptr<remoteconfig::RemoteConfigService> contained(
    std::shared_ptr<remoteconfig::RemoteConfigService> service);
std::shared_ptr<purchases::PurchasesClient> contained(
    std::shared_ptr<purchases::PurchasesClient> client);
std::shared_ptr<ads::AudienceNetworkSettings> contained(
    std::shared_ptr<ads::AudienceNetworkSettings> settings);

/// The event path of an analytics client. For a client made by a contained
/// service it calls the client that one wraps, under the same guard, building
/// each record straight into that call (one move and one destruction of the
/// record fewer per event); any other client it calls as is.
class EventTracker {
 public:
  EventTracker() = default;  // drops every event
  explicit EventTracker(std::shared_ptr<analytics::AnalyticsClient> client);
  void track(const std::string& eventType,
             const std::optional<EventProperties>& properties) const;

 private:
  std::shared_ptr<analytics::AnalyticsClient> client_;  // null: the event is dropped
  bool guard_ = false;
};

namespace purchases {
/// The code of the error a purchases request ends with when the client threw.
inline constexpr std::int64_t kThrewCode = -1;
}  // namespace purchases

}  // namespace lumora::platform
