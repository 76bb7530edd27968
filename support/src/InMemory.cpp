#include "lumora/support/InMemory.h"

namespace lumora::support {

std::optional<platform::DefaultsValue> MemoryUserDefaults::object(std::string_view key) {
  const std::lock_guard lock(mutex_);
  // Returns a copy of the stored value, or none for an absent key; the string_view lookup needs no
  // temporary string because the map compares with std::less<>.
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  return std::nullopt;
}

// A present value inserts or replaces; none erases the key, and erasing an absent key changes
// nothing yet is still counted below.
void MemoryUserDefaults::set(std::string_view key,
                             const std::optional<platform::DefaultsValue>& value) {
  const std::lock_guard lock(mutex_);
  if (value) {
    values_.insert_or_assign(std::string(key), *value);
  } else if (auto it = values_.find(key); it != values_.end()) {
    values_.erase(it);
  }
  // Counted after the change, under the lock: a reader that saw the count
  // unchanged around its read read the value stored now.
  changes_.fetch_add(1, std::memory_order_release);
}

// When the store does not count changes it answers none, so a caller cannot mistake a constant for
// an unchanged store; the acquire load pairs with the release increment in set.
std::optional<std::uint64_t> MemoryUserDefaults::changeCount() const noexcept {
  if (!countsChanges_) return std::nullopt;
  return changes_.load(std::memory_order_acquire);
}

// Goes through set, so a removal is counted like any other write.
void MemoryUserDefaults::removeObject(std::string_view key) { set(key, std::nullopt); }

std::map<std::string, platform::DefaultsValue, std::less<>> MemoryUserDefaults::snapshot() const {
  const std::lock_guard lock(mutex_);
  // Copied under the lock, so the caller holds a consistent view that later writes do not touch.
  return values_;
}

void MemoryBundle::add(std::string fileName, std::string contents) {
  const std::lock_guard lock(mutex_);
  files_.insert_or_assign(std::move(fileName), std::move(contents));
}

std::optional<std::filesystem::path> MemoryBundle::url(std::string_view name,
                                                       std::string_view extension) const {
  // For ("LumoraKeys", "json") the name is "LumoraKeys.json" and the path
  // "/bundle/LumoraKeys.json"; none when no such file was added.
  const std::string fileName = std::string(name) + "." + std::string(extension);
  const std::lock_guard lock(mutex_);
  if (!files_.contains(fileName)) return std::nullopt;
  return std::filesystem::path("/bundle") / fileName;
}

std::optional<std::string> MemoryBundle::contentsOf(const std::filesystem::path& file) const {
  const std::lock_guard lock(mutex_);
  // Only paths whose parent is exactly "/bundle" resolve, matching what url hands out; nested or
  // relative paths give none.
  if (file.parent_path() != "/bundle") return std::nullopt;
  if (auto it = files_.find(file.filename().string()); it != files_.end()) return it->second;
  return std::nullopt;
}

platform::Date ManualClock::now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t ManualClock::wholeDaysBetween(platform::Date from, platform::Date to) const {
  // Whole hours divided by 24 truncate toward zero: 47 hours gives 1, and minus 47 hours gives -1.
  return std::chrono::duration_cast<std::chrono::hours>(to - from).count() / 24;
}

void ManualClock::advance(std::chrono::seconds by) {
  const std::lock_guard lock(mutex_);
  now_ += by;
}

}  // namespace lumora::support
