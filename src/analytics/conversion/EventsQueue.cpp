#include "analytics/conversion/EventsQueue.h"

#include "analytics/EventToken.h"
#include "core/Log.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "EventsQueue";
constexpr std::string_view kFunction = "insert(_:)";

}  // namespace

void EventsQueue::insert(const Event& event) { insert(event, eventToken(event)); }

void EventsQueue::insert(const Event& event, std::string_view token) {
  events.push(event);
  std::string storage;
  append(token, text::canonicalForm(token, storage));
}

void EventsQueue::insertToken(std::string_view token, bool canonical) {
  std::string storage;
  append(token, canonical ? token : text::canonicalForm(token, storage));
}

void EventsQueue::insertToken(std::string_view token, std::string_view canonicalToken) {
  append(token, canonicalToken);
}

void EventsQueue::append(std::string_view token, std::string_view canonicalToken) {
  const bool canonical = canonicalToken.data() == token.data() || canonicalToken == token;
  // The NFC text is kept apart only while a token held differs from its NFC
  // form; it starts as the text so far, which is then all in NFC.
  if (!canonical && nonCanonical_ == 0) canonicalText_ = text_;
  const bool apart = !canonical || nonCanonical_ > 0;
  std::string& joined = apart ? canonicalText_ : text_;
  if (!held_.empty()) {
    text_ += '|';
    if (apart) canonicalText_ += '|';
  }
  const std::size_t start = joined.size();
  text_ += token;
  if (apart) canonicalText_ += canonicalToken;
  std::size_t pieces = 0;
  std::size_t pieceStart = 0;
  for (std::size_t i = 0; i <= canonicalToken.size(); ++i) {
    if (i == canonicalToken.size() || canonicalToken[i] == '|') {
      pieces_.push_back({start + pieceStart, SequenceTable::pieceHash(canonicalToken.substr(
                                                 pieceStart, i - pieceStart))});
      ++pieces;
      pieceStart = i + 1;
    }
  }
  held_.push_back({token.size(), canonicalToken.size(), pieces, canonical});
  if (!canonical) ++nonCanonical_;

  // Drop the oldest tokens beyond the capacity (all of them when it is none).
  const std::size_t capacity = events.maxSize > 0 ? static_cast<std::size_t>(events.maxSize) : 0;
  while (held_.size() > capacity) {
    const Held dropped = held_.front();
    held_.pop_front();
    if (held_.empty()) {
      text_.clear();
      canonicalText_.clear();
      pieces_.clear();
      nonCanonical_ = 0;
      break;
    }
    text_.erase(0, dropped.length + 1);
    const std::size_t removed = dropped.canonicalLength + 1;
    if (nonCanonical_ > 0) canonicalText_.erase(0, removed);
    if (!dropped.canonical && --nonCanonical_ == 0) canonicalText_.clear();  // the text again
    pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(dropped.pieces));
    for (auto& piece : pieces_) piece.start -= removed;
  }
  LUMORA_LOG(LogLevel::debug, kFile, kFunction, std::string("New event in Queue: ").append(token));
  LUMORA_LOG(LogLevel::info, kFile, kFunction, "Current Events Sequence: " + text_);
}

}  // namespace lumora
