// The dispatcher's and the facade stripes' mutex: exclusion, and waiters
// that went to sleep behind a long holder are all woken.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/SpinThenWaitMutex.h"

namespace lumora {
namespace {

TEST(SpinThenWaitMutexTest, TryLockFailsWhileHeld) {
  SpinThenWaitMutex mutex;
  ASSERT_TRUE(mutex.try_lock());
  bool other = true;
  std::thread([&] { other = mutex.try_lock(); }).join();
  EXPECT_FALSE(other);
  mutex.unlock();
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

// Short sections, with now and then one long enough that the waiters stop
// spinning and sleep: no increment is lost and no sleeper is left behind
// (a lost wake-up hangs the test).
TEST(SpinThenWaitMutexTest, ExcludesAndWakesEverySleeper) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  SpinThenWaitMutex mutex;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::lock_guard lock(mutex);
        ++counter;
        if (i % 2000 == t) std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

// One holder for long: the waiters sleep, and each gets the mutex once it goes.
TEST(SpinThenWaitMutexTest, WaitersBehindALongHolderGetIt) {
  SpinThenWaitMutex mutex;
  mutex.lock();
  int entered = 0;
  std::vector<std::thread> waiters;
  for (int t = 0; t < 4; ++t) {
    waiters.emplace_back([&] {
      const std::lock_guard lock(mutex);
      ++entered;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(entered, 0);
  mutex.unlock();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(entered, 4);
}

}  // namespace
}  // namespace lumora
