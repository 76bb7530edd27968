/*
 * Tests EventsQueue: insert turns an Event into its token, logs the token at debug level and the
 * joined sequence at info level, and drops the oldest token once more than maxSize are held.
 * description joins the held tokens with "|", oldest first.
 */
#include <gtest/gtest.h>

#include "analytics/conversion/EventsQueue.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

// With no properties, the token is just the name, so these checks read as plain strings.
Event named(std::string name) { return Event(std::move(name), std::nullopt); }

TEST(EventsQueueTest, InsertionLogsTheTokenAndTheSequence) {
  test::LogCapture capture;
  EventsQueue queue;
  // The token lower-cases the name and the property value, turns a space into "_" and joins name
  // and value with "__": "Level Up" with level 3 becomes level_up__level_3.
  queue.insert(Event("page_view", {{"name", "Home"}}));
  queue.insert(Event("Level Up", {{"level", 3}}));
  EXPECT_EQ(capture.lines(),
            (std::vector<test::LogLine>{
                {LogLevel::debug, "New event in Queue: page_view__home", "EventsQueue", "insert(_:)"},
                {LogLevel::info, "Current Events Sequence: page_view__home", "EventsQueue",
                 "insert(_:)"},
                {LogLevel::debug, "New event in Queue: level_up__level_3", "EventsQueue",
                 "insert(_:)"},
                {LogLevel::info, "Current Events Sequence: page_view__home|level_up__level_3",
                 "EventsQueue", "insert(_:)"},
            }));
}

TEST(EventsQueueTest, KeepsTheLastFiveEventsOldestFirst) {
  EventsQueue queue;
  EXPECT_EQ(queue.maxSize, 5);
  EXPECT_EQ(queue.description(), "");
  for (const auto* name : {"a", "b", "c", "d", "e", "f"}) queue.insert(named(name));
  EXPECT_EQ(queue.description(), "b|c|d|e|f");
  // Repeats are kept: a second "f" pushes out "c".
  queue.insert(named("f"));
  EXPECT_EQ(queue.description(), "c|d|e|f|f");
}

// Tokens are not escaped, so "a|b" reads like two tokens and an empty token leaves "||".
TEST(EventsQueueTest, TokensAreJoinedUnescaped) {
  EventsQueue queue;
  queue.insert(named("a|b"));
  queue.insert(named(""));
  queue.insert(named("c"));
  EXPECT_EQ(queue.description(), "a|b||c");
}

TEST(EventsQueueTest, ACopyChangesIndependently) {
  EventsQueue queue;
  queue.insert(named("a"));
  EventsQueue copy = queue;
  copy.insert(named("b"));
  EXPECT_EQ(queue.description(), "a");
  EXPECT_EQ(copy.description(), "a|b");
}

// maxSize is signed; zero and -1 both keep nothing after an insert.
TEST(EventsQueueTest, ACapacityOfZeroOrLessHoldsNothing) {
  for (const std::int64_t capacity : {0, -1}) {
    EventsQueue queue;
    queue.maxSize = capacity;
    queue.insert(named("a"));
    EXPECT_EQ(queue.description(), "") << capacity;
  }
}

}  // namespace
}  // namespace lumora
