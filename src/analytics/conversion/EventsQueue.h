// The last five listed events of this process run, oldest first.
#pragma once

#include <string>

#include "analytics/conversion/FixedSizeQueue.h"
#include "lumora/Event.h"

namespace lumora {

/// A plain value: a copy changes independently of the original. Lives in
/// memory only, starting empty with each manager.
struct EventsQueue {
  FixedSizeQueue<Event> events{5};

  /// Appends the event (dropping the oldest when full) and logs the new
  /// event's token and the queue's text form.
  void insert(const Event& event);

  /// The tokens of the events, oldest first, joined with "|"; computed from
  /// the stored events on each call. An empty queue gives the empty text.
  std::string description() const;
};

}  // namespace lumora
