// Sequence keys as "|"-separated pieces: finding the pieces, and hashing a
// key from the hashes of its pieces, so that the keys of a run of a key's
// last pieces are hashed without being built (the longest-run lookup of
// `SequenceTable`, defined beside these).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "analytics/conversion/TextHash.h"

namespace lumora::pieces {

/// One "|"-separated piece of a key: where it starts in the key and its
/// `pieceHash`.
struct Piece {
  std::size_t start;
  std::uint64_t hash;
};

inline std::uint64_t pieceHash(std::string_view piece) noexcept { return textHash(piece); }

// A key's hash is a polynomial in its pieces' hashes, accumulated from
// `kSeed` as `accumulated * kMultiplier + pieceHash` and then mixed by
// `finish`. The multiplier is odd, so it has an inverse: dropping a key's
// first piece is a subtraction and a multiplication, and the hashes of all
// the runs of a key's last pieces follow from the key's own in one pass.
inline constexpr std::uint64_t kSeed = 0x243F6A8885A308D3ULL;
inline constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

// Its inverse modulo 2^64: each step of Newton's iteration x = x * (2 - a * x)
// doubles the low bits that x has right, from the three of x = a.
inline constexpr std::uint64_t kInverse = [] {
  std::uint64_t x = kMultiplier;
  for (int i = 0; i < 5; ++i) x *= 2 - kMultiplier * x;
  return x;
}();
static_assert(kMultiplier * kInverse == 1);

inline std::uint64_t addPiece(std::uint64_t accumulated, std::uint64_t pieceHash) noexcept {
  return accumulated * kMultiplier + pieceHash;
}

/// The hash of a key from its accumulated pieces: the pieces' hashes are
/// mixed already; the high bits, which all of them reach, are folded into the
/// low ones, which pick the table's slot.
inline std::uint64_t finish(std::uint64_t accumulated) noexcept {
  return accumulated ^ (accumulated >> 32);
}

namespace detail {

// The high bit of each byte of `word` that is "|", exactly: no carry passes
// between bytes.
inline std::uint64_t barBits(std::uint64_t word) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow = kOnes * 0x7f;
  const std::uint64_t bars = word ^ (kOnes * '|');  // zero bytes: "|"
  return ~(((bars & kLow) + kLow) | bars) & (kOnes * 0x80);
}

template <class Word>
std::uint64_t loadBars(const char* p) noexcept {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return barBits(word);  // the bytes above a narrower word are zero: not "|"
}

// Where the first "|" of the `size` bytes at `data` is; `size` when none.
// Reads eight bytes at a time, the last ones in loads that may overlap bytes
// already read: pieces are short, and a search call per piece costs more than
// the bytes it passes over.
[[gnu::always_inline]] inline std::size_t firstBar(const char* data, std::size_t size) noexcept {
  const auto at = [](std::size_t offset, std::uint64_t found) {
    return offset + static_cast<std::size_t>(std::countr_zero(found) / 8);
  };
  if (size >= 8) {
    std::size_t i = 0;
    for (; size - i > 8; i += 8) {
      if (const std::uint64_t found = loadBars<std::uint64_t>(data + i)) return at(i, found);
    }
    const std::uint64_t found = loadBars<std::uint64_t>(data + size - 8);
    return found != 0 ? at(size - 8, found) : size;
  }
  if (size >= 4) {
    if (const std::uint64_t found = loadBars<std::uint32_t>(data)) return at(0, found);
    const std::uint64_t found = loadBars<std::uint32_t>(data + size - 4);
    return found != 0 ? at(size - 4, found) : size;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '|') return i;
  }
  return size;
}

}  // namespace detail

/// Calls `visit` with every "|"-separated piece of `text`, empty ones
/// included.
template <class Visit>
void forEachPiece(std::string_view text, Visit&& visit) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = start + detail::firstBar(data + start, size - start);
    if (bar == size) break;
    visit(std::string_view(data + start, bar - start));
    start = bar + 1;
  }
  visit(std::string_view(data + start, size - start));
}

/// The hash of `text` as written; the number of its "|"-separated pieces
/// (empty ones included) is added to `count`.
inline std::uint64_t hashOfText(std::string_view text, std::size_t& count) noexcept {
  std::uint64_t h = kSeed;
  forEachPiece(text, [&](std::string_view piece) {
    h = addPiece(h, pieceHash(piece));
    ++count;
  });
  return finish(h);
}

/// The same without the count.
std::uint64_t hashOfText(std::string_view text) noexcept;

/// The hash of the non-empty pieces of `text` joined with "|"; equal to
/// `hashOfText` of that joined text.
std::uint64_t hashOfJoinedPieces(std::string_view text) noexcept;

/// Whether `stored` is the non-empty pieces of `text` joined with "|".
bool equalsJoinedPieces(std::string_view stored, std::string_view text) noexcept;

/// Every "|"-separated piece of `text` (empty ones included) with its hash,
/// in order, written to `out` as far as it holds them; the number of pieces,
/// which may exceed `out.size()`.
std::size_t splitPieces(std::string_view text, std::span<Piece> out) noexcept;

}  // namespace lumora::pieces
