// The last five listed events of this process run, oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "analytics/conversion/FixedSizeQueue.h"
#include "lumora/Event.h"

namespace lumora {

/// A plain value: a copy changes independently of the original. Lives in
/// memory only, starting empty with each manager. `events` changes through
/// `insert` only, which keeps the queue's text form in step with it.
struct EventsQueue {
  FixedSizeQueue<Event> events{5};

  /// Appends the event (dropping the oldest when full) and logs the new
  /// event's token and the queue's text form.
  void insert(const Event& event);
  /// The same, for an event whose token the caller has already computed.
  void insert(const Event& event, std::string_view token);

  /// The tokens of the events, oldest first, joined with "|". An empty queue
  /// gives the empty text.
  std::string description() const { return text_; }
  /// The same text, without a copy; valid until the next insertion.
  const std::string& text() const noexcept { return text_; }

 private:
  // Each event's token is computed once, when it is inserted: the text is
  // kept joined, with the length of each token in it, oldest first.
  std::string text_;
  std::deque<std::size_t> tokenLengths_;
};

}  // namespace lumora
