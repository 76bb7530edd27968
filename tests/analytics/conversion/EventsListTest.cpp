/*
 * Tests EventsList, which finds two JSON event-list files through
 * ConversionValueManager::eventsListFileUrls, loads the member names of each JSON object, and
 * answers containsEvent for event tokens. Each test puts files in a fake bundle, builds the list,
 * calls load, then checks the captured log lines, containsEvent and isListEmpty. The tokens are
 * the union of both files, matched by exact bytes up to canonical equivalence. A bad or oversized
 * file adds nothing, while the other file still counts. Copies share the loaded tokens.
 * decodeEventsList, the decoder underneath, is checked directly at the end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "lumora/Event.h"

#include "analytics/conversion/ConversionValueManager.h"
#include "analytics/conversion/EventsList.h"
#include "analytics/conversion/RuleFile.h"
#include "support/DiskBundle.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

// For app code "MyApp" this is the first file looked up and kWithProperties the second; the log
// order in FileNamesComeFromTheLowerCasedAppCode shows that order.
constexpr std::string_view kIncluded = "myapp-ios_events_included.json";
constexpr std::string_view kWithProperties = "myapp-ios_events_with_event_properties_included.json";

class EventsListTest : public ::testing::Test {
 protected:
  EventsList loadedList() { return loadedList(platform.bundle); }
  // Static so that a bundle other than the fake one can be passed, as the size-limit test does
  // with a CountingBundle.
  static EventsList loadedList(const std::shared_ptr<platform::Bundle>& bundle) {
    auto list = EventsList::implementation(
        bundle, ConversionValueManager::eventsListFileUrls(*bundle, "MyApp"));
    // Tokens only appear after load; the list built by implementation holds none until then.
    list.load();
    return list;
  }

  test::FakePlatform platform;
};

TEST_F(EventsListTest, NoFileLogsTwoNilLinesAndListsNothing) {
  test::LogCapture capture;
  const auto list = loadedList();
  // Each missing file is logged as "nil", so with no files there are two identical info lines, one
  // per name.
  const std::vector<test::LogLine> expected(
      2, {LogLevel::info, "Loading events file: nil", "EventsList", "implementation(fileUrls:)"});
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_TRUE(list.isListEmpty());
  EXPECT_FALSE(list.containsEvent("page_view__home"));
  EXPECT_FALSE(list.containsEvent(""));
}

TEST_F(EventsListTest, FileNamesComeFromTheLowerCasedAppCode) {
  // Stored with the app code's capitals, so it is not found: the lookup uses the lower-cased code,
  // and the first log line reads "nil".
  platform.bundle->add("MyApp-ios_events_included.json", R"({"wrong_case": true})");
  platform.bundle->add(std::string(kWithProperties), R"({"level_up__level_2": true})");
  test::LogCapture capture;
  const auto list = loadedList();
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{
                "Loading events file: nil",
                "Loading events file: "
                "Optional(\"myapp-ios_events_with_event_properties_included.json\")"}));
  EXPECT_FALSE(list.containsEvent("wrong_case"));
  EXPECT_TRUE(list.containsEvent("level_up__level_2"));
}

TEST_F(EventsListTest, EveryMemberNameIsListedWhateverItsBoolean) {
  // ac_click__buy is false and still listed; only the member name counts, and "off" shows that
  // names from the second file join the first's.
  platform.bundle->add(std::string(kIncluded),
                       R"({"page_view__home": true, "payment_finish__7": true, "ac_click__buy": false})");
  platform.bundle->add(std::string(kWithProperties), R"({"off": false, "page_view__home": true})");
  const auto list = loadedList();
  EXPECT_FALSE(list.isListEmpty());
  for (const auto* token : {"page_view__home", "payment_finish__7", "ac_click__buy", "off"}) {
    EXPECT_TRUE(list.containsEvent(token)) << token;
  }
}

TEST_F(EventsListTest, MatchingIsExact) {
  // The JSON escape decodes to the same UTF-8 bytes as the literal at 213; the loop then rejects
  // other case, a trailing blank and a prefix.
  platform.bundle->add(std::string(kIncluded), R"({"page_view__home": true, "caf\u00e9": true})");
  const auto list = loadedList();
  EXPECT_TRUE(list.containsEvent("page_view__home"));
  EXPECT_TRUE(list.containsEvent("caf\xC3\xA9"));
  for (const auto* token : {"Page_View__home", "page_view__home ", "page_view", "Caf\xC3\xA9"}) {
    EXPECT_FALSE(list.containsEvent(token)) << token;
  }
}

// Each bad file contributes nothing; the good file beside it still does.
TEST_F(EventsListTest, ABadFileContributesNothing) {
  // One byte-order mark is accepted by decodeEventsList, but two, or one after a blank, make the
  // file bad. For a repeated name the last value decides, so a final 1 spoils the file. The
  // oversized case pads with kMaxRuleFileBytes blanks, which puts it past the limit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"number value", R"({"bad_token": true, "other": 1})"},
      {"text value", R"({"bad_token": true, "other": "true"})"},
      {"null value", R"({"bad_token": null})"},
      {"top-level array", R"(["bad_token"])"},
      {"array of object", R"([{"bad_token": true}])"},
      {"malformed", R"({"bad_token": true,)"},
      {"trailing garbage", R"({"bad_token": true} x)"},
      {"invalid UTF-8 name", "{\"bad_token\": true, \"a\xFF\": true}"},
      {"last of a repeated name not a Boolean", R"({"bad_token": true, "bad_token": 1})"},
      {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF{\"bad_token\": true}"},
      {"byte-order mark after a blank", " \xEF\xBB\xBF{\"bad_token\": true}"},
      {"empty file", ""},
      {"oversized", "{\"bad_token\": true, \"pad\": true" +
                        std::string(kMaxRuleFileBytes, ' ') + "}"},
  };
  // The good file is added once and kept for every case, so each load must take it even when the
  // first file fails.
  platform.bundle->add(std::string(kWithProperties), R"({"good_token": true})");
  for (const auto& [label, contents] : cases) {
    platform.bundle->add(std::string(kIncluded), contents);
    const auto list = loadedList();
    EXPECT_FALSE(list.containsEvent("bad_token")) << label;
    EXPECT_TRUE(list.containsEvent("good_token")) << label;
  }
}

// Names match by canonical equivalence, whichever form the file and the token use.
TEST_F(EventsListTest, NamesMatchTokensInAnotherNormalizationForm) {
  // The three pairings cover file and token in different forms, and both decomposed; composed
  // against composed is the plain exact match.
  const std::string composed = "caf\xC3\xA9_open";  // U+00E9
  const std::string decomposed = "cafe\xCC\x81_open";  // e, U+0301
  for (const auto& [written, asked] : {std::pair{composed, decomposed}, {decomposed, composed},
                                       {decomposed, decomposed}}) {
    platform.bundle->add(std::string(kIncluded), "{\"" + written + "\": true}");
    const auto list = loadedList();
    EXPECT_TRUE(list.containsEvent(asked)) << written << " / " << asked;
    // The name "café" alone is not listed: matching is on the whole name, so "café_open" does not
    // cover it.
    EXPECT_FALSE(list.containsEvent("caf\xC3\xA9")) << written;
  }
  // The token of an event named in decomposed form, lower-cased, is listed by
  // a file that writes its name composed.
  platform.bundle->add(std::string(kIncluded), "{\"caf\xC3\xA9_open\": true}");
  // description lower-cases the event name, keeping the decomposed accent, and that token must
  // still match the composed name in the file.
  EXPECT_TRUE(loadedList().containsEvent(Event("Cafe\xCC\x81_Open", std::nullopt).description()));
}

// A file over the size limit is logged as it is named, like any file, and
// contributes nothing; a file on disk that is plainly too large is not read.
TEST_F(EventsListTest, AFileOverTheSizeLimitIsLoggedAndNotRead) {
  const test::TempDirectory directory;
  const auto sparse = directory.path() / std::string(kIncluded);
  { std::ofstream(sparse) << R"({"bad_token": true, "pad": true})"; }
  std::filesystem::resize_file(sparse, kMaxRuleFileBytes + 1);
  { std::ofstream(directory.path() / std::string(kWithProperties)) << R"({"good_token": true})"; }
  auto bundle = std::make_shared<test::CountingBundle>(directory.path());

  test::LogCapture capture;
  const auto list = loadedList(bundle);
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{
                "Loading events file: Optional(\"" + std::string(kIncluded) + "\")",
                "Loading events file: Optional(\"" + std::string(kWithProperties) + "\")"}));
  EXPECT_FALSE(list.containsEvent("bad_token"));
  EXPECT_TRUE(list.containsEvent("good_token"));
  // Only the good file is read: the size is checked before reading, yet both names are still
  // logged.
  EXPECT_EQ(bundle->reads(), 1u);
}

TEST_F(EventsListTest, SameTokenInBothFilesIsListed) {
  platform.bundle->add(std::string(kIncluded), R"({"page_view__home": true})");
  platform.bundle->add(std::string(kWithProperties), R"({"page_view__home": false})");
  EXPECT_TRUE(loadedList().containsEvent("page_view__home"));
}

// The copy is made before load and still sees "first", so copies share the loaded tokens. A load
// through the const copy also updates list. A failed load ("not json") leaves both empty rather
// than keeping the old tokens.
TEST_F(EventsListTest, ALaterLoadReplacesTheTokensAndCopiesShareThem) {
  platform.bundle->add(std::string(kIncluded), R"({"first": true})");
  auto list = EventsList::implementation(
      platform.bundle, ConversionValueManager::eventsListFileUrls(*platform.bundle, "MyApp"));
  const EventsList copy = list;
  list.load();
  EXPECT_TRUE(copy.containsEvent("first"));

  platform.bundle->add(std::string(kIncluded), R"({"second": true})");
  copy.load();
  EXPECT_FALSE(list.containsEvent("first"));
  EXPECT_TRUE(list.containsEvent("second"));

  platform.bundle->add(std::string(kIncluded), "not json");
  list.load();
  EXPECT_TRUE(copy.isListEmpty());
}

// Files as real exports write them: the platform's decoder reads all of these.
TEST(EventsListDecoding, ReadsFilesAsExportsWriteThem) {
  // A repeated name is listed once, at its first place, and its later value decides; an earlier
  // number too large for 64 bits does not spoil the file. Names come out in NFC, so canonically
  // equal names merge into one token, and Hangul jamo compose into a syllable.
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> cases = {
      {"byte-order mark", "\xEF\xBB\xBF{\"a\": true}", {"a"}},
      {"repeated name, later Boolean", R"({"a": 1, "b": false, "a": true})", {"a", "b"}},
      {"repeated name, later wins", R"({"a": true, "a": false})", {"a"}},
      {"repeated name, earlier beyond 64 bits",
       R"({"a": 123456789012345678901234567890, "a": true})", {"a"}},
      {"decomposed name taken in NFC", "{\"cafe\u0301\": true}", {"caf\xC3\xA9"}},
      {"canonically equal names are one", "{\"caf\u00e9\": true, \"cafe\u0301\": false}",
       {"caf\xC3\xA9"}},
      {"Hangul jamo composed", "{\"\u1100\u1161\u11A8\": true}", {"\xEA\xB0\x81"}},
  };
  for (const auto& [label, json, expected] : cases) {
    EXPECT_EQ(decodeEventsList(json), expected) << label;
  }
}

TEST(EventsListDecoding, KeepsMemberNamesAsWritten) {
  // Case, a "|" and the empty name all survive decoding; "{}" gives an empty vector, not a
  // failure.
  const auto tokens = decodeEventsList(R"({"Page_View__Home": true, "a|b": false, "": true})");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(*tokens, (std::vector<std::string>{"Page_View__Home", "a|b", ""}));
  EXPECT_EQ(decodeEventsList("{}"), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumora
