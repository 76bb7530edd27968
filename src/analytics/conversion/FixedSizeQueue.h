// A queue that keeps only its last `maxSize` elements.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

namespace lumora {

template <class Element>
struct FixedSizeQueue {
  explicit FixedSizeQueue(std::int64_t capacity) : maxSize(capacity) {}

  /// The capacity; a queue of capacity 0 or less holds nothing.
  std::int64_t maxSize;
  /// Set to -1 when the queue is made; nothing reads it.
  std::int64_t iterator = -1;
  /// Oldest first, at most `maxSize` of them.
  std::deque<Element> elements;

  /// Appends `element`, first dropping the oldest elements when full.
  void push(Element element) {
    if (maxSize <= 0) return;
    while (!elements.empty() && static_cast<std::int64_t>(elements.size()) >= maxSize) {
      elements.pop_front();
    }
    elements.push_back(std::move(element));
  }
};

}  // namespace lumora
