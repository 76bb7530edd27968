#include "lumora/platform/local/LocalAudienceNetworkSettings.h"

#include <mutex>
#include <utility>

namespace lumora::platform::ads {

AudienceNetworkSettings::~AudienceNetworkSettings() = default;

struct LocalAudienceNetworkSettings::Impl {
  void record(const std::string& line) {
    Tracer t;
    {
      const std::lock_guard lock(mutex);
      if (recording) calls.push_back(line);
      t = tracer;
    }
    if (t) t("[AudienceNetwork] " + line);
  }

  mutable std::mutex mutex;
  Tracer tracer;
  bool recording = true;
  std::vector<std::string> calls;
};

namespace {
std::string listed(const std::vector<std::string>& options) {
  std::string text = "[";
  for (std::size_t i = 0; i < options.size(); ++i) text += (i ? "," : "") + options[i];
  return text + "]";
}
}  // namespace

LocalAudienceNetworkSettings::LocalAudienceNetworkSettings() : impl_(std::make_unique<Impl>()) {}
LocalAudienceNetworkSettings::~LocalAudienceNetworkSettings() = default;

void LocalAudienceNetworkSettings::setAdvertiserTrackingEnabled(bool enabled) {
  impl_->record(std::string("setAdvertiserTrackingEnabled ") + (enabled ? "true" : "false"));
}

void LocalAudienceNetworkSettings::setDataProcessingOptions(const std::vector<std::string>& options,
                                                            int country, int state) {
  impl_->record("setDataProcessingOptions " + listed(options) + " country=" +
                std::to_string(country) + " state=" + std::to_string(state));
}

void LocalAudienceNetworkSettings::setDataProcessingOptions(
    const std::vector<std::string>& options) {
  impl_->record("setDataProcessingOptions " + listed(options));
}

void LocalAudienceNetworkSettings::setTracer(Tracer tracer) {
  const std::lock_guard lock(impl_->mutex);
  impl_->tracer = std::move(tracer);
}

void LocalAudienceNetworkSettings::setRecording(bool recording) {
  const std::lock_guard lock(impl_->mutex);
  impl_->recording = recording;
}

std::vector<std::string> LocalAudienceNetworkSettings::calls() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->calls;
}

}  // namespace lumora::platform::ads
