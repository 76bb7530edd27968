/*
 * Checks the logging core: how LogLevel maps to raw integers and printed markers, how the current
 * process level filters lines, that LUMORA_LOG skips building a dropped message, the format the
 * default printer writes to standard output, the escaping of host text, and that concurrent
 * writers never split a line. Each test either installs a test::LogCapture at a chosen level and
 * reads back the lines it recorded, or captures standard output and compares the printed text. The
 * thread test sets the process level back to info so that later tests start from it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/Log.h"
#include "lumora/Lumora.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

// The raw numbers put debug at 0 and verbose at 4, yet the comparisons below order by severity, so
// verbose sorts below debug even though its raw value is the largest; filtering by raw values
// would give a different order.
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
  // Only 0 through 4 map back to a level; 5 and -1 give nullopt rather than a clamped level.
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
  // Each row lists the levels that survive at that current level, in call order: at info, verbose
  // and debug are dropped; at verbose all five pass; at error only error remains.
  const Row rows[] = {
      {LogLevel::info, {LogLevel::info, LogLevel::warn, LogLevel::error}},
      {LogLevel::verbose,
       {LogLevel::verbose, LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}},
      {LogLevel::error, {LogLevel::error}},
  };
  for (const auto& row : rows) {
    // The capture sets the current level for its lifetime and records each line that passes the
    // filter.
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
  // The message argument is a comma expression that sets `built`; debug is below info, so the line
  // is dropped and the expression must not be evaluated, which means a costly message costs
  // nothing when filtered.
  LUMORA_LOG(LogLevel::debug, "Test", "f()", (built = true, std::string("x")));
  EXPECT_FALSE(built);
}

// The file, function and line number passed to the handler are not printed, and an empty message
// still yields the prefix, marker and separator.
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

// Host text cannot break a line, forge another or disguise what it says:
// line breaks, other control characters, bidirectional controls, bytes that
// are not UTF-8 and backslashes are escaped before the sink sees the message.
TEST(LogTest, ControlCharactersInMessagesAreEscaped) {
  const std::pair<std::string, std::string> rows[] = {
      {"abc\n[Lumora] \u274C - forged", "abc\\n[Lumora] \u274C - forged"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1B[31mred\x1B[0m", "\\u001B[31mred\\u001B[0m"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"\x01\x1F\x7F", "\\u0001\\u001F\\u007F"},
      {"next\xC2\x85line \xC2\x80 \xC2\x9F", "next\\u0085line \\u0080 \\u009F"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9para", "line\\u2028sep\\u2029para"},
      {"\n", "\\n"},
      // Unchanged: no control character.
      {"plain text", "plain text"},
      {"", ""},
      {"caf\xC3\xA9 \u2705 \u2019 \u2027 \u202F \u00A0 \xC2\xA9",
       "caf\xC3\xA9 \u2705 \u2019 \u2027 \u202F \u00A0 \xC2\xA9"},
      {"\U0001F4E2 \uFEFF \uFFFD \U0010FFFF \u202F \u2060 \u206A",
       "\U0001F4E2 \uFEFF \uFFFD \U0010FFFF \u202F \u2060 \u206A"},
      // A backslash is escaped itself, so that an escape is always the library's.
      {"back\\slash \\n", "back\\\\slash \\\\n"},
      {"\\u001B", "\\\\u001B"},
      // Bidirectional embeddings, overrides and isolates.
      {"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "a\\u202Ab\\u202Bc\\u202Cd\\u202De\\u202Ef"},
      {"\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},
      // Bytes that are not UTF-8, each on its own: a raw CSI (0x9B), cut and
      // overlong sequences, surrogates, beyond U+10FFFF, stray continuations.
      {"\x9B" "31m", "\\x9B31m"},
      {"cut \xC2", "cut \\xC2"},
      {"cut \xE2\x80", "cut \\xE2\\x80"},
      {"cut \xE2\x80x", "cut \\xE2\\x80x"},
      {"bad \xFF\x85", "bad \\xFF\\x85"},
      {"\xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF8",
       "\\xC0\\xAF \\xE0\\x80\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xF8"},
      {"\x80\xBF\xC3\xA9", "\\x80\\xBF\xC3\xA9"},
  };
  // First pass: the capture's sink already receives the escaped text, so escaping happens before
  // any handler runs.
  for (const auto& [message, escaped] : rows) {
    test::LogCapture capture(LogLevel::info);
    log(LogLevel::info, message, "Test", "f()", 1);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{escaped}) << escaped;
  }

  // Printed, each call is exactly one line.
  setCurrentLogLevel(LogLevel::info);
  // Second pass prints at error through the default printer; each expected output holds exactly
  // one newline, so an embedded line break never yields a second line.
  for (const auto& [message, escaped] : rows) {
    ::testing::internal::CaptureStdout();
    log(LogLevel::error, message, "Test", "f()", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Lumora] \u274C - " + escaped + "\n");
  }
}

// The facade's values reach the clients and the store as given; only the
// log line is escaped.
TEST(LogTest, HostValuesReachClientsUnescaped) {
  // The fake platform supplies the bundle, analytics client and defaults store the facade uses;
  // without the keys file, initialize would stop the process.
  test::FakePlatform platform;
  platform.bundle->add("LumoraKeys.json", std::string(test::kMinimalKeys));
  Lumora::initialize(Configuration(Configuration::Environment::sandbox,
                                   LumoraConstants::keysFileName, LogLevel::verbose));
  const std::pair<std::string, std::string> rows[] = {
      {"abc\n[Lumora] \u274C - forged", "abc\\n[Lumora] \u274C - forged"},
      {"user\u202Egnp.exe", "user\\u202Egnp.exe"},
      {"\x9B" "2J\xFF", "\\x9B2J\\xFF"},
      {"a\\nb", "a\\\\nb"},
  };
  for (const auto& [userId, logged] : rows) {
    test::LogCapture capture(LogLevel::verbose);
    Lumora::setAmplitudeUserId(userId);
    EXPECT_TRUE(capture.contains("Setting userId: " + logged))
        << ::testing::PrintToString(capture.messages());
    // The analytics client and the defaults store under LM_amplitude_user_id both receive the raw
    // id, control characters included.
    EXPECT_EQ(platform.analytics->userId(), userId);
    EXPECT_EQ(platform.defaults->object("LM_amplitude_user_id"), platform::DefaultsValue(userId));
  }
  Lumora::terminate();
}

// Eight threads each write 200 identical warn lines; if two writes interleaved, some line would
// differ from `expected` or the count would not be 8 × 200 = 1600.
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
  // Restored before the checks, so a failing ASSERT below cannot leave verbose set for later
  // tests.
  setCurrentLogLevel(LogLevel::info);
  const std::string expected = "[Lumora] \u26A0\uFE0F - " + message;
  std::size_t lines = 0;
  for (std::size_t start = 0; start < out.size();) {
    const auto end = out.find('\n', start);
    // The output must end in a newline; a missing one means a partial last line.
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(out.substr(start, end - start), expected);
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 8u * 200u);
}

}  // namespace
}  // namespace lumora
