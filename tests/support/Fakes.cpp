#include "support/Fakes.h"

#include <algorithm>
#include <cstdio>

#include "core/Log.h"

namespace lumora::test {

std::optional<std::string> FixedEnvironment::value(std::string_view name) const {
  if (auto it = vars_.find(name); it != vars_.end()) return it->second;
  return std::nullopt;
}

std::string SequentialUuids::uuidString() {
  const std::lock_guard lock(mutex_);
  char text[40];
  // With a 40-byte buffer, %012d pads the counter into the 12-digit last group of a 36-character
  // UUID. The counter is read and advanced under the mutex, so callers on different threads get
  // distinct values.
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", next_++);
  return text;
}

FakePlatform::FakePlatform() {
  using platform::Platform;
  // Tests read back what the stand-ins received.
  attribution->setRecording(true);
  analytics->setRecording(true);
  remoteConfig->setRecording(true);
  ads->setRecording(true);
  audienceNetwork->setRecording(true);
  Platform::setMainBundle(bundle);
  Platform::setStandardUserDefaults(defaults);
  Platform::setEnvironment(environment);
  Platform::setLocale(locale);
  Platform::setClock(clock);
  Platform::setUuids(uuids);
  Platform::setMainQueue(mainQueue);
  Platform::setBackgroundPool(backgroundPool);
  Platform::setDevice(device);
  Platform::setAttributionClient(attribution);
  Platform::setAnalyticsService(analytics);
  Platform::setRemoteConfigService(remoteConfig);
  Platform::setAdsClient(ads);
  Platform::setAudienceNetwork(audienceNetwork);
}

FakePlatform::~FakePlatform() {
  // Attribution, remote config and ads are drained before the reset, so their pending work
  // finishes while the fakes are still installed.
  attribution->drain();
  remoteConfig->drain();
  ads->drain();
  platform::Platform::resetToDefaults();
  setCurrentLogLevel(LogLevel::info);
}

void FakePlatform::setEnvironment(std::map<std::string, std::string, std::less<>> vars) {
  // A new object is built and installed; anyone still holding the old environment keeps its old
  // variables.
  environment = std::make_shared<FixedEnvironment>(std::move(vars));
  platform::Platform::setEnvironment(environment);
}

void FakePlatform::setRegion(std::optional<std::string> region) {
  locale = std::make_shared<platform::FixedLocale>(std::move(region));
  platform::Platform::setLocale(locale);
}

}  // namespace lumora::test
