// Start-up stages of the analytics subsystem. The clients, the conversion-value
// manager and the analytics start-up are not built yet: these stages leave
// their members absent.
#include "core/Startup.h"

namespace lumora::startup {

void initAdjust(Lumora& /*facade*/, const std::string& /*key*/) {}
void initAmplitude(Lumora& /*facade*/, const std::string& /*key*/) {}
void initFriebase(Lumora& /*facade*/, const LumoraKeys::FirebaseOptions& /*keys*/) {}

void initConversionValueManager(Lumora& /*facade*/, const LumoraKeys& /*keys*/,
                                const std::optional<std::string>& /*region*/,
                                const Storage& /*storage*/) {}

void setupAmplitudeUserId(Lumora& /*facade*/) {}
void sendAppOpenEvent(Lumora& /*facade*/) {}

}  // namespace lumora::startup
