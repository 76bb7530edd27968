// Start-up stages of the monetisation subsystem. The purchases and ads clients
// are not built yet: these stages leave their members absent.
#include "core/Startup.h"

namespace lumora::startup {

void initRevenueCat(Lumora& /*facade*/, const LumoraKeys::RevenueCat& /*keys*/) {}
void initApplovin(Lumora& /*facade*/, const LumoraKeys::Applovin& /*keys*/) {}

}  // namespace lumora::startup
