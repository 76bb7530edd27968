// Start-up stages of the analytics subsystem that are not built yet: they
// leave their members absent.
#include "core/Startup.h"

namespace lumora::startup {

void initFriebase(Lumora& /*facade*/, const LumoraKeys::FirebaseOptions& /*keys*/) {}

void initConversionValueManager(Lumora& /*facade*/, const LumoraKeys& /*keys*/,
                                const std::optional<std::string>& /*region*/,
                                const Storage& /*storage*/) {}

void setupAmplitudeUserId(Lumora& /*facade*/) {}
void sendAppOpenEvent(Lumora& /*facade*/) {}

}  // namespace lumora::startup
