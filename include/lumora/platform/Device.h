// The device: tracking authorization and its identifiers.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <optional>
#include <string>

#include "lumora/Export.h"
#include "lumora/platform/TrackingAuthorizationStatus.h"

namespace lumora::platform {

/// The device's tracking state. Safe for concurrent use.
class LUMORA_EXPORT Device {
 public:
  virtual ~Device();
  /// Read afresh on every call.
  virtual TrackingAuthorizationStatus trackingAuthorizationStatus() const = 0;
  /// The advertising identifier (36 characters; all zeros when not allowed).
  virtual std::string advertisingIdentifier() const = 0;
  /// The vendor identifier (36 characters), or none when the system has none.
  virtual std::optional<std::string> vendorIdentifier() const = 0;
};

}  // namespace lumora::platform
