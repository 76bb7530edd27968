#include "analytics/conversion/EventsQueue.h"

#include "analytics/EventToken.h"
#include "core/Log.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "EventsQueue";
constexpr std::string_view kFunction = "insert(_:)";

bool isCanonical(std::string_view token) {
  std::string storage;
  return text::canonicalForm(token, storage).data() == token.data();
}

}  // namespace

void EventsQueue::insert(const Event& event) { insert(event, eventToken(event)); }

void EventsQueue::insert(const Event& event, std::string_view token) {
  events.push(event);
  append(token, isCanonical(token));
}

void EventsQueue::insertToken(std::string_view token, bool canonical) { append(token, canonical); }

void EventsQueue::append(std::string_view token, bool canonical) {
  if (!held_.empty()) text_ += '|';
  const std::size_t start = text_.size();
  text_ += token;
  std::size_t pieces = 0;
  std::size_t pieceStart = 0;
  for (std::size_t i = 0; i <= token.size(); ++i) {
    if (i == token.size() || token[i] == '|') {
      pieces_.push_back({start + pieceStart,
                         SequenceTable::pieceHash(token.substr(pieceStart, i - pieceStart))});
      ++pieces;
      pieceStart = i + 1;
    }
  }
  held_.push_back({token.size(), pieces, canonical});
  if (!canonical) ++nonCanonical_;

  // Drop the oldest tokens beyond the capacity (all of them when it is none).
  const std::size_t capacity = events.maxSize > 0 ? static_cast<std::size_t>(events.maxSize) : 0;
  while (held_.size() > capacity) {
    const Held dropped = held_.front();
    held_.pop_front();
    if (!dropped.canonical) --nonCanonical_;
    if (held_.empty()) {
      text_.clear();
      pieces_.clear();
      break;
    }
    const std::size_t removed = dropped.length + 1;
    text_.erase(0, removed);
    pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(dropped.pieces));
    for (auto& piece : pieces_) piece.start -= removed;
  }
  LUMORA_LOG(LogLevel::debug, kFile, kFunction, std::string("New event in Queue: ").append(token));
  LUMORA_LOG(LogLevel::info, kFile, kFunction, "Current Events Sequence: " + text_);
}

}  // namespace lumora
