#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "lumora/platform/UserDefaults.h"
#include "support/LogCapture.h"

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;

class SqliteUserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("lumora-defaults-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "nested" / "defaults.sqlite";
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<fs::path> filesAside() const {
    std::vector<fs::path> out;
    for (auto& entry : fs::directory_iterator(file.parent_path())) {
      if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
        out.push_back(entry.path());
      }
    }
    return out;
  }

  fs::path dir;
  fs::path file;
};

TEST_F(SqliteUserDefaultsTest, EveryKindRoundTripsAcrossReopening) {
  const Date date(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  const std::pair<std::string, DefaultsValue> rows[] = {
      {"text", std::string("h\u00E9llo\0x", 8)},
      {"empty", std::string()},
      {"integer", std::int64_t{INT64_MIN}},
      {"boolean", false},
      {"date", date},
      {"bytes", Bytes{0, 1, 255}},
      {"double", 2.5},
  };
  {
    auto defaults = SqliteUserDefaults::open(file);
    EXPECT_EQ(defaults->file(), file);
    for (const auto& [key, value] : rows) defaults->set(key, value);
  }
  auto reopened = SqliteUserDefaults::open(file);
  for (const auto& [key, value] : rows) EXPECT_EQ(reopened->object(key), value) << key;

  reopened->set("integer", DefaultsValue(std::string("replaced by text")));
  EXPECT_EQ(reopened->object("integer"), DefaultsValue(std::string("replaced by text")));
  reopened->set("boolean", std::nullopt);
  reopened->removeObject("text");
  EXPECT_EQ(reopened->object("boolean"), std::nullopt);
  EXPECT_EQ(reopened->object("text"), std::nullopt);
  EXPECT_EQ(reopened->object("never written"), std::nullopt);
}

TEST_F(SqliteUserDefaultsTest, AWriteSurvivesAProcessKilledRightAfterIt) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto defaults = SqliteUserDefaults::open(file);
    defaults->set("LM_app_opened_count", DefaultsValue(std::int64_t{42}));
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SqliteUserDefaults::open(file)->object("LM_app_opened_count"),
            DefaultsValue(std::int64_t{42}));
}

TEST_F(SqliteUserDefaultsTest, TwoStoresOnOneFileSeeEachOthersWrites) {
  auto a = SqliteUserDefaults::open(file);
  auto b = SqliteUserDefaults::open(file);
  a->set("k", DefaultsValue(true));
  EXPECT_EQ(b->object("k"), DefaultsValue(true));
}

TEST_F(SqliteUserDefaultsTest, ACorruptFileIsKeptAsideAndAFreshStoreServes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(8192, '\x5A');
  test::LogCapture capture(LogLevel::info);

  auto defaults = SqliteUserDefaults::open(file);
  EXPECT_EQ(defaults->object("anything"), std::nullopt);
  defaults->set("k", DefaultsValue(std::int64_t{1}));
  EXPECT_EQ(SqliteUserDefaults::open(file)->object("k"), DefaultsValue(std::int64_t{1}));

  const auto aside = filesAside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(fs::file_size(aside[0]), 8192u);
  ASSERT_FALSE(capture.lines().empty());
  EXPECT_EQ(capture.lines()[0].level, LogLevel::error);
}

TEST_F(SqliteUserDefaultsTest, AnUncreatableFileFallsBackToMemory) {
  fs::create_directories(file);  // a directory where the database should be
  test::LogCapture capture(LogLevel::info);
  auto defaults = SqliteUserDefaults::open(file);
  EXPECT_TRUE(defaults->file().empty());
  defaults->set("k", DefaultsValue(std::string("v")));
  EXPECT_EQ(defaults->object("k"), DefaultsValue(std::string("v")));
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(capture.lines().size(), 2u);
}

TEST_F(SqliteUserDefaultsTest, ConcurrentWritersAndReaders) {
  auto defaults = SqliteUserDefaults::open(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::int64_t i = 0; i < 200; ++i) {
        const std::string key = "k" + std::to_string(t);
        defaults->set(key, DefaultsValue(i));
        EXPECT_EQ(defaults->object(key), DefaultsValue(i));
      }
    });
  }
  for (auto& t : threads) t.join();
}

TEST(SqliteUserDefaultsPathTest, DefaultPathFollowsXdgRules) {
  const auto path = SqliteUserDefaults::defaultPath();
  EXPECT_EQ(path.filename(), "LumoraUserDefaults.sqlite");
  EXPECT_EQ(path.parent_path().parent_path(), fs::path(std::getenv("XDG_DATA_HOME")));
}

}  // namespace
}  // namespace lumora::platform
