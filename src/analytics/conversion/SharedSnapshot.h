// A shared cell holding an immutable value that a writer replaces whole.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lumora {

/// Readers take the current value without a lock or a reference count: a
/// published value is never changed, and it stays alive as long as the cell,
/// so a reader that holds the cell may use it for as long as it likes. A
/// writer publishes a complete new value; values are published once per
/// load of a rule file, so keeping the earlier ones costs little.
template <class T>
class SharedSnapshot {
 public:
  explicit SharedSnapshot(std::shared_ptr<const T> initial) { store(std::move(initial)); }

  /// The current value.
  const T& get() const noexcept { return *current_.load(std::memory_order_acquire); }

  void store(std::shared_ptr<const T> value) {
    const std::lock_guard lock(mutex_);
    current_.store(value.get(), std::memory_order_release);
    published_.push_back(std::move(value));
  }

 private:
  std::mutex mutex_;  // between writers
  std::vector<std::shared_ptr<const T>> published_;
  std::atomic<const T*> current_{nullptr};
};

}  // namespace lumora
