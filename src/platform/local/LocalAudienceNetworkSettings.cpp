/*
 * Traces settings calls to a call log and has no other effect; setTracer, setRecording and calls
 * give access to that log.
 */
#include "lumora/platform/local/LocalAudienceNetworkSettings.h"
#include "platform/local/CallLog.h"

#include <utility>

namespace lumora::platform::ads {

AudienceNetworkSettings::~AudienceNetworkSettings() = default;

struct LocalAudienceNetworkSettings::Impl {
  void record(const std::string& line) { log.record(line); }

  CallLog log{"AudienceNetwork"};
};

namespace {
// Joins the options with commas inside brackets: {"a","b"} becomes "[a,b]" and an empty list
// becomes "[]".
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
  // Country and state are traced as plain numbers.
  impl_->record("setDataProcessingOptions " + listed(options) + " country=" +
                std::to_string(country) + " state=" + std::to_string(state));
}

void LocalAudienceNetworkSettings::setDataProcessingOptions(
    const std::vector<std::string>& options) {
  // This overload traces no country or state.
  impl_->record("setDataProcessingOptions " + listed(options));
}

void LocalAudienceNetworkSettings::setTracer(Tracer tracer) {
  impl_->log.setTracer(std::move(tracer));
}

void LocalAudienceNetworkSettings::setRecording(bool recording) {
  impl_->log.setRecording(recording);
}

std::vector<std::string> LocalAudienceNetworkSettings::calls() const { return impl_->log.lines(); }

}  // namespace lumora::platform::ads
