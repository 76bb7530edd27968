#include <gtest/gtest.h>

#include <thread>

#include "core/Log.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

TEST(LogLevelTest, RawValuesDifferFromTheOrderOfSeverity) {
  struct Row {
    LogLevel level;
    int raw;
    std::string_view emoji;
  };
  const Row rows[] = {{LogLevel::verbose, 4, "\U0001F4E2"},
                      {LogLevel::debug, 0, "\u2705"},
                      {LogLevel::info, 1, "\u2139\uFE0F"},
                      {LogLevel::warn, 2, "\u26A0\uFE0F"},
                      {LogLevel::error, 3, "\u274C"}};
  for (const auto& row : rows) {
    EXPECT_EQ(rawValue(row.level), row.raw);
    EXPECT_EQ(fromRawValue<LogLevel>(row.raw), row.level);
    EXPECT_EQ(description(row.level), row.emoji);
  }
  EXPECT_EQ(fromRawValue<LogLevel>(5), std::nullopt);
  EXPECT_EQ(fromRawValue<LogLevel>(-1), std::nullopt);

  EXPECT_TRUE(LogLevel::verbose < LogLevel::debug);
  EXPECT_FALSE(LogLevel::error < LogLevel::verbose);
  EXPECT_TRUE(LogLevel::warn >= LogLevel::info);
  EXPECT_TRUE(LogLevel::info <= LogLevel::info);
}

TEST(LogTest, LinesBelowTheCurrentLevelAreDropped) {
  struct Row {
    LogLevel current;
    std::vector<LogLevel> written;
  };
  const Row rows[] = {
      {LogLevel::info, {LogLevel::info, LogLevel::warn, LogLevel::error}},
      {LogLevel::verbose,
       {LogLevel::verbose, LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}},
      {LogLevel::error, {LogLevel::error}},
  };
  for (const auto& row : rows) {
    test::LogCapture capture(row.current);
    for (auto level : {LogLevel::verbose, LogLevel::debug, LogLevel::info, LogLevel::warn,
                       LogLevel::error}) {
      LUMORA_LOG(level, "Test", "f()", std::string(description(level)));
    }
    std::vector<LogLevel> written;
    for (const auto& line : capture.lines()) written.push_back(line.level);
    EXPECT_EQ(written, row.written);
  }
}

TEST(LogTest, TheMessageIsBuiltOnlyWhenTheLineIsWritten) {
  test::LogCapture capture(LogLevel::info);
  bool built = false;
  LUMORA_LOG(LogLevel::debug, "Test", "f()", (built = true, std::string("x")));
  EXPECT_FALSE(built);
}

TEST(LogTest, DefaultPrinterWritesPrefixEmojiAndMessage) {
  const std::pair<LogLevel, std::string> rows[] = {
      {LogLevel::debug, "Correctly loaded Events Sequence"},
      {LogLevel::info, "hello"},
      {LogLevel::error, ""},
  };
  for (const auto& [level, message] : rows) {
    ::testing::internal::CaptureStdout();
    defaultLogHandler(level, message, "File", "function()", 7);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[Lumora] " + std::string(description(level)) + " - " + message + "\n");
  }
}

TEST(LogTest, LinesFromManyThreadsArriveWhole) {
  setCurrentLogLevel(LogLevel::verbose);
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  const std::string message(200, 'x');
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) log(LogLevel::warn, message, "File", "f()", 1);
    });
  }
  for (auto& t : threads) t.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  setCurrentLogLevel(LogLevel::info);
  const std::string expected = "[Lumora] \u26A0\uFE0F - " + message;
  std::size_t lines = 0;
  for (std::size_t start = 0; start < out.size();) {
    const auto end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(out.substr(start, end - start), expected);
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 8u * 200u);
}

}  // namespace
}  // namespace lumora
