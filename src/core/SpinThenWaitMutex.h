// A mutex for short sections that many threads enter at once.
#pragma once

#include <atomic>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lumora {

/// Spins while the mutex changes hands quickly, sleeps when it does not.
///
/// `std::mutex` puts a thread that finds it held to sleep at once; for a
/// section a few hundred nanoseconds long the sleep and the wake-up cost many
/// times the section, so threads entering it together ran slower than one
/// thread alone. A waiter here watches the mutex instead, as long as each
/// holder keeps it for less than `kSpinsPerHolder` pauses; it sleeps once a
/// holder keeps it longer (a store write that blocks, a preempted thread) and
/// after `kMostSpins` pauses in all, so a waiter's spin is short and bounded
/// whatever the other threads do. Waiters are not served in order: the one
/// that sees the mutex free first takes it, which keeps the section's data
/// on few processors. Meets the standard's Lockable requirements.
class SpinThenWaitMutex {
 public:
  SpinThenWaitMutex() = default;
  SpinThenWaitMutex(const SpinThenWaitMutex&) = delete;
  SpinThenWaitMutex& operator=(const SpinThenWaitMutex&) = delete;

  void lock() noexcept {
    if (!try_lock()) lockContended();
  }

  /// Reads the word before it tries to change it: threads polling a held
  /// mutex then only share its line, instead of taking it from the holder.
  bool try_lock() noexcept {
    return (word_.load(std::memory_order_relaxed) & kHeld) == 0 &&
           (word_.fetch_or(kHeld, std::memory_order_acquire) & kHeld) == 0;
  }

  /// Counts the release as it clears the held bit (the bit is set, so the
  /// addition carries nothing past it).
  void unlock() noexcept {
    if ((word_.fetch_add(kReleased - kHeld, std::memory_order_release) & kSleepers) != 0) {
      // The thread woken takes the mutex with the mark, or marks it again as
      // it goes back to sleep, so no other sleeper is forgotten.
      word_.fetch_and(~kSleepers, std::memory_order_relaxed);
      wakeOne();
    }
  }

 private:
  // The word: whether the mutex is held, whether a thread may sleep on it,
  // and above them a count of the releases, by which a waiter tells a new
  // holder from a long one without having seen the mutex free.
  static constexpr unsigned kHeld = 1;
  static constexpr unsigned kSleepers = 2;
  static constexpr unsigned kReleased = 4;
  // About 2 µs and 17 µs on the x86 processors measured, where a pause takes
  // about 21 ns, and a sleep and its wake-up two system calls of about 1 µs
  // each, besides the sleeper's absence.
  static constexpr int kSpinsPerHolder = 100;
  static constexpr int kMostSpins = 800;

  static void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  void lockContended() noexcept {
    unsigned watched = word_.load(std::memory_order_relaxed);
    int sinceReleased = 0;
    for (int spin = 0; spin < kMostSpins && sinceReleased < kSpinsPerHolder;
         ++spin, ++sinceReleased) {
      relax();
      const unsigned now = word_.load(std::memory_order_relaxed);
      if ((now & kHeld) == 0) {
        if (try_lock()) return;
      } else if ((now ^ watched) >= kReleased) {  // released and taken again meanwhile
        watched = now;
        sinceReleased = 0;
      }
    }
    // Take it with the mark if it is free, else mark it and sleep until the
    // word changes.
    for (;;) {
      const unsigned seen = word_.fetch_or(kHeld | kSleepers, std::memory_order_acquire);
      if ((seen & kHeld) == 0) return;
      waitWhile(seen | kSleepers);
    }
  }

  // The futex calls directly on Linux: the standard wait first spins and
  // yields the processor several times, each yield a system call.
#if defined(__linux__)
  void waitWhile(unsigned value) noexcept {
    syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
  }
  void wakeOne() noexcept { syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }
#else
  void waitWhile(unsigned value) noexcept { word_.wait(value, std::memory_order_relaxed); }
  void wakeOne() noexcept { word_.notify_one(); }
#endif

  // The futex calls read the word as a plain 32-bit integer.
  static_assert(sizeof(std::atomic<unsigned>) == 4 && std::atomic<unsigned>::is_always_lock_free);
  std::atomic<unsigned> word_{0};
};

}  // namespace lumora
