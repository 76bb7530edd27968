// Stopping the library's executors and the stand-ins' answer thread: what
// happens to queued, delayed and running tasks, and destruction on one of
// their own threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <vector>

#include "lumora/platform/linux/SerialQueue.h"
#include "lumora/platform/linux/ThreadPool.h"
#include "platform/local/AnswerThread.h"

namespace lumora::platform {
namespace {

// Runs `action` when the last copy is destroyed: tells when a task is dropped.
std::shared_ptr<void> onDestruction(std::function<void()> action) {
  return std::shared_ptr<void>(nullptr, [action = std::move(action)](void*) { action(); });
}

struct ExecutorCase {
  const char* name;
  std::size_t threads;
  std::function<std::shared_ptr<Executor>()> make;

  friend void PrintTo(const ExecutorCase& c, std::ostream* out) { *out << c.name; }
};

class ExecutorStopTest : public ::testing::TestWithParam<ExecutorCase> {};

TEST_P(ExecutorStopTest, DestructionDropsQueuedTasksThenWaitsForRunningOnes) {
  auto executor = GetParam().make();
  const std::size_t threads = GetParam().threads;

  // Every thread runs a task that ends only once the queued task is dropped.
  std::promise<void> dropped;
  const std::shared_future<void> droppedFuture = dropped.get_future().share();
  std::vector<std::promise<void>> started(threads);
  std::atomic<std::size_t> finished{0};
  for (auto& signal : started) {
    executor->post([&signal, &finished, droppedFuture] {
      signal.set_value();
      droppedFuture.wait();
      ++finished;
    });
  }
  for (auto& signal : started) signal.get_future().wait();

  std::atomic<bool> queuedRan{false};
  executor->post([&queuedRan, guard = onDestruction([&dropped] { dropped.set_value(); })] {
    queuedRan = true;
  });
  executor->postAfter(std::chrono::milliseconds(1), [&queuedRan] { queuedRan = true; });
  executor.reset();

  EXPECT_FALSE(queuedRan.load());
  EXPECT_EQ(finished.load(), threads);
}

TEST_P(ExecutorStopTest, DestructionOnItsOwnThreadLetsThatThreadGo) {
  auto executor = GetParam().make();
  Executor& raw = *executor;
  std::promise<void> destroyed;
  // The task holds the last reference: the executor is destroyed on its thread.
  raw.post([executor = std::move(executor), &destroyed]() mutable {
    executor.reset();
    destroyed.set_value();
  });
  destroyed.get_future().wait();
}

INSTANTIATE_TEST_SUITE_P(
    Executors, ExecutorStopTest,
    ::testing::Values(
        ExecutorCase{"SerialQueue", 1, [] { return std::make_shared<SerialQueue>(); }},
        ExecutorCase{"ThreadPoolOfOne", 1, [] { return std::make_shared<ThreadPool>(1); }},
        ExecutorCase{"ThreadPoolOfThree", 3, [] { return std::make_shared<ThreadPool>(3); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(AnswerThreadTest, DestructionDeliversTheQueuedAnswersFirst) {
  std::vector<int> delivered;
  {
    AnswerThread thread;
    std::promise<void> release;
    thread.post([future = release.get_future().share()] { future.wait(); });
    for (int i = 0; i < 3; ++i) thread.post([&delivered, i] { delivered.push_back(i); });
    release.set_value();
  }
  EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace lumora::platform
