#include "analytics/conversion/LongestRunLookup.h"

#include <array>
#include <string>
#include <vector>

#include "analytics/conversion/SequenceTable.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace pieces {

std::uint64_t hashOfText(std::string_view text) noexcept {
  std::size_t count = 0;
  return hashOfText(text, count);
}

std::uint64_t hashOfJoinedPieces(std::string_view text) noexcept {
  std::uint64_t h = kSeed;
  bool any = false;
  forEachPiece(text, [&](std::string_view piece) {
    if (piece.empty()) return;
    h = addPiece(h, pieceHash(piece));
    any = true;
  });
  if (!any) h = addPiece(h, pieceHash(std::string_view()));
  return finish(h);
}

bool equalsJoinedPieces(std::string_view stored, std::string_view text) noexcept {
  std::size_t at = 0;
  bool first = true;
  bool equal = true;
  forEachPiece(text, [&](std::string_view piece) {
    if (!equal || piece.empty()) return;
    if (!first) {
      if (at >= stored.size() || stored[at] != '|') {
        equal = false;
        return;
      }
      ++at;
    }
    if (stored.size() - at < piece.size() || stored.compare(at, piece.size(), piece) != 0) {
      equal = false;
      return;
    }
    at += piece.size();
    first = false;
  });
  return equal && at == stored.size();
}

std::size_t splitPieces(std::string_view text, std::span<Piece> out) noexcept {
  std::size_t count = 0;
  forEachPiece(text, [&](std::string_view piece) {
    if (count < out.size()) {
      out[count] = Piece{static_cast<std::size_t>(piece.data() - text.data()), pieceHash(piece)};
    }
    ++count;
  });
  return count;
}

}  // namespace pieces

// The key in NFC, as the stored keys are (see `find`).
std::optional<std::int64_t> SequenceTable::findLongestRun(std::string_view key) const {
  std::string storage;
  key = text::canonicalForm(key, storage);
  if (slots_.empty()) return std::nullopt;

  // Every piece of the key, its start and its hash; in a vector for a key of
  // more pieces than real sequences hold (tokens may hold "|" themselves).
  std::array<Piece, kMaxPieces> few;
  const std::size_t count = splitPieces(key, few);
  if (count <= kMaxPieces) return findRuns(key, std::span<const Piece>(few.data(), count));
  std::vector<Piece> many(count);
  splitPieces(key, many);
  return findRuns(key, many);
}

std::optional<std::int64_t> SequenceTable::findLongestRun(std::string_view canonicalKey,
                                                          std::span<const Piece> pieces) const {
  if (slots_.empty()) return std::nullopt;
  return findRuns(canonicalKey, pieces);
}

// Two passes over the pieces, however many stored keys or pieces there are:
// the first sums the hashes, the second drops one piece at each run.
std::optional<std::int64_t> SequenceTable::findRuns(std::string_view key,
                                                    std::span<const Piece> pieces) const {
  using namespace lumora::pieces;
  const std::size_t count = pieces.size();
  const auto filled = [&](std::size_t i) {
    const std::size_t end = i + 1 < count ? pieces[i + 1].start - 1 : key.size();
    return end > pieces[i].start;
  };

  // The accumulated hash of the key's non-empty pieces without the seed, and
  // the power of the multiplier that the first of them is weighted with in it.
  std::uint64_t sum = 0;
  std::uint64_t weight = kInverse;
  std::size_t nonEmpty = 0;
  std::size_t gapsBefore = 0;  // one past the start of the last empty piece (0: none)
  for (std::size_t i = 0; i < count; ++i) {
    if (!filled(i)) {
      gapsBefore = pieces[i].start + 1;
      continue;
    }
    sum = addPiece(sum, pieces[i].hash);
    weight *= kMultiplier;
    ++nonEmpty;
  }
  const auto runHash = [&] { return finish(kSeed * kMultiplier * weight + sum); };

  // A key or run of more pieces than any stored key matches none, and is
  // not probed: a run stands for the key of its non-empty pieces alone. The
  // key as written is hashed over all its pieces.
  if (count <= maxPieces_) {
    std::uint64_t whole = kSeed;
    if (gapsBefore == 0) {
      whole = runHash();  // no empty piece: the run of all of them
    } else {
      for (const Piece& piece : pieces) whole = addPiece(whole, piece.hash);
      whole = finish(whole);
    }
    if (auto value = probe(whole, [key](std::string_view stored) { return stored == key; })) {
      return value;
    }
  }

  // Each run starts at a non-empty piece after the first non-empty one, and
  // is hashed over its non-empty pieces only: the seed's term, then the sum
  // less the terms of the pieces before it. `nonEmpty` counts the non-empty
  // pieces from `i` on.
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (gapsBefore != 0 && !filled(i)) continue;
    if (!first && nonEmpty <= maxPieces_) {
      const std::string_view rest = key.substr(pieces[i].start);
      const bool gaps = gapsBefore > pieces[i].start;  // which its stored key leaves out
      const auto equal = [rest, gaps](std::string_view stored) {
        return gaps ? equalsJoinedPieces(stored, rest) : stored == rest;
      };
      if (auto value = probe(runHash(), equal)) {
        return value;
      }
    }
    first = false;
    sum -= pieces[i].hash * weight;
    weight *= kInverse;
    --nonEmpty;
  }
  return std::nullopt;
}

}  // namespace lumora
