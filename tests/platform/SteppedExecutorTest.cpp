// The hand-stepped executor of the tests, the benchmarks and the sample:
// each task runs at its own due time, so what it posts is timed from then.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "lumora/support/SteppedExecutor.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using support::SteppedExecutor;

TEST(SteppedExecutorTest, EachTaskRunsAtItsOwnDueTime) {
  auto executor = std::make_shared<SteppedExecutor>();
  std::vector<std::pair<char, std::chrono::milliseconds>> ran;
  const auto record = [&](char name) { ran.emplace_back(name, executor->now()); };
  executor->postAfter(10ms, [&] {
    record('a');
    executor->postAfter(5ms, [&] { record('b'); });  // due at 15, within the step
  });
  executor->postAfter(30ms, [&] { record('c'); });
  executor->post([&] { record('n'); });

  EXPECT_EQ(executor->advance(20ms), 3u);
  EXPECT_EQ(ran, (std::vector<std::pair<char, std::chrono::milliseconds>>{
                     {'n', 0ms}, {'a', 10ms}, {'b', 15ms}}));
  EXPECT_EQ(executor->now(), 20ms);
  EXPECT_EQ(executor->waiting(), 1u);

  EXPECT_EQ(executor->runNext(), 30ms);  // the delay it was posted with
  EXPECT_EQ(executor->now(), 30ms);
  EXPECT_EQ(executor->runNext(), std::nullopt);
  EXPECT_EQ(executor->mostWaiting(), 3u);

  executor->post([&] { record('x'); });
  executor->dropPending();
  EXPECT_EQ(executor->runPending(), 0u);
  EXPECT_EQ(ran.size(), 4u);
}

}  // namespace
}  // namespace lumora
