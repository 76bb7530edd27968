// Start-up stages of the analytics subsystem that are not built yet: they
// leave their members absent.
#include "core/Startup.h"

namespace lumora::startup {



}  // namespace lumora::startup
