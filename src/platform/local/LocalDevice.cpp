#include <uuid/uuid.h>

#include <filesystem>
#include <fstream>

#include "lumora/platform/Device.h"

namespace lumora::platform {
namespace {

// A name-based UUID of the machine and the application: the same on every run
// of this application on this machine, different for another application.
std::string stableVendorIdentifier() {
  std::string machine;
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id", "/etc/hostname"}) {
    std::ifstream in(file);
    if (in && std::getline(in, machine) && !machine.empty()) break;
  }
  std::error_code ec;
  const auto application = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  const std::string name = machine + "/" + application;
  uuid_t ns{};  // a fixed namespace of the library's own
  for (unsigned i = 0; i < sizeof ns; ++i) ns[i] = static_cast<unsigned char>(0x4C + i);
  uuid_t id;
  uuid_generate_sha1(id, ns, name.data(), name.size());
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string(text, 36);
}

}  // namespace

Device::~Device() = default;

LocalDevice::LocalDevice() : vendorIdentifier_(stableVendorIdentifier()) {}

TrackingAuthorizationStatus LocalDevice::trackingAuthorizationStatus() const {
  return status_.load();
}

std::string LocalDevice::advertisingIdentifier() const {
  const std::lock_guard lock(mutex_);
  return advertisingIdentifier_;
}

std::optional<std::string> LocalDevice::vendorIdentifier() const { return vendorIdentifier_; }

void LocalDevice::setTrackingAuthorizationStatus(TrackingAuthorizationStatus status) {
  status_.store(status);
}

void LocalDevice::setAdvertisingIdentifier(std::string identifier) {
  const std::lock_guard lock(mutex_);
  advertisingIdentifier_ = std::move(identifier);
}

}  // namespace lumora::platform
