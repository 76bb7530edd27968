// The queue keeps its text form as events come and go; it must always be the
// tokens of the events it holds, joined with "|", as if built afresh.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "analytics/EventToken.h"
#include "analytics/conversion/EventsQueue.h"
#include "analytics/conversion/SequenceTable.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace {

std::string joined(const std::deque<std::string>& tokens) {
  std::string text;
  for (const auto& token : tokens) {
    if (&token != &tokens.front()) text += '|';
    text += token;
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
    queue.maxSize = capacity;
    std::deque<std::string> held;
    for (const auto& name : names) {
      const Event event(name, std::nullopt);
      queue.insert(event);
      held.push_back(eventToken(event));
      if (held.size() > static_cast<std::size_t>(capacity)) held.pop_front();
      ASSERT_EQ(queue.description(), joined(held)) << capacity << " after \"" << name << '"';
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

// Long runs of insertions, well past the point where the queue moves its
// kept text and pieces down: tokens of many lengths, in NFC or not, holding
// "|" or not, given their piece hash or not. The text, its NFC form and the
// pieces must always be those of the last tokens, built afresh.
TEST(QueueTextTest, LongRunsKeepTheLastTokensTextAndPieces) {
  const std::string acute = "\xCC\x81";
  for (const std::int64_t capacity : {5, 1}) {
    EventsQueue queue;
    queue.maxSize = capacity;
    std::deque<std::string> held;
    for (int i = 0; i < 3000; ++i) {
      std::string token = std::string(static_cast<std::size_t>(i % 37), 'a') + std::to_string(i);
      if (i % 7 == 0) token += "|x";
      if ((i / 50) % 3 == 1 && i % 3 == 0) token += "e" + acute;  // not in NFC
      std::string storage;
      const std::string_view canonical = text::canonicalForm(token, storage);
      if (i % 2 == 0 && canonical.find('|') == std::string_view::npos) {
        queue.insertToken(token, canonical, SequenceTable::pieceHash(canonical));
      } else {
        queue.insertToken(token, canonical);
      }
      held.push_back(token);
      if (held.size() > static_cast<std::size_t>(capacity)) held.pop_front();

      const std::string text = joined(held);
      ASSERT_EQ(queue.text(), text) << i;
      std::string again;
      const std::string_view canonicalText = text::canonicalForm(text, again);
      ASSERT_EQ(queue.canonicalText(), canonicalText) << i;
      ASSERT_EQ(queue.canonical(), canonicalText == text) << i;
      std::vector<SequenceTable::Piece> expected(
          SequenceTable::splitPieces(canonicalText, std::span<SequenceTable::Piece>()));
      SequenceTable::splitPieces(canonicalText, expected);
      const auto pieces = queue.pieces();
      ASSERT_EQ(pieces.size(), expected.size()) << i;
      for (std::size_t p = 0; p < expected.size(); ++p) {
        ASSERT_EQ(pieces[p].start, expected[p].start) << i << " piece " << p;
        ASSERT_EQ(pieces[p].hash, expected[p].hash) << i << " piece " << p;
      }
    }
  }
}

}  // namespace
}  // namespace lumora
