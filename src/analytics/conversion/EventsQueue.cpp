#include "analytics/conversion/EventsQueue.h"

#include <array>
#include <vector>

#include "analytics/EventToken.h"
#include "core/Log.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "EventsQueue";
constexpr std::string_view kFunction = "insert(_:)";

// Drops the first `count` live elements of `buffer`, which start at `front`.
// The live ones are moved down only once the dead ones are as many and at
// least the slack, so that the moves cost no more than the appends did.
template <class Buffer>
void dropFront(Buffer& buffer, std::size_t& front, std::size_t count, std::size_t slack) {
  front += count;
  if (front >= slack && front >= buffer.size() - front) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(front));
    front = 0;
  }
}

// Slack in elements: about a kilobyte of each buffer.
constexpr std::size_t kTextSlack = 1024;
constexpr std::size_t kEntrySlack = 64;

}  // namespace

void EventsQueue::insert(const Event& event) { insert(event, eventToken(event)); }

void EventsQueue::insert(const Event& /*event*/, std::string_view token) {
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

void EventsQueue::insertToken(std::string_view token, std::string_view canonicalToken,
                              std::uint64_t pieceHash) {
  append(token, canonicalToken, pieceHash);
}

void EventsQueue::append(std::string_view token, std::string_view canonicalToken,
                         std::optional<std::uint64_t> pieceHash) {
  const bool canonical = canonicalToken.data() == token.data() || canonicalToken == token;
  // The NFC text is kept apart only while a token held differs from its NFC
  // form; it starts as the text so far, which is then all in NFC.
  if (!canonical && nonCanonical_ == 0) {
    canonicalText_.assign(text());
    canonicalFront_ = 0;
  }
  const bool apart = !canonical || nonCanonical_ > 0;
  const bool first = held_.size() == heldFront_;
  if (!first) {
    text_ += '|';
    if (apart) canonicalText_ += '|';
  }
  const std::size_t start = apart ? canonicalText_.size() - canonicalFront_ : text_.size() - textFront_;
  text_ += token;
  if (apart) canonicalText_ += canonicalToken;
  // A token holds one piece, unless it holds "|" itself.
  std::array<SequenceTable::Piece, 1> one{SequenceTable::Piece{0, pieceHash.value_or(0)}};
  std::span<const SequenceTable::Piece> canonicalPieces = one;
  std::vector<SequenceTable::Piece> many;
  if (!pieceHash) {
    const std::size_t count = SequenceTable::splitPieces(canonicalToken, one);
    if (count > one.size()) {
      many.resize(count);
      SequenceTable::splitPieces(canonicalToken, many);
      canonicalPieces = many;
    }
  }
  for (const auto& piece : canonicalPieces) pieces_.push_back({start + piece.start, piece.hash});
  held_.push_back({token.size(), canonicalToken.size(), canonicalPieces.size(), canonical});
  if (!canonical) ++nonCanonical_;

  // Drop the oldest tokens beyond the capacity (all of them when it is none).
  const std::size_t capacity = maxSize > 0 ? static_cast<std::size_t>(maxSize) : 0;
  while (held_.size() - heldFront_ > capacity) dropOldest();
  LUMORA_LOG(LogLevel::debug, kFile, kFunction, std::string("New event in Queue: ").append(token));
  LUMORA_LOG(LogLevel::info, kFile, kFunction, std::string("Current Events Sequence: ").append(text()));
}

void EventsQueue::dropOldest() {
  const Held dropped = held_[heldFront_];
  if (held_.size() - heldFront_ == 1) {
    clear();
    return;
  }
  dropFront(held_, heldFront_, 1, kEntrySlack);
  dropFront(text_, textFront_, dropped.length + 1, kTextSlack);
  const std::size_t removed = dropped.canonicalLength + 1;
  if (nonCanonical_ > 0) dropFront(canonicalText_, canonicalFront_, removed, kTextSlack);
  if (!dropped.canonical && --nonCanonical_ == 0) {  // the text again
    canonicalText_.clear();
    canonicalFront_ = 0;
  }
  dropFront(pieces_, piecesFront_, dropped.pieces, kEntrySlack);
  for (std::size_t i = piecesFront_; i < pieces_.size(); ++i) pieces_[i].start -= removed;
}

void EventsQueue::clear() {
  text_.clear();
  canonicalText_.clear();
  held_.clear();
  pieces_.clear();
  textFront_ = canonicalFront_ = heldFront_ = piecesFront_ = 0;
  nonCanonical_ = 0;
}

}  // namespace lumora
