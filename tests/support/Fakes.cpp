#include "support/Fakes.h"

#include <algorithm>
#include <cstdio>

#include "core/Log.h"

namespace lumora::test {

std::optional<platform::DefaultsValue> MemoryUserDefaults::object(std::string_view key) {
  const std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  return std::nullopt;
}

void MemoryUserDefaults::set(std::string_view key,
                             const std::optional<platform::DefaultsValue>& value) {
  const std::lock_guard lock(mutex_);
  if (value) {
    values_.insert_or_assign(std::string(key), *value);
  } else if (auto it = values_.find(key); it != values_.end()) {
    values_.erase(it);
  }
}

void MemoryUserDefaults::removeObject(std::string_view key) { set(key, std::nullopt); }

std::map<std::string, platform::DefaultsValue, std::less<>> MemoryUserDefaults::snapshot() const {
  const std::lock_guard lock(mutex_);
  return values_;
}

void MemoryBundle::add(std::string fileName, std::string contents) {
  const std::lock_guard lock(mutex_);
  files_.insert_or_assign(std::move(fileName), std::move(contents));
}

std::optional<std::filesystem::path> MemoryBundle::url(std::string_view name,
                                                       std::string_view extension) const {
  const std::string fileName = std::string(name) + "." + std::string(extension);
  const std::lock_guard lock(mutex_);
  if (!files_.contains(fileName)) return std::nullopt;
  return std::filesystem::path("/bundle") / fileName;
}

std::optional<std::string> MemoryBundle::contentsOf(const std::filesystem::path& file) const {
  const std::lock_guard lock(mutex_);
  if (file.parent_path() != "/bundle") return std::nullopt;
  if (auto it = files_.find(file.filename().string()); it != files_.end()) return it->second;
  return std::nullopt;
}

platform::Date ManualClock::now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t ManualClock::wholeDaysBetween(platform::Date from, platform::Date to) const {
  return std::chrono::duration_cast<std::chrono::hours>(to - from).count() / 24;
}

void ManualClock::advance(std::chrono::seconds by) {
  const std::lock_guard lock(mutex_);
  now_ += by;
}

void ManualExecutor::post(Task task) { postAfter(std::chrono::milliseconds(0), std::move(task)); }

void ManualExecutor::postAfter(std::chrono::milliseconds delay, Task task) {
  const std::lock_guard lock(mutex_);
  entries_.push_back({now_ + delay, next_++, std::move(task)});
}

std::size_t ManualExecutor::runPending() {
  std::size_t ran = 0;
  for (;;) {
    Task task;
    {
      const std::lock_guard lock(mutex_);
      auto due = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
        return std::tie(a.due, a.order) < std::tie(b.due, b.order);
      });
      if (due == entries_.end() || due->due > now_) return ran;
      task = std::move(due->task);
      entries_.erase(due);
    }
    task();
    ++ran;
  }
}

std::size_t ManualExecutor::advance(std::chrono::milliseconds by) {
  {
    const std::lock_guard lock(mutex_);
    now_ += by;
  }
  return runPending();
}

std::optional<std::string> FixedEnvironment::value(std::string_view name) const {
  if (auto it = vars_.find(name); it != vars_.end()) return it->second;
  return std::nullopt;
}

std::string SequentialUuids::uuidString() {
  const std::lock_guard lock(mutex_);
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", next_++);
  return text;
}

FakePlatform::FakePlatform() {
  using platform::Platform;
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
  attribution->drain();
  remoteConfig->drain();
  ads->drain();
  platform::Platform::resetToDefaults();
  setCurrentLogLevel(LogLevel::info);
}

void FakePlatform::setEnvironment(std::map<std::string, std::string, std::less<>> vars) {
  environment = std::make_shared<FixedEnvironment>(std::move(vars));
  platform::Platform::setEnvironment(environment);
}

void FakePlatform::setRegion(std::optional<std::string> region) {
  locale = std::make_shared<platform::FixedLocale>(std::move(region));
  platform::Platform::setLocale(locale);
}

}  // namespace lumora::test
