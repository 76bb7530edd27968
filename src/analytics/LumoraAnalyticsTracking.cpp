// The tracking-authorization prompt.
#include <memory>

#include "analytics/DefaultEvents.h"
#include "analytics/Dispatch.h"
#include "core/Facade.h"
#include "lumora/platform/Platform.h"

namespace lumora {
namespace {

using platform::TrackingAuthorizationStatus;

// Asks the attribution client; in its completion, reads the system's status
// afresh, dispatches the matching event on the facade shared at that moment
// (none when it has been dropped) and hands the status on. False when the
// facade has no attribution client.
bool requestAuthorization(Lumora& facade, std::function<void(TrackingAuthorizationStatus)> done) {
  if (!detail::FacadeAccess::members(facade).adjust) return false;
  platform::Platform::attributionClient()->requestTrackingAuthorization(
      [done = std::move(done)](TrackingAuthorizationStatus /*reported*/) {
        const auto status = platform::Platform::device()->trackingAuthorizationStatus();
        if (const auto current = detail::FacadeAccess::current()) {
          dispatch(*current, (status == TrackingAuthorizationStatus::authorized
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
  requestAuthorization(*shared(), [completion = std::move(completion)](auto status) {
    if (completion) completion(status);
  });
}

std::future<TrackingAuthorizationStatus> Lumora::promptTrackingAuthorization() {
  auto promise = std::make_shared<std::promise<TrackingAuthorizationStatus>>();
  auto future = promise->get_future();
  const bool asked =
      requestAuthorization(*shared(), [promise](auto status) { promise->set_value(status); });
  if (!asked) promise->set_value(platform::Platform::device()->trackingAuthorizationStatus());
  return future;
}

}  // namespace lumora
