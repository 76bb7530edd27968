// The point-in-time type of the purchase model.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <chrono>

namespace lumora {

/// A point in time (the same type as `platform::Date`).
using Date = std::chrono::system_clock::time_point;

}  // namespace lumora
