// The device: tracking authorization and its identifiers.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "lumora/Export.h"

namespace lumora::platform {

/// The system's tracking-authorization status, as its raw number.
enum class TrackingAuthorizationStatus : unsigned {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorized = 3,
};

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

/// A local device: status "not determined" until set, the all-zero
/// advertising identifier unless set, and a vendor identifier derived from the
/// machine and the application, so that it stays the same across runs.
class LUMORA_EXPORT LocalDevice final : public Device {
 public:
  LocalDevice();
  TrackingAuthorizationStatus trackingAuthorizationStatus() const override;
  std::string advertisingIdentifier() const override;
  std::optional<std::string> vendorIdentifier() const override;

  void setTrackingAuthorizationStatus(TrackingAuthorizationStatus status);
  void setAdvertisingIdentifier(std::string identifier);

 private:
  std::atomic<TrackingAuthorizationStatus> status_{TrackingAuthorizationStatus::notDetermined};
  mutable std::mutex mutex_;
  std::string advertisingIdentifier_ = "00000000-0000-0000-0000-000000000000";
  std::string vendorIdentifier_;
};

}  // namespace lumora::platform
