// A rule file that fails to load is reported by name, with the reason, in an
// error line after the start-up's own lines; an events list with such a file
// is not reported as loaded. The example bundles hold every file their rules
// are looked up in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analytics/conversion/ConversionValueManager.h"
#include "analytics/conversion/EventsList.h"
#include "analytics/conversion/EventsSequence.h"
#include "analytics/conversion/RuleFile.h"
#include "core/KeysDecoder.h"
#include "lumora/platform/linux/DirectoryBundle.h"
#include "support/DiskBundle.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

// The events-list name uses the lower-case app code, while the sequence name keeps "MyApp" and a
// lower-case region. Both must match what the manager looks up for app code "MyApp" and region
// "US".
constexpr std::string_view kListFile = "myapp-ios_events_included.json";
constexpr std::string_view kSequenceFile = "MyApp-ios_cv_sequences_us_sess_1.json";
// These are the exact log messages that the checks below compare against.
constexpr std::string_view kListLoaded = "Correctly loaded Events List";
constexpr std::string_view kSequenceLoaded = "Correctly loaded Events Sequence";
constexpr std::string_view kSequenceFailed = "Failed to load Events Sequence";

// This builds the manager's error text for the list file, for example "Could not load the events
// list file myapp-ios_events_included.json: it is not in the bundle" with the reason appended
// after the colon.
std::string listError(std::string_view reason) {
  return "Could not load the events list file " + std::string(kListFile) + ": " +
         std::string(reason);
}
std::string sequenceError(std::string_view reason) {
  return "Could not load the sequence file " + std::string(kSequenceFile) + ": " +
         std::string(reason);
}

// The start-up's lines about the rule files, from the events list's
// "Loading events file" lines on, at the level and from the function given.
std::vector<test::LogLine> ruleFileLines(const test::LogCapture& capture) {
  // Lines are kept in captured order, so the comparison checks both the content and the order of
  // the rule-file lines.
  std::vector<test::LogLine> lines;
  for (auto& line : capture.lines()) {
    if (line.file == "EventsList" || line.function == "loadEvents()" ||
        line.function == "loadEventsSequence()") {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(RuleFileErrorsTest, ABrokenFileIsNamedWithItsReason) {
  constexpr std::string_view kGoodList = R"({"a": true})";
  constexpr std::string_view kGoodSequence = R"([{"a": {"cv": 1}}])";
  // A file left as `std::nullopt` is never added to the bundle. A reason left as `std::nullopt`
  // means that file must load and log its success line.
  struct Case {
    std::string label;
    std::optional<std::string> list;      // none: no such file
    std::optional<std::string> sequence;  // none: no such file
    std::optional<std::string> listReason;
    std::optional<std::string> sequenceReason;
  };
  // Positions are 1-based. In "truncated list" the third line, `  "b": true`, is 11 characters
  // long, so the end of the file is at column 12. In "columns count characters", é counts as one
  // column, which puts the second comma at column 15 rather than byte 16. In the duplicate-key
  // case, the bad entry of "c" is replaced by its later valid one, so the empty object of "d" is
  // the first fault, ahead of the string "cv" of "a".
  const std::vector<Case> cases = {
      {"truncated list", "{\n  \"a\": true,\n  \"b\": true", std::string(kGoodSequence),
       "not valid JSON: expected ',' or '}', found the end of the file at line 3, column 12",
       std::nullopt},
      {"columns count characters", "{\"caf\xC3\xA9\": true,, \"b\": true}",
       std::string(kGoodSequence),
       "not valid JSON: expected a member name in double quotes, found ',' at line 1, column 15",
       std::nullopt},
      {"bytes that are not UTF-8", "{\"a\xFF\": true}", std::string(kGoodSequence),
       "not valid JSON: invalid text in a string: the byte 0xFF (not UTF-8) at line 1, column 4",
       std::nullopt},
      {"empty list", "", std::string(kGoodSequence),
       "not valid JSON: expected a value, found the end of the file at line 1, column 1",
       std::nullopt},
      {"list value not a Boolean", R"({"a": true, "b|c": 1})", std::string(kGoodSequence),
       R"(["b|c"]: expected true or false, found a number)", std::nullopt},
      {"list not an object", R"(["a"])", std::string(kGoodSequence),
       "expected an object of event names to true or false, found an array", std::nullopt},
      {"missing sequence file", std::string(kGoodList), std::nullopt, std::nullopt,
       "it is not in the bundle"},
      {"sequence syntax error", std::string(kGoodList), R"([{"a": {"cv": 1}})", std::nullopt,
       "not valid JSON: expected ',' or ']', found the end of the file at line 1, column 18"},
      {"sequence not an array", std::string(kGoodList), R"({"a": {"cv": 1}})", std::nullopt,
       "expected an array whose first element is an object of sequence keys, found an object"},
      {"empty sequence array", std::string(kGoodList), "[]", std::nullopt,
       "expected an array whose first element is an object of sequence keys, found an empty "
       "array"},
      {"first element not an object", std::string(kGoodList), "[3]", std::nullopt,
       "[0]: expected an object of sequence keys, found a number"},
      {"entry not an object", std::string(kGoodList), R"([{"a|b": 2}])", std::nullopt,
       R"([0]["a|b"]: expected an object with a whole-number "cv", found a number)"},
      {"the first fault in file order of a key's last entry", std::string(kGoodList),
       R"([{"b": {"cv": 1}, "c": {"value": 3}, "d": {}, "c": {"cv": 2}, "a": {"cv": "x"}}])",
       std::nullopt, R"([0]["d"]: "cv" is missing)"},
      {"fractional cv", std::string(kGoodList), R"([{"a": {"cv": 1.5}}])", std::nullopt,
       R"([0]["a"].cv: expected a whole number of 64 bits, found a fraction or a number beyond )"
       "64 bits"},
      {"cv a string", std::string(kGoodList), R"([{"a": {"cv": "3"}}])", std::nullopt,
       R"([0]["a"].cv: expected a whole number of 64 bits, found a string)"},
      {"both broken", "{", "[",
       "not valid JSON: expected a member name in double quotes, found the end of the file at "
       "line 1, column 2",
       "not valid JSON: expected a value, found the end of the file at line 1, column 2"},
  };
  // The keys are decoded once and shared by every case. Only the bundle and the log capture are
  // made fresh for each case.
  const auto keys = decodeLumoraKeys(R"({"app_code": "MyApp", "adjust": "a", "amplitude": "b"})");
  for (const auto& c : cases) {
    test::FakePlatform platform;
    if (c.list) platform.bundle->add(std::string(kListFile), *c.list);
    if (c.sequence) platform.bundle->add(std::string(kSequenceFile), *c.sequence);
    // The capture is started before the manager is built. The manager logs its rule-file lines
    // while it is being constructed, with no separate load call.
    test::LogCapture capture;
    ConversionValueManager manager(*keys, std::string("US"),
                                   Storage::userDefaults(platform.defaults), platform.bundle,
                                   platform.clock);

    const std::string function = "implementation(fileUrls:)";
    // The events list is given two URLs in this bundle: one for the list file and one that
    // resolves to nil. That is why two "Loading events file" lines always come first.
    std::vector<test::LogLine> expected = {
        {LogLevel::info, "Loading events file: Optional(\"" + std::string(kListFile) + "\")",
         "EventsList", function},
        {LogLevel::info, "Loading events file: nil", "EventsList", function}};
    // A failed list file logs one error line that carries the reason. A failed sequence file logs
    // two lines: the generic failure first, then the line naming the file and the reason.
    if (c.listReason) {
      expected.push_back({LogLevel::error, listError(*c.listReason), "ConversionValueManager",
                          "loadEvents()"});
    } else {
      expected.push_back(
          {LogLevel::debug, std::string(kListLoaded), "ConversionValueManager", "loadEvents()"});
    }
    if (c.sequenceReason) {
      expected.push_back({LogLevel::error, std::string(kSequenceFailed), "ConversionValueManager",
                          "loadEventsSequence()"});
      expected.push_back({LogLevel::error, sequenceError(*c.sequenceReason),
                          "ConversionValueManager", "loadEventsSequence()"});
    } else {
      expected.push_back({LogLevel::debug, std::string(kSequenceLoaded), "ConversionValueManager",
                          "loadEventsSequence()"});
    }
    EXPECT_EQ(ruleFileLines(capture), expected) << c.label;
  }
}

// A bundle whose files are found but cannot be read.
class UnreadableBundle final : public platform::Bundle {
 public:
  // Every name resolves to a path "name.extension", so each file counts as found. The failure can
  // then only come from reading it.
  std::optional<std::filesystem::path> url(std::string_view name,
                                           std::string_view extension) const override {
    return std::filesystem::path(std::string(name) + "." + std::string(extension));
  }
  // Every read fails, which the loaders report as "it could not be read".
  std::optional<std::string> contentsOf(const std::filesystem::path&) const override {
    return std::nullopt;
  }
};

TEST(RuleFileErrorsTest, UnreadableAndOversizedFilesSayWhich) {
  const test::LogCapture capture;
  const auto unreadable = std::make_shared<UnreadableBundle>();
  const RuleFileFailure cannotBeRead{std::string(kListFile), "it could not be read"};
  auto list = EventsList::implementation(
      unreadable, ConversionValueManager::eventsListFileUrls(*unreadable, "MyApp"));
  // There are two failures here, one for each URL the bundle gave. Only the first, the list
  // file's, is checked.
  const auto failures = list.load();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0], cannotBeRead);
  auto sequence = EventsSequence::makeDefault(unreadable, "MyApp", "US", -1);
  const auto failure = sequence->load();
  ASSERT_TRUE(failure);
  // A file that cannot be read carries `FileReaderError::fileEmpty` together with the reason that
  // names the file.
  EXPECT_EQ(failure->error, FileReaderError::fileEmpty);
  EXPECT_EQ(failure->file, (RuleFileFailure{std::string(kSequenceFile), "it could not be read"}));

  const test::TempDirectory directory;
  for (const auto name : {kListFile, kSequenceFile}) {
    { std::ofstream(directory.path() / name) << "{}"; }
    // The file is grown to one byte past `kMaxRuleFileBytes`. The loaders refuse it by its size,
    // and the reason they give names 32 MiB.
    std::filesystem::resize_file(directory.path() / name, kMaxRuleFileBytes + 1);
  }
  const auto onDisk = std::make_shared<platform::DirectoryBundle>(directory.path());
  auto largeList = EventsList::implementation(
      onDisk, ConversionValueManager::eventsListFileUrls(*onDisk, "MyApp"));
  EXPECT_EQ(largeList.load(), (std::vector<RuleFileFailure>{
                                  {std::string(kListFile), "it is larger than 32 MiB"}}));
  const auto largeSequence = EventsSequence::makeDefault(onDisk, "MyApp", "US", -1)->load();
  ASSERT_TRUE(largeSequence);
  EXPECT_EQ(largeSequence->file,
            (RuleFileFailure{std::string(kSequenceFile), "it is larger than 32 MiB"}));
}

#if defined(LUMORA_EXAMPLE_BUNDLE) && defined(LUMORA_FIRST_HOST_BUNDLE)
// Each example bundle holds the sequence file of every tier of its keys file
// for every window, and its events lists load.
TEST(RuleFileErrorsTest, TheExampleBundlesHoldEveryTierAndWindow) {
  const test::LogCapture capture;
  for (const char* directory : {LUMORA_EXAMPLE_BUNDLE, LUMORA_FIRST_HOST_BUNDLE}) {
    const auto bundle = std::make_shared<platform::DirectoryBundle>(directory);
    // The app code in each bundle's keys file decides which list and sequence file names are
    // looked up.
    const auto keys = decodeLumoraKeys(*bundle->contentsOf(*bundle->url("LumoraKeys", "json")));
    ASSERT_TRUE(keys) << directory;
    const std::string& appCode = keys->appCode();
    auto list = EventsList::implementation(
        bundle, ConversionValueManager::eventsListFileUrls(*bundle, appCode));
    EXPECT_TRUE(list.load().empty()) << directory;
    for (const auto* region : {"US", "DE", "BR"}) {
      // Every region and every history value from -1 to 3 must load without a failure. When one
      // fails, its file name and reason are printed.
      for (std::int64_t history = -1; history <= 3; ++history) {
        const auto sequence = EventsSequence::makeDefault(bundle, appCode, region, history);
        ASSERT_TRUE(sequence);
        const auto failure = sequence->load();
        EXPECT_FALSE(failure) << (failure ? failure->file.fileName + ": " + failure->file.reason
                                          : std::string());
      }
    }
  }
}
#endif

}  // namespace
}  // namespace lumora
