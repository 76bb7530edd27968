#include "analytics/conversion/EventsQueue.h"

#include "analytics/EventToken.h"
#include "core/Log.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "EventsQueue";
constexpr std::string_view kFunction = "insert(_:)";

}  // namespace

void EventsQueue::insert(const Event& event) { insert(event, eventToken(event)); }

void EventsQueue::insert(const Event& event, std::string_view token) {
  events.push(event);
  if (!tokenLengths_.empty()) text_ += '|';
  text_ += token;
  tokenLengths_.push_back(token.size());
  // Drop the tokens of the events the queue dropped (all of them when it
  // holds nothing).
  while (tokenLengths_.size() > events.elements.size()) {
    if (tokenLengths_.size() > 1) {
      text_.erase(0, tokenLengths_.front() + 1);
    } else {
      text_.clear();
    }
    tokenLengths_.pop_front();
  }
  LUMORA_LOG(LogLevel::debug, kFile, kFunction, std::string("New event in Queue: ").append(token));
  LUMORA_LOG(LogLevel::info, kFile, kFunction, "Current Events Sequence: " + text_);
}

}  // namespace lumora
