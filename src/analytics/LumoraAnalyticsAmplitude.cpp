// The facade's analytics start-up operations.
#include "analytics/AmplitudeWrapper.h"
#include "core/Facade.h"
#include "core/Log.h"
#include "core/Startup.h"
#include "lumora/platform/Platform.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "LumoraAnalytics+Amplitude";

}  // namespace

void startup::initAmplitude(Lumora& facade, const std::string& key) {
  constexpr std::string_view function = "initAmplitude(withKey:)";
  auto& members = detail::FacadeAccess::members(facade);
  LUMORA_LOG(LogLevel::debug, kFile, function, "initializing Amplitude");
  members.amplitude.emplace(key);
  if (!members.adjust) return;
  const auto attribution = platform::Platform::attributionClient()->attribution();
  if (!attribution || !attribution->adid) return;
  LUMORA_LOG(LogLevel::debug, kFile, function, "setting attribution to Amplitude");
  members.amplitude->setUserProperty("adid", *attribution->adid);
}

}  // namespace lumora
