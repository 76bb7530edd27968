#include "analytics/conversion/EventsQueue.h"

#include "core/Log.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "EventsQueue";
constexpr std::string_view kFunction = "insert(_:)";

}  // namespace

void EventsQueue::insert(const Event& event) {
  events.push(event);
  LUMORA_LOG(LogLevel::debug, kFile, kFunction, "New event in Queue: " + event.description());
  LUMORA_LOG(LogLevel::info, kFile, kFunction, "Current Events Sequence: " + description());
}

std::string EventsQueue::description() const {
  std::string text;
  bool first = true;
  for (const auto& event : events.elements) {
    if (!first) text += '|';
    text += event.description();
    first = false;
  }
  return text;
}

}  // namespace lumora
