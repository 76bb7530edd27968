// The system's tracking-authorization status.
#pragma once

#include "lumora/RequiresCxx20.h"

namespace lumora::platform {

/// The system's tracking-authorization status, as its raw number.
enum class TrackingAuthorizationStatus : unsigned {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorized = 3,
};

}  // namespace lumora::platform
