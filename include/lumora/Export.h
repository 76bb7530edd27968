// Symbol visibility: the shared LumoraSDK exports only what is marked here.
#pragma once

#include "lumora/RequiresCxx20.h"

#if defined(__GNUC__) || defined(__clang__)
#define LUMORA_EXPORT __attribute__((visibility("default")))
#else
#define LUMORA_EXPORT
#endif
