// The facade's attribution operations: starting the attribution client and
// sending conversion values.
#include "analytics/AdjustWrapper.h"
#include "analytics/DefaultEvents.h"
#include "core/Facade.h"
#include "core/Log.h"
#include "core/Startup.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "LumoraAnalytics+Adjust";

}  // namespace

void startup::initAdjust(Lumora& facade, const std::string& key) {
  constexpr std::string_view function = "initAdjust(withKey:)";
  auto& members = detail::FacadeAccess::members(facade);
  LUMORA_LOG(LogLevel::debug, kFile, function, "initializing Adjust");

  if (members.configuration.environment == Configuration::Environment::test) {
    members.adjust =
        AdjustWrapper::make(members.pieces.attributionClient, "test", "", [](const auto&) {});
    return;
  }
  // The callback reaches the facade through its handle: nothing before the
  // start-up has finished (the start-up makes up for it) or once the facade
  // is gone.
  members.adjust = AdjustWrapper::make(
      members.pieces.attributionClient, std::string(rawValue(members.configuration.environment)),
      key,
      [handle = members.self](const std::optional<platform::attribution::Attribution>& record) {
        if (!record || !record->adid) return;
        LUMORA_LOG(LogLevel::debug, kFile, "initAdjust(withKey:)", "Setting attribution");
        const auto strong = handle->lock();
        if (!strong) return;
        const auto& m = detail::FacadeAccess::members(*strong);
        if (m.amplitude) m.amplitude->setUserProperty("adid", *record->adid);
        if (m.revenueCat) m.revenueCat->client()->setAdjustID(*record->adid);
      });
}

void sendConversionValue(Lumora& facade, std::int64_t value,
                                    const std::string& coarseValue) {
  const auto& members = detail::FacadeAccess::members(facade);
  if (members.adjust) members.adjust->sendConversionValue_SKA4(value, coarseValue);
  if (members.amplitude) {
    members.amplitude->sendEvent(DefaultEvents::updateConversionValue(value).event());
  }
  LUMORA_LOG(LogLevel::debug, kFile, "sendConversionValue(_:coarseValue:)",
             "Sending ConversionValue: " + std::to_string(value));
}

}  // namespace lumora
