// The queue keeps its text form as events come and go; it must always be the
// tokens of the events it holds, joined with "|", as if built afresh.
#include <gtest/gtest.h>

#include "analytics/EventToken.h"
#include "analytics/conversion/EventsQueue.h"

namespace lumora {
namespace {

std::string joinedTokens(const EventsQueue& queue) {
  std::string text;
  for (const auto& event : queue.events.elements) {
    if (&event != &queue.events.elements.front()) text += '|';
    text += eventToken(event);
  }
  return text;
}

TEST(QueueTextTest, TheTextIsTheTokensOfTheEventsHeld) {
  // Empty tokens and tokens that hold "|" themselves, past the capacity.
  const std::vector<std::string> names = {"",   "",  "a|b", "",    "C d", "|",
                                          "e",  "",  "f||", "g",   "",    "",
                                          "",   "",  "",    "h|i", "j"};
  for (const std::int64_t capacity : {5, 2, 1, 0}) {
    EventsQueue queue;
    queue.events.maxSize = capacity;
    for (const auto& name : names) {
      queue.insert(Event(name, std::nullopt));
      ASSERT_EQ(queue.description(), joinedTokens(queue)) << capacity << " after \"" << name << '"';
      ASSERT_EQ(queue.text(), queue.description());
    }
  }
}

TEST(QueueTextTest, ACallerGivenTokenIsTheOneKept) {
  EventsQueue queue;
  const Event event("Page View", {{"name", "Home"}});
  std::string token;
  appendEventToken(token, event);
  queue.insert(event, token);
  queue.insert(Event("x", std::nullopt));
  EXPECT_EQ(queue.description(), token + "|x");
  EXPECT_EQ(token, eventToken(event));
}

}  // namespace
}  // namespace lumora
