// The facade's analytics operations: starting the analytics client, the
// analytics start-up, sending events, the user id and user properties.
#include "analytics/AmplitudeWrapper.h"
#include "analytics/DefaultEvents.h"
#include "analytics/Dispatch.h"
#include "core/Facade.h"
#include "core/Log.h"
#include "core/Startup.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "LumoraAnalytics+Amplitude";

}  // namespace

void startup::initAmplitude(Lumora& facade, const std::string& key) {
  constexpr std::string_view function = "initAmplitude(withKey:)";
  auto& members = detail::FacadeAccess::members(facade);
  LUMORA_LOG(LogLevel::debug, kFile, function, "initializing Amplitude");
  members.amplitude.emplace(key, members.pieces.analyticsService, members.pieces.device);
  if (!members.adjust) return;
  const auto attribution = members.adjust->client()->attribution();
  if (!attribution || !attribution->adid) return;
  LUMORA_LOG(LogLevel::debug, kFile, function, "setting attribution to Amplitude");
  members.amplitude->setUserProperty("adid", *attribution->adid);
}

void startup::setupAmplitudeUserId(Lumora& facade) {
  auto& members = detail::FacadeAccess::members(facade);
  const auto stored = members.storage.hydrateFromStorage(
      StorageKeys::amplitudeUserId, members.pieces.uuids->uuidString());
  const auto* userId = stored ? std::get_if<std::string>(&*stored) : nullptr;
  if (userId == nullptr) return;  // stored by someone else as another type: left as it is
  if (members.amplitude) members.amplitude->setUserId(*userId);
  if (members.revenueCat) {
    members.revenueCat->client()->setAttributes({{"$amplitudeUserId", *userId}});
  }
}

void startup::sendAppOpenEvent(Lumora& facade) {
  auto& members = detail::FacadeAccess::members(facade);
  if (members.pieces.environment->value("XCTestConfigurationFilePath")) return;
  const auto stored = members.storage.hydrateFromStorage(StorageKeys::isFirstAppOpening, true);
  // Only a stored true marks the first opening; anything else is a returning user.
  const bool isFirst = stored && std::holds_alternative<bool>(*stored) && std::get<bool>(*stored);
  if (members.amplitude) {
    members.amplitude->sendEvent(
        (isFirst ? DefaultEvents::firstAppOpen() : DefaultEvents::appOpen()).event());
  }
  if (isFirst) {
    if (members.amplitude) members.amplitude->setUserProperty("premium", "no");
    members.storage.persistToStorage(StorageKeys::isUserPremium, false);
    members.storage.persistToStorage(StorageKeys::isFirstAppOpening, false);
  }
}

// Each operation holds the one facade it took for its whole run: a facade
// replaced or dropped meanwhile stays alive until the operation ends.

void Lumora::sendEvent(const Event& event) {
  const auto facade = shared();
  dispatch(facade, event);
}

void Lumora::sendEvent(const BasicEvent& event) {
  const auto facade = shared();
  const Event built(event.name(), event.properties());
  dispatch(facade, built);
}

void Lumora::setAmplitudeUserId(const std::string& userId) {
  const auto facade = shared();
  const auto& members = detail::FacadeAccess::members(*facade);
  if (members.amplitude) members.amplitude->setUserId(userId);
  if (members.revenueCat) {
    members.revenueCat->client()->setAttributes({{"$amplitudeUserId", userId}});
  }
  members.storage.persistToStorage(StorageKeys::amplitudeUserId, userId);
}

void Lumora::setUserProperty(const std::string& key, const std::string& value) {
  const auto facade = shared();
  const auto& members = detail::FacadeAccess::members(*facade);
  if (members.amplitude) members.amplitude->setUserProperty(key, value);
}

}  // namespace lumora
