// The local stand-in for the device.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <memory>
#include <optional>
#include <string>

#include "lumora/Export.h"
#include "lumora/platform/Device.h"

namespace lumora::platform {

/// A local device: status "not determined" until set, the all-zero
/// advertising identifier unless set, and a vendor identifier derived from the
/// machine and the application, so that it stays the same across runs.
class LUMORA_EXPORT LocalDevice final : public Device {
 public:
  LocalDevice();
  ~LocalDevice() override;
  LocalDevice(const LocalDevice&) = delete;
  LocalDevice& operator=(const LocalDevice&) = delete;

  TrackingAuthorizationStatus trackingAuthorizationStatus() const override;
  std::string advertisingIdentifier() const override;
  std::optional<std::string> vendorIdentifier() const override;

  void setTrackingAuthorizationStatus(TrackingAuthorizationStatus status);
  void setAdvertisingIdentifier(std::string identifier);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
