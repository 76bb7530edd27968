// Controls of the platform seam: the sample host plays the device.
#include "Script.h"

namespace sample {

std::map<std::string, Handler, std::less<>> platformControls(HostPlatform& host) {
  using lumora::platform::Platform;
  return {
      {"advanceClock",
       [&host](Object args) -> Result {
         host.clock->advance(std::chrono::seconds(integer(member(args, "seconds"), "seconds")));
         return std::nullopt;
       }},
      {"setRegion",
       [](Object args) -> Result {
         Platform::setLocale(std::make_shared<lumora::platform::FixedLocale>(
             textOrNull(member(args, "code"), "code")));
         return std::nullopt;
       }},
      {"setEnvironment",
       [&host](Object args) -> Result {
         const std::string name = text(member(args, "name"), "name");
         std::optional<std::string> value;
         if (auto v = optionalMember(args, "value")) value = textOrNull(*v, "value");
         host.environment->setOverride(name, value);
         return std::nullopt;
       }},
  };
}

}  // namespace sample
