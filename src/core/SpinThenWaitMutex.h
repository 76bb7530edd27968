// A mutex for short sections that many threads enter at once.
#pragma once

#include <atomic>

namespace lumora {

/// Spins briefly before it sleeps. `std::mutex` puts a thread that finds it
/// held to sleep at once; for a section a few hundred nanoseconds long the
/// sleep and the wake-up cost many times the section, so threads entering it
/// together ran slower than one thread alone. A thread that finds this mutex
/// held first watches it for about a microsecond, then sleeps on it (the
/// state word's wait), so a holder kept long costs its waiters no processor.
/// Meets the standard's Lockable requirements.
class SpinThenWaitMutex {
 public:
  SpinThenWaitMutex() = default;
  SpinThenWaitMutex(const SpinThenWaitMutex&) = delete;
  SpinThenWaitMutex& operator=(const SpinThenWaitMutex&) = delete;

  void lock() noexcept {
    int expected = kFree;
    if (state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
      return;
    }
    lockContended();
  }

  /// Reads the state before it tries to change it: threads polling a held
  /// mutex then only share its line, instead of taking it from the holder.
  bool try_lock() noexcept {
    int expected = kFree;
    if (state_.load(std::memory_order_relaxed) != kFree) return false;
    return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }

  /// A pause for a thread spinning on a memory location.
  static void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  void unlock() noexcept {
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) {
      state_.notify_one();
    }
  }

 private:
  static constexpr int kFree = 0;
  static constexpr int kHeld = 1;
  static constexpr int kHeldWithSleepers = 2;
  static constexpr int kSpins = 200;

  void lockContended() noexcept {
    for (int spin = 0; spin < kSpins; ++spin) {
      relax();
      if (try_lock()) return;
    }
    // Mark the mutex as having sleepers, then sleep until it is free. A
    // thread that takes it this way leaves the mark, so its unlock wakes the
    // next sleeper, if any.
    while (state_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
      state_.wait(kHeldWithSleepers, std::memory_order_relaxed);
    }
  }

  std::atomic<int> state_{kFree};
};

}  // namespace lumora
