// A shared cell holding an immutable value that a writer replaces whole.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace lumora {

/// Readers take the current value and keep it alive while they use it; a
/// writer publishes a complete new value. Readers never see a value being
/// built, and a value is never changed once published.
template <class T>
class SharedSnapshot {
 public:
  explicit SharedSnapshot(std::shared_ptr<const T> initial) : value_(std::move(initial)) {}

  std::shared_ptr<const T> load() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }

  /// The previous value is released after the lock, when no reader holds it.
  void store(std::shared_ptr<const T> value) {
    {
      const std::lock_guard lock(mutex_);
      value_.swap(value);
    }
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

}  // namespace lumora
