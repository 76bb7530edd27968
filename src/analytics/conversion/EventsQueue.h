// The last five listed events of this process run, oldest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/conversion/SequenceTable.h"
#include "lumora/Event.h"

namespace lumora {

/// A plain value: a copy changes independently of the original. Lives in
/// memory only, starting empty with each manager. Holds the tokens of the
/// last `maxSize` insertions, joined as the queue's text form.
struct EventsQueue {
  /// The capacity; a queue of capacity 0 or less holds nothing. The queue
  /// keeps tokens alone: nothing reads its events back.
  std::int64_t maxSize = 5;

  /// Appends the event (dropping the oldest when full) and logs the new
  /// event's token and the queue's text form.
  void insert(const Event& event);
  /// The same, for an event whose token the caller has already computed.
  void insert(const Event& event, std::string_view token);
  /// The same for the token alone, keeping no event; `canonical` tells
  /// whether the token is in NFC (when not, it is brought to NFC here).
  void insertToken(std::string_view token, bool canonical);
  /// The same with the token's NFC form given (the token itself when it is
  /// in NFC), so that the insertion normalises nothing.
  void insertToken(std::string_view token, std::string_view canonicalToken);
  /// The same for a token whose NFC form holds no "|", with that form's
  /// `SequenceTable::pieceHash` given, so that the insertion only copies.
  void insertToken(std::string_view token, std::string_view canonicalToken,
                   std::uint64_t pieceHash);

  /// The tokens, oldest first, joined with "|". An empty queue gives the
  /// empty text.
  std::string description() const { return std::string(text()); }
  /// The same text, without a copy; valid until the next insertion.
  std::string_view text() const noexcept { return live(text_, textFront_); }
  /// Whether every token held is in NFC, and so the text.
  bool canonical() const noexcept { return nonCanonical_ == 0; }
  /// The NFC forms of the tokens joined with "|": the NFC form of `text()`,
  /// since "|" neither composes nor reorders with its neighbours. The text
  /// itself while every token is in NFC; valid until the next insertion.
  std::string_view canonicalText() const noexcept {
    return nonCanonical_ == 0 ? text() : live(canonicalText_, canonicalFront_);
  }
  /// Every "|"-separated piece of `canonicalText()` with its hash, each
  /// hashed once, when its token was inserted; valid until the next
  /// insertion.
  std::span<const SequenceTable::Piece> pieces() const noexcept {
    return std::span(pieces_).subspan(piecesFront_);
  }

 private:
  struct Held {
    std::size_t length;
    std::size_t canonicalLength;
    std::size_t pieces;
    bool canonical;
  };
  // Without `pieceHash`, the NFC form is split and hashed here.
  void append(std::string_view token, std::string_view canonicalToken,
              std::optional<std::uint64_t> pieceHash = std::nullopt);
  void dropOldest();
  void clear();
  static std::string_view live(const std::string& text, std::size_t front) noexcept {
    return std::string_view(text.data() + front, text.size() - front);
  }

  // Each buffer holds dropped elements before its front, which an insertion
  // moves out once they outnumber the rest: dropping the oldest token costs
  // no move of the others at each insertion.
  std::string text_;
  std::size_t textFront_ = 0;
  std::string canonicalText_;  // kept only while some token held is not in NFC
  std::size_t canonicalFront_ = 0;
  std::vector<Held> held_;  // oldest first
  std::size_t heldFront_ = 0;
  std::vector<SequenceTable::Piece> pieces_;
  std::size_t piecesFront_ = 0;
  std::size_t nonCanonical_ = 0;
};

}  // namespace lumora
