#include <gtest/gtest.h>

#include "analytics/conversion/ConversionValueManager.h"
#include "analytics/conversion/EventsList.h"
#include "analytics/conversion/RuleFile.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

constexpr std::string_view kIncluded = "myapp-ios_events_included.json";
constexpr std::string_view kWithProperties = "myapp-ios_events_with_event_properties_included.json";

class EventsListTest : public ::testing::Test {
 protected:
  EventsList loadedList() {
    auto list = EventsList::implementation(ConversionValueManager::eventsListFileUrls("MyApp"));
    list.load();
    return list;
  }

  test::FakePlatform platform;
};

TEST_F(EventsListTest, NoFileLogsTwoNilLinesAndListsNothing) {
  test::LogCapture capture;
  const auto list = loadedList();
  const std::vector<test::LogLine> expected(
      2, {LogLevel::info, "Loading events file: nil", "EventsList", "implementation(fileUrls:)"});
  EXPECT_EQ(capture.lines(), expected);
  EXPECT_TRUE(list.isListEmpty());
  EXPECT_FALSE(list.containsEvent("page_view__home"));
  EXPECT_FALSE(list.containsEvent(""));
}

TEST_F(EventsListTest, FileNamesComeFromTheLowerCasedAppCode) {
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
  platform.bundle->add(std::string(kIncluded), R"({"page_view__home": true, "caf\u00e9": true})");
  const auto list = loadedList();
  EXPECT_TRUE(list.containsEvent("page_view__home"));
  EXPECT_TRUE(list.containsEvent("caf\xC3\xA9"));
  for (const auto* token : {"Page_View__home", "page_view__home ", "page_view", "cafe\xCC\x81"}) {
    EXPECT_FALSE(list.containsEvent(token)) << token;
  }
}

// Each bad file contributes nothing; the good file beside it still does.
TEST_F(EventsListTest, ABadFileContributesNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"number value", R"({"bad_token": true, "other": 1})"},
      {"text value", R"({"bad_token": true, "other": "true"})"},
      {"null value", R"({"bad_token": null})"},
      {"top-level array", R"(["bad_token"])"},
      {"array of object", R"([{"bad_token": true}])"},
      {"malformed", R"({"bad_token": true,)"},
      {"trailing garbage", R"({"bad_token": true} x)"},
      {"invalid UTF-8 name", "{\"bad_token\": true, \"a\xFF\": true}"},
      {"duplicate name", R"({"bad_token": true, "bad_token": false})"},
      {"empty file", ""},
      {"oversized", "{\"bad_token\": true, \"pad\": true" +
                        std::string(kMaxRuleFileBytes, ' ') + "}"},
  };
  platform.bundle->add(std::string(kWithProperties), R"({"good_token": true})");
  for (const auto& [label, contents] : cases) {
    platform.bundle->add(std::string(kIncluded), contents);
    const auto list = loadedList();
    EXPECT_FALSE(list.containsEvent("bad_token")) << label;
    EXPECT_TRUE(list.containsEvent("good_token")) << label;
  }
}

TEST_F(EventsListTest, SameTokenInBothFilesIsListed) {
  platform.bundle->add(std::string(kIncluded), R"({"page_view__home": true})");
  platform.bundle->add(std::string(kWithProperties), R"({"page_view__home": false})");
  EXPECT_TRUE(loadedList().containsEvent("page_view__home"));
}

TEST_F(EventsListTest, ALaterLoadReplacesTheTokensAndCopiesShareThem) {
  platform.bundle->add(std::string(kIncluded), R"({"first": true})");
  auto list = EventsList::implementation(ConversionValueManager::eventsListFileUrls("MyApp"));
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

TEST(EventsListDecoding, KeepsMemberNamesAsWritten) {
  const auto tokens = decodeEventsList(R"({"Page_View__Home": true, "a|b": false, "": true})");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(*tokens, (std::vector<std::string>{"Page_View__Home", "a|b", ""}));
  EXPECT_EQ(decodeEventsList("{}"), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumora
