/*
 * Tests the Linux implementations of the platform pieces: the directory bundle, locale region
 * parsing, environment overrides, whole-day counting, the clock, UUIDs, the serial queue, the
 * thread pool and the install and reset of `Platform`. Most tests build one piece directly and
 * check it on its own. The last test goes through `Platform`'s process-wide setters, so it ends
 * with `resetToDefaults` to leave the defaults in place for the tests after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>

#include "lumora/platform/Platform.h"
#include "lumora/platform/linux/DirectoryBundle.h"
#include "lumora/platform/linux/ProcessEnvironment.h"
#include "lumora/platform/linux/RandomUuidGenerator.h"
#include "lumora/platform/linux/SerialQueue.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"
#include "lumora/platform/linux/SystemClock.h"
#include "lumora/platform/linux/SystemLocale.h"
#include "lumora/platform/linux/ThreadPool.h"
#include "support/Fakes.h"

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryBundleTest, FindsOnlyRegularFilesDirectlyInside) {
  // The process id in the name keeps test processes that run at the same time apart, and
  // `remove_all` clears what an earlier run left behind.
  const fs::path root = fs::temp_directory_path() / ("lumora-bundle-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // "sub.json" is a directory, so the name "sub" matches but must still be refused because it is
  // not a regular file.
  fs::create_directories(root / "bundle" / "sub.json");
  fs::create_directories(root / "bundle" / "nested");
  std::ofstream(root / "bundle" / "LumoraKeys.json") << "{}";
  std::ofstream(root / "bundle" / "nested" / "inner.json") << "{}";
  // This file lies outside the bundle, so "../secret" checks that a lookup cannot climb out of it.
  std::ofstream(root / "secret.json") << "{}";
  DirectoryBundle bundle(root / "bundle");

  EXPECT_EQ(bundle.url("LumoraKeys", "json"), root / "bundle" / "LumoraKeys.json");
  EXPECT_EQ(bundle.contentsOf(root / "bundle" / "LumoraKeys.json"), "{}");
  // Each name must give nullopt: parent escapes, either path separator, a single dot pair, an
  // embedded NUL, a directory, an absent file and the empty name. The NUL entry passes its length
  // 11 explicitly so the string is not cut at the NUL.
  const std::string_view missing[] = {"../secret", "nested/inner", "nested\\inner", "..",
                                      std::string_view("Lumora\0Keys", 11), "sub", "absent", ""};
  for (auto name : missing) EXPECT_EQ(bundle.url(name, "json"), std::nullopt) << name;
  // The extension is checked as well, because "json/.." would otherwise lead out of the file name.
  EXPECT_EQ(bundle.url("LumoraKeys", "json/.."), std::nullopt);
  EXPECT_EQ(bundle.contentsOf(root / "bundle" / "absent.json"), std::nullopt);
  fs::remove_all(root);
}

// From the rows, the region is the part after the underscore, up to a dot or '@', and upper-cased:
// "en_us" gives "US" and "es_419" keeps its digits. Names with no underscore, and "x_../", give
// nullopt.
TEST(SystemLocaleTest, RegionFromLocaleNames) {
  const std::pair<std::string_view, std::optional<std::string>> rows[] = {
      {"de_AT.UTF-8", "AT"}, {"en_us", "US"},  {"sr_RS@latin", "RS"}, {"es_419", "419"},
      {"C", std::nullopt},   {"POSIX", std::nullopt}, {"de", std::nullopt},
      {"", std::nullopt},    {"C.UTF-8", std::nullopt}, {"x_../", std::nullopt},
  };
  for (const auto& [name, region] : rows) EXPECT_EQ(SystemLocale::regionCodeOf(name), region) << name;
}

TEST(ProcessEnvironmentTest, OverridesLayerOverTheRealEnvironment) {
  ::setenv("LUMORA_TEST_VARIABLE", "real", 1);
  ProcessEnvironment environment;
  EXPECT_EQ(environment.value("LUMORA_TEST_VARIABLE"), "real");
  // A nullopt override hides a variable that is set in the real environment.
  environment.setOverride("LUMORA_TEST_VARIABLE", std::nullopt);
  EXPECT_EQ(environment.value("LUMORA_TEST_VARIABLE"), std::nullopt);
  // An empty-string override reads back as empty, yet getenv still finds nothing, so overrides
  // never reach the process environment.
  environment.setOverride("XCTestConfigurationFilePath", "");
  EXPECT_EQ(environment.value("XCTestConfigurationFilePath"), "");
  EXPECT_EQ(std::getenv("XCTestConfigurationFilePath"), nullptr);
}

// TZ is set and tzset called so that local-calendar arithmetic uses a zone with a daylight-saving
// change; both are undone at the end.
TEST(CalendarTest, OnlyCompleteDaysCount) {
  ::setenv("TZ", "Europe/Vienna", 1);
  ::tzset();
  using std::chrono::hours;
  using std::chrono::minutes;
  // 2026-03-28 12:00 local (UTC+1); daylight saving starts the next night.
  const Date start = Date(std::chrono::seconds(1'774'695'600));
  // The day of the change has 23 hours: 23 hours later is the same wall-clock time.
  const std::pair<Date, std::int64_t> rows[] = {
      {start, 0},
      {start + hours(22) + minutes(59), 0},
      {start + hours(23), 1},
      {start + hours(47), 2},
      {start + hours(24 * 5), 5},
      {start - hours(23), 0},
      {start - hours(24), -1},
  };
  // From the rows, 22 h 59 min forward is still 0 days and 23 h is 1, because the day of the
  // change is 23 hours long. Backward, 23 h gives 0 and a full 24 h gives -1.
  for (const auto& [to, days] : rows) {
    EXPECT_EQ(localCalendarWholeDays(start, to), days)
        << std::chrono::duration_cast<minutes>(to - start).count() << " minutes";
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST(SystemClockTest, AdvanceMovesNow) {
  SystemClock clock;
  const Date before = clock.now();
  // `advance` shifts what `now` returns. The check is GE because real time also passes between the
  // two reads.
  clock.advance(std::chrono::hours(24 * 3));
  EXPECT_GE(clock.now() - before, std::chrono::hours(24 * 3));
  EXPECT_EQ(clock.wholeDaysBetween(before, clock.now()), 3);
}

TEST(UuidTest, RandomUuidsAreUpperCaseAndDistinct) {
  RandomUuidGenerator uuids;
  const std::string a = uuids.uuidString();
  EXPECT_EQ(a.size(), 36u);
  // Upper case means none of the lower-case hex letters appear.
  EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos);
  // Index 14 is the version digit in the standard UUID text form; '4' marks a random UUID.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(a, uuids.uuidString());
}

TEST(ExecutorTest, SerialQueueRunsInOrderAndDelayedWorkLater) {
  SerialQueue queue;
  std::vector<int> order;
  std::promise<void> done;
  // The delayed task is posted first but must run last. Its promise lets the test wait for it
  // before reading `order`.
  queue.postAfter(std::chrono::milliseconds(30), [&] {
    order.push_back(3);
    done.set_value();
  });
  queue.post([&] { order.push_back(1); });
  queue.post([&] { order.push_back(2); });
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ExecutorTest, ThreadPoolRunsEveryTask) {
  std::atomic<int> ran{0};
  {
    // The inner scope destroys the pool before the count is read.
    ThreadPool pool(3);
    std::vector<std::promise<void>> promises(50);
    for (auto& p : promises) pool.post([&ran, &p] { ++ran; p.set_value(); });
    std::promise<void> delayed;
    pool.postAfter(std::chrono::milliseconds(5), [&] { delayed.set_value(); });
    // Waiting on every promise makes sure all 50 tasks ran before the pool goes away.
    for (auto& p : promises) p.get_future().wait();
    delayed.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST(PlatformTest, InstalledPiecesServeAndNullRestoresTheDefault) {
  auto bundle = std::make_shared<test::MemoryBundle>();
  Platform::setMainBundle(bundle);
  EXPECT_EQ(Platform::mainBundle(), bundle);
  // Passing null restores the default piece, a `DirectoryBundle`; the default user defaults is a
  // `SqliteUserDefaults`.
  Platform::setMainBundle(nullptr);
  EXPECT_NE(dynamic_cast<DirectoryBundle*>(Platform::mainBundle().get()), nullptr);
  EXPECT_NE(dynamic_cast<SqliteUserDefaults*>(Platform::standardUserDefaults().get()), nullptr);
  Platform::resetToDefaults();
}

}  // namespace
}  // namespace lumora::platform
