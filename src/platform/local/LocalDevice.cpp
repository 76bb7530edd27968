/*
 * Stands in for the device. It reports a tracking authorization status and an advertising
 * identifier, both of which can be set, and a vendor identifier computed once per LocalDevice from
 * the machine and the executable. The status is atomic; the advertising identifier is guarded by a
 * mutex.
 */
#include <uuid/uuid.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "lumora/platform/local/LocalDevice.h"

namespace lumora::platform {
namespace {

// A name-based UUID of the machine and the application: the same on every run
// of this application on this machine, different for another application.
std::string stableVendorIdentifier() {
  std::string machine;
  // The first file that opens and has a non-empty first line wins. If none does, machine ends
  // empty.
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id", "/etc/hostname"}) {
    std::ifstream in(file);
    if (in && std::getline(in, machine) && !machine.empty()) break;
  }
  std::error_code ec;
  // If the link cannot be read, ec is set, the path is empty and application is empty, with no
  // exception thrown.
  const auto application = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  const std::string name = machine + "/" + application;
  uuid_t ns{};  // a fixed namespace of the library's own
  for (unsigned i = 0; i < sizeof ns; ++i) ns[i] = static_cast<unsigned char>(0x4C + i);
  uuid_t id;
  // A SHA-1 name-based UUID: the same namespace and name always give the same identifier.
  uuid_generate_sha1(id, ns, name.data(), name.size());
  // 36 characters plus the terminating null that uuid_unparse_upper writes.
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string(text, 36);
}

}  // namespace

Device::~Device() = default;

struct LocalDevice::Impl {
  std::atomic<TrackingAuthorizationStatus> status{TrackingAuthorizationStatus::notDetermined};
  std::mutex mutex;
  std::string advertisingIdentifier = "00000000-0000-0000-0000-000000000000";
  // Computed once, when the LocalDevice is built.
  const std::string vendorIdentifier = stableVendorIdentifier();
};

LocalDevice::LocalDevice() : impl_(std::make_unique<Impl>()) {}
LocalDevice::~LocalDevice() = default;

TrackingAuthorizationStatus LocalDevice::trackingAuthorizationStatus() const {
  return impl_->status.load();
}

std::string LocalDevice::advertisingIdentifier() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->advertisingIdentifier;
}

std::optional<std::string> LocalDevice::vendorIdentifier() const { return impl_->vendorIdentifier; }

void LocalDevice::setTrackingAuthorizationStatus(TrackingAuthorizationStatus status) {
  impl_->status.store(status);
}

void LocalDevice::setAdvertisingIdentifier(std::string identifier) {
  const std::lock_guard lock(impl_->mutex);
  impl_->advertisingIdentifier = std::move(identifier);
}

}  // namespace lumora::platform
