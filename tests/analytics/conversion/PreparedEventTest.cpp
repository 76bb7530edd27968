// What the dispatcher builds before its lock must answer as the plain path
// does: the name filter may only turn away events whose token is not listed,
// and the queue's kept piece hashes must find what a lookup of its text finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/EventToken.h"
#include "analytics/conversion/ConversionValueManager.h"
#include "analytics/conversion/EventsList.h"
#include "analytics/conversion/SequenceTable.h"
#include "core/KeysDecoder.h"
#include "core/UnicodeText.h"
#include "support/Fakes.h"

namespace lumora {
namespace {

TEST(ListedNameKeyTest, IsTheTextBeforeTheFirstDoubleUnderscore) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"page_view", "page_view"}, {"page_view__home", "page_view"}, {"a_", "a"},
      {"a___x", "a"},             {"_", ""},                        {"__x", ""},
      {"", ""},                   {"a__b__c", "a"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(listedNameKey(text), key) << text;
}

// Events whose names end in "_", hold "__", blanks, capitals, or characters
// beyond ASCII (composed and decomposed), in each token category.
std::vector<Event> trickyEvents() {
  return {Event("a_", {{"x", 1}}),
          Event("a", {{"_x", 1}}),
          Event("A b", std::nullopt),
          Event("a__b", {{"c", 2}}),
          Event("_", {}),
          Event("", {{"k", "v"}}),
          Event("page_view_", {{"name", "Home"}}),
          Event("page_view", {{"name", "Home"}}),
          Event("payment_finish", {{"name", "Pro"}}),
          Event("ac_content_click", {{"type", "todo"}}),
          Event("Caf\xC3\xA9", {{"n", 1}}),
          Event("Cafe\xCC\x81", {{"n", 1}}),
          Event("\xC3\x89t\xC3\xA9 Start", std::nullopt)};
}

TEST(PreparedEventTest, ListedAnswersAsTheEventsListDoes) {
  const auto events = trickyEvents();
  // Every other event's token listed, the rest left out (some of which share
  // a token, or an equivalent one, with a listed event).
  for (const std::size_t parity : {0u, 1u}) {
    test::FakePlatform platform;
    std::string list = "{";
    for (std::size_t i = parity; i < events.size(); i += 2) {
      list += (list.size() > 1 ? ",\"" : "\"") + eventToken(events[i]) + "\": true";
    }
    platform.bundle->add("myapp-ios_events_included.json", list + "}");
    const ConversionValueManager manager(
        *decodeLumoraKeys(R"({"app_code": "MyApp", "adjust": "a", "amplitude": "b"})"), "US",
        Storage::userDefaults(platform.defaults), platform.bundle, platform.clock);
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto prepared = manager.prepare(events[i]);
      EXPECT_EQ(prepared.listed, manager.eventsList->containsEvent(eventToken(events[i])))
          << parity << ": " << eventToken(events[i]);
    }
  }
}

// The dispatcher prepares each thread's events into one record: whatever the
// event before it left there (a token beyond ASCII, a longer one, a listed
// one), each event's record matches the one prepared fresh.
TEST(PreparedEventTest, APreparedRecordReusedMatchesAFreshOne) {
  auto events = trickyEvents();
  events.emplace_back(std::string(5000, 'a'), std::nullopt);  // outsized
  test::FakePlatform platform;
  std::string list = "{";
  for (std::size_t i = 0; i < events.size(); i += 2) {
    list += (list.size() > 1 ? ",\"" : "\"") + eventToken(events[i]) + "\": true";
  }
  platform.bundle->add("myapp-ios_events_included.json", list + "}");
  const ConversionValueManager manager(
      *decodeLumoraKeys(R"({"app_code": "MyApp", "adjust": "a", "amplitude": "b"})"), "US",
      Storage::userDefaults(platform.defaults), platform.bundle, platform.clock);
  ConversionValueManager::Prepared reused;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      // Forwards, then backwards: each event follows a different one.
      const Event& event = events[pass == 0 ? i : events.size() - 1 - i];
      const auto fresh = manager.prepare(event);
      manager.prepare(event, reused);
      EXPECT_EQ(reused.token, fresh.token) << eventToken(event);
      EXPECT_EQ(reused.listed, fresh.listed) << eventToken(event);
      EXPECT_EQ(reused.canonical, fresh.canonical) << eventToken(event);
      EXPECT_EQ(reused.onePiece, fresh.onePiece) << eventToken(event);
      EXPECT_EQ(reused.pieceHash, fresh.pieceHash) << eventToken(event);
      EXPECT_EQ(reused.canonicalToken(), fresh.canonicalToken()) << eventToken(event);
    }
  }
}

TEST(PreparedEventTest, TheQueuesPiecesFindWhatItsTextFinds) {
  auto table = SequenceTable::decode(
      R"([{"b|c": {"cv": 2}, "c": {"cv": 3}, "x|y|c": {"cv": 4}, "y||c": {"cv": 5}}])");
  ASSERT_TRUE(table);
  // Tokens that hold "|" themselves, empty ones, past the capacity.
  const std::vector<std::string> tokens = {"a", "b", "c", "x|y", "", "c", "|", "y", "c", "b|c"};
  EventsQueue queue;
  for (const auto& token : tokens) {
    queue.insertToken(token, true);
    ASSERT_TRUE(queue.canonical());
    EXPECT_EQ(table->findLongestRun(queue.text(), queue.pieces()),
              table->findLongestRun(queue.text()))
        << queue.text();
  }
}

// The lookup under the dispatcher's lock takes the queue's NFC text as it is:
// it must be the NFC form of the text and find what a normalising lookup of
// the text finds, for tokens that normalisation composes, reorders, leaves
// alone (a run of more marks than it reorders, ill-formed bytes) or splits
// with "|", in and out of the queue.
TEST(PreparedEventTest, TheQueuesNfcTextFindsWhatANormalisingLookupFinds) {
  const std::string acute = "\xCC\x81";   // U+0301, combining class 230
  const std::string below = "\xCC\x96";   // U+0316, combining class 220
  std::string longRun = "o";
  for (int i = 0; i < 40; ++i) longRun += i % 2 == 0 ? acute : below;
  auto table = SequenceTable::decode(
      R"([{"caf\u00e9": {"cv": 1}, "a\u0316\u0301|caf\u00e9": {"cv": 2}, "x|\u00e9": {"cv": 3},
           "b": {"cv": 4}, "\u00e9|b": {"cv": 5}}])");
  ASSERT_TRUE(table);
  const std::vector<std::string> tokens = {
      "cafe" + acute, "a" + acute + below, "cafe" + acute, "b", "x|e" + acute, "\xFF" + acute,
      longRun, "b", "caf\xC3\xA9", "e" + acute, "b", "b", "b", "b", "b", "cafe" + acute};
  EventsQueue queue;
  for (const auto& token : tokens) {
    std::string storage;
    queue.insertToken(token, text::canonicalForm(token, storage));
    std::string again;
    EXPECT_EQ(queue.canonicalText(), text::canonicalForm(queue.text(), again)) << queue.text();
    EXPECT_EQ(table->findLongestRun(queue.canonicalText(), queue.pieces()),
              table->findLongestRun(queue.text()))
        << queue.text();
  }
}

}  // namespace
}  // namespace lumora
