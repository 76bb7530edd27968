// Controls of the platform seam: the sample host plays the device.
#include <lumora/platform/local/FixedLocale.h>

#include "Script.h"

namespace sample {

CallTable platformControls(HostPlatform& host) {
  using lumora::platform::Platform;
  return {
      {"advanceClock",
       {{"seconds"}, [&host](Object args) -> Result {
         // Any whole number of seconds is accepted, including zero and negative values.
         const std::chrono::seconds by(integer(member(args, "seconds"), "seconds"));
         host.clock->advance(by);
         // The clock follows every step, but the main queue only moves forward. `advanceClock`
         // with -60 turns the clock back a minute and leaves the queue where it was.
         if (by.count() > 0) host.mainQueue->advance(by);
         return std::nullopt;
       }}},
      {"setRegion",
       {{"code"}, [](Object args) -> Result {
         // The code may be null as well as text, and either one is handed to the fixed locale.
         Platform::setLocale(std::make_shared<lumora::platform::FixedLocale>(
             textOrNull(member(args, "code"), "code")));
         return std::nullopt;
       }}},
      {"setTrackingStatus",
       {{"status"}, [&host](Object args) -> Result {
         const auto status = integer(member(args, "status"), "status");
         // Only 0 to 3 are accepted, so the cast always yields one of those four raw values.
         if (status < 0 || status > 3) throw ScriptError("argument \"status\" must be 0 to 3");
         host.device->setTrackingAuthorizationStatus(
             static_cast<lumora::platform::TrackingAuthorizationStatus>(status));
         return std::nullopt;
       }}},
      {"setAdvertisingIdentifier",
       {{"identifier"}, [&host](Object args) -> Result {
         host.device->setAdvertisingIdentifier(text(member(args, "identifier"), "identifier"));
         return std::nullopt;
       }}},
      {"deliverAttribution",
       {{"adid"}, [&host](Object args) -> Result {
         host.attribution->deliverAttribution(lumora::platform::attribution::Attribution{
             textOrNull(member(args, "adid"), "adid")});
         return std::nullopt;
       }}},
      {"setEnvironment",
       {{"name", "value"}, [&host](Object args) -> Result {
         const std::string name = text(member(args, "name"), "name");
         std::optional<std::string> value;
         // A missing "value" and a null "value" both leave the override empty; text sets it.
         if (auto v = optionalMember(args, "value")) value = textOrNull(*v, "value");
         host.environment->setOverride(name, value);
         return std::nullopt;
       }}},
  };
}

}  // namespace sample
