// The tracking-authorization prompt.
#include <atomic>
#include <functional>
#include <memory>

#include "analytics/DefaultEvents.h"
#include "analytics/Dispatch.h"
#include "analytics/Reply.h"
#include "core/Facade.h"

namespace lumora {
namespace {

using platform::TrackingAuthorizationStatus;

// The status of that moment, from the facade's device.
std::function<TrackingAuthorizationStatus()> statusOf(Lumora& facade) {
  return [device = detail::FacadeAccess::members(facade).pieces.device] {
    return device->trackingAuthorizationStatus();
  };
}

// Asks the facade's attribution client; in its completion, which runs at most
// once however often the client calls it, reads the status afresh from the
// facade's device, dispatches the matching event on the facade shared at that
// moment (none when it has been dropped) and hands the status on. False when
// the facade has no attribution client.
bool requestAuthorization(Lumora& facade, std::function<void(TrackingAuthorizationStatus)> done) {
  const auto& members = detail::FacadeAccess::members(facade);
  if (!members.adjust) return false;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  members.adjust->client()->requestTrackingAuthorization(
      [answered, currentStatus = statusOf(facade),
       done = std::move(done)](TrackingAuthorizationStatus /*reported*/) {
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
  const auto currentStatus = statusOf(*facade);
  auto reply = std::make_shared<Reply<TrackingAuthorizationStatus>>(currentStatus);
  auto future = reply->future();
  const bool asked = requestAuthorization(*facade, [reply](auto status) { reply->set(status); });
  if (!asked) reply->set(currentStatus());
  return future;
}

}  // namespace lumora
