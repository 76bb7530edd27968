// Symbol visibility: the shared LumoraSDK exports only what is marked here.
#pragma once

#include "lumora/RequiresCxx20.h"

#if defined(__GNUC__) || defined(__clang__)
#define LUMORA_EXPORT __attribute__((visibility("default")))
// Keeps a declaration out of the exports where it would otherwise follow an
// exported one: a private member of an exported class, or the specialisation
// of a public function template for an internal type (GCC gives every
// specialisation of `fromRawValue` the visibility of its exported ones).
#define LUMORA_HIDDEN __attribute__((visibility("hidden")))
#else
#define LUMORA_EXPORT
#define LUMORA_HIDDEN
#endif
