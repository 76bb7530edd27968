// The tracking-authorization prompt.
#include <atomic>
#include <memory>

#include "analytics/DefaultEvents.h"
#include "analytics/Dispatch.h"
#include "analytics/Reply.h"
#include "core/Facade.h"
#include "lumora/platform/Platform.h"

namespace lumora {
namespace {

using platform::TrackingAuthorizationStatus;

TrackingAuthorizationStatus currentStatus() {
  return platform::Platform::device()->trackingAuthorizationStatus();
}

// Asks the attribution client; in its completion, which runs at most once
// however often the client calls it, reads the system's status afresh,
// dispatches the matching event on the facade shared at that moment (none
// when it has been dropped) and hands the status on. False when the facade
// has no attribution client.
bool requestAuthorization(Lumora& facade, std::function<void(TrackingAuthorizationStatus)> done) {
  if (!detail::FacadeAccess::members(facade).adjust) return false;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  platform::Platform::attributionClient()->requestTrackingAuthorization(
      [answered, done = std::move(done)](TrackingAuthorizationStatus /*reported*/) {
        if (answered->exchange(true)) return;
        const auto status = currentStatus();
        if (const auto current = detail::FacadeAccess::current()) {
          dispatch(current, (status == TrackingAuthorizationStatus::authorized
                                 ? DefaultEvents::naAttActivate()
                                 : DefaultEvents::naAttDeactivate())
                                .event());
        }
        done(status);
      });
  return true;
}

}  // namespace

void Lumora::promptTrackingAuthorization(
    std::function<void(TrackingAuthorizationStatus)> completion) {
  const auto facade = shared();
  requestAuthorization(*facade, [completion = std::move(completion)](auto status) {
    if (completion) completion(status);
  });
}

std::future<TrackingAuthorizationStatus> Lumora::promptTrackingAuthorization() {
  const auto facade = shared();
  // A client that drops its completion leaves the status of that moment.
  auto reply = std::make_shared<Reply<TrackingAuthorizationStatus>>(currentStatus);
  auto future = reply->future();
  const bool asked = requestAuthorization(*facade, [reply](auto status) { reply->set(status); });
  if (!asked) reply->set(currentStatus());
  return future;
}

}  // namespace lumora
