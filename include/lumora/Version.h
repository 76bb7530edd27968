// Version data of the LumoraSDK library.
#pragma once

#include "lumora/RequiresCxx20.h"

#include "lumora/Export.h"

extern "C" {
/// The library's version number (1.0).
LUMORA_EXPORT extern const double LumoraSDKVersionNumber;
/// The library's version as text ("1.0").
LUMORA_EXPORT extern const char LumoraSDKVersionString[];
}
