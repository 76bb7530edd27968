// What the local stand-ins of the outside clients print of each call.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <functional>
#include <string>

namespace lumora::platform {

/// Receives one line per call that a stand-in receives, e.g.
/// "[Attribution] start environment=sandbox".
using Tracer = std::function<void(const std::string& line)>;

}  // namespace lumora::platform
