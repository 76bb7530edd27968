// Platform pieces held in memory, for programs that must not touch the disk
// or the system clock: tests, benchmarks and the sample host.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/platform/Bundle.h"
#include "lumora/platform/Clock.h"
#include "lumora/platform/UserDefaults.h"

namespace lumora::support {

/// User defaults in memory. By default it keeps no change count, so readers
/// ask it afresh every time; made with `countsChanges`, it counts every
/// change as the SQLite user defaults do, so readers keep what they read.
class MemoryUserDefaults final : public platform::UserDefaults {
 public:
  explicit MemoryUserDefaults(bool countsChanges = false) : countsChanges_(countsChanges) {}

  std::optional<platform::DefaultsValue> object(std::string_view key) override;
  void set(std::string_view key, const std::optional<platform::DefaultsValue>& value) override;
  void removeObject(std::string_view key) override;

  std::optional<std::uint64_t> changeCount() const noexcept override;

  std::map<std::string, platform::DefaultsValue, std::less<>> snapshot() const;

 private:
  const bool countsChanges_;
  std::atomic<std::uint64_t> changes_{0};
  mutable std::mutex mutex_;
  std::map<std::string, platform::DefaultsValue, std::less<>> values_;
};

/// A bundle of in-memory files under the pretend directory "/bundle".
class MemoryBundle final : public platform::Bundle {
 public:
  void add(std::string fileName, std::string contents);
  std::optional<std::filesystem::path> url(std::string_view name,
                                           std::string_view extension) const override;
  std::optional<std::string> contentsOf(const std::filesystem::path& file) const override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> files_;
};

/// A clock that moves only when told; calendar days are 24-hour spans.
class ManualClock final : public platform::Clock {
 public:
  explicit ManualClock(platform::Date start = platform::Date(std::chrono::hours(24 * 20000)))
      : now_(start) {}
  platform::Date now() const override;
  std::int64_t wholeDaysBetween(platform::Date from, platform::Date to) const override;
  void advance(std::chrono::seconds by);

 private:
  mutable std::mutex mutex_;
  platform::Date now_;
};

}  // namespace lumora::support
