#include "analytics/conversion/SequenceTable.h"

#include <simdjson.h>

#include <array>
#include <functional>
#include <limits>

#include "analytics/conversion/TextHash.h"
#include "core/JsonFile.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace {

// A key's hash folds the hashes of its "|"-separated pieces, so that a key
// rebuilt from the pieces of a longer key is hashed without being built.
constexpr std::uint64_t kSeed = 0x243F6A8885A308D3ULL;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

std::uint64_t hashOfPiece(std::string_view piece) noexcept { return textHash(piece); }

std::uint64_t mixHash(std::uint64_t accumulated, std::uint64_t pieceHash) noexcept {
  const std::uint64_t product = (accumulated ^ pieceHash) * kMultiplier;
  return product ^ (product >> 29);
}

std::uint64_t mix(std::uint64_t accumulated, std::string_view piece) noexcept {
  return mixHash(accumulated, hashOfPiece(piece));
}

std::uint64_t finish(std::uint64_t hash) noexcept { return hash == 0 ? 1 : hash; }

// Calls `visit` with every "|"-separated piece of `text`, empty ones
// included. (A plain loop: pieces are short, and a search call per piece
// costs more than the bytes it passes over.)
template <class Visit>
void forEachPiece(std::string_view text, Visit&& visit) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '|') {
      visit(std::string_view(data + start, i - start));
      start = i + 1;
    }
  }
  visit(std::string_view(data + start, size - start));
}

// The hash of `text` as written.
std::uint64_t hashOfText(std::string_view text) noexcept {
  std::uint64_t h = kSeed;
  forEachPiece(text, [&h](std::string_view piece) { h = mix(h, piece); });
  return finish(h);
}

// The hash of the non-empty pieces of `text` joined with "|"; equal to
// `hashOfText` of that joined text.
std::uint64_t hashOfJoinedPieces(std::string_view text) noexcept {
  std::uint64_t h = kSeed;
  bool any = false;
  forEachPiece(text, [&](std::string_view piece) {
    if (piece.empty()) return;
    h = mix(h, piece);
    any = true;
  });
  if (!any) h = mix(h, std::string_view());
  return finish(h);
}

// Whether `stored` is the non-empty pieces of `text` joined with "|".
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

// The start of the first non-empty piece of `key` at or after `from`.
std::size_t nextPieceStart(std::string_view key, std::size_t from) noexcept {
  while (from < key.size() && key[from] == '|') ++from;
  return from;
}

}  // namespace

template <class Equal>
std::optional<std::int64_t> SequenceTable::probe(std::uint64_t hash,
                                                 const Equal& equal) const noexcept {
  if (slots_.empty()) return std::nullopt;
  for (std::size_t i = home(hash);; i = next(i)) {
    const Slot& slot = slots_[i];
    if (slot.hash == 0) return std::nullopt;
    if (slot.hash == hash &&
        equal(std::string_view(keys_).substr(slot.offset, slot.length))) {
      return slot.cv;
    }
  }
}

// Stored keys are in NFC, and so is what they are compared with. NFC keeps
// the "|" separators where they are: no character composes with "|", so the
// pieces of a normalized text are the normalized pieces.
std::optional<std::int64_t> SequenceTable::find(std::string_view key) const {
  std::string storage;
  key = text::canonicalForm(key, storage);
  return probe(hashOfText(key), [key](std::string_view stored) { return stored == key; });
}

std::optional<std::int64_t> SequenceTable::findJoinedPieces(std::string_view text) const {
  std::string storage;
  text = text::canonicalForm(text, storage);
  return probe(hashOfJoinedPieces(text),
               [text](std::string_view stored) { return equalsJoinedPieces(stored, text); });
}

std::optional<std::int64_t> SequenceTable::findLongestRun(std::string_view key) const {
  std::string storage;
  key = text::canonicalForm(key, storage);
  if (slots_.empty()) return std::nullopt;

  // Every piece of the key, its start and its hash. A key of more pieces
  // than this (tokens may hold "|" themselves) is looked up run by run.
  constexpr std::size_t kMaxPieces = 32;
  struct Piece {
    std::size_t start;
    std::uint64_t hash;
  };
  std::array<Piece, kMaxPieces> pieces;
  std::size_t count = 0;
  bool fits = true;
  forEachPiece(key, [&](std::string_view piece) {
    if (count == kMaxPieces) {
      fits = false;
      return;
    }
    pieces[count++] = Piece{static_cast<std::size_t>(piece.data() - key.data()), hashOfPiece(piece)};
  });

  std::uint64_t whole = kSeed;
  if (fits) {
    for (std::size_t i = 0; i < count; ++i) whole = mixHash(whole, pieces[i].hash);
  } else {
    whole = hashOfText(key);
  }
  if (auto value = probe(finish(whole), [key](std::string_view stored) { return stored == key; })) {
    return value;
  }

  // Each run starts at a non-empty piece after the first non-empty one, and
  // is hashed over its non-empty pieces only.
  const auto nonEmpty = [&](std::size_t i) {
    const std::size_t end = i + 1 < count ? pieces[i + 1].start - 1 : key.size();
    return end > pieces[i].start;
  };
  bool first = true;
  for (std::size_t run = 0; fits && run < count; ++run) {
    if (!nonEmpty(run)) continue;
    if (first) {
      first = false;
      continue;
    }
    std::uint64_t h = kSeed;
    bool gaps = false;  // empty pieces in the run, which its stored key leaves out
    for (std::size_t i = run; i < count; ++i) {
      if (nonEmpty(i)) {
        h = mixHash(h, pieces[i].hash);
      } else {
        gaps = true;
      }
    }
    const std::string_view rest = key.substr(pieces[run].start);
    if (auto value = probe(finish(h), [rest, gaps](std::string_view stored) {
          return gaps ? equalsJoinedPieces(stored, rest) : stored == rest;
        })) {
      return value;
    }
  }
  if (fits) return std::nullopt;

  // The run-by-run walk, for keys of many pieces.
  std::size_t at = nextPieceStart(key, 0);
  for (;;) {
    const std::size_t end = key.find('|', at);
    if (end == std::string_view::npos) return std::nullopt;
    at = nextPieceStart(key, end);
    if (at == key.size()) return std::nullopt;
    const std::string_view rest = key.substr(at);
    if (auto value = probe(hashOfJoinedPieces(rest), [rest](std::string_view stored) {
          return equalsJoinedPieces(stored, rest);
        })) {
      return value;
    }
  }
}

std::size_t SequenceTable::insert(std::string_view key, std::uint64_t hash, std::int64_t cv) {
  for (std::size_t i = home(hash);; i = next(i)) {
    Slot& slot = slots_[i];
    if (slot.hash == 0) {
      if (keys_.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) return kNoSlot;
      slot = Slot{hash, static_cast<std::uint32_t>(keys_.size()),
                  static_cast<std::uint32_t>(key.size()), cv};
      keys_.append(key);
      ++size_;
      return i;
    }
    if (slot.hash == hash && std::string_view(keys_).substr(slot.offset, slot.length) == key) {
      slot.cv = cv;  // a key given again: the later value wins
      return i;
    }
  }
}

namespace {

// Reads into `cv` the value of one sequence entry: the whole-number "cv" of
// an object, the last "cv" when it is given more than once. False for
// anything else.
bool entryValue(simdjson::dom::element entry, std::int64_t& cv) {
  simdjson::dom::object value;
  if (entry.get(value) != simdjson::SUCCESS) return false;
  simdjson::dom::element last;
  bool found = false;
  for (auto member : value) {
    if (member.key == "cv") {
      last = member.value;
      found = true;
    }
  }
  return found && json::wholeNumber(last, cv);
}

}  // namespace

std::optional<SequenceTable> SequenceTable::decode(std::string_view json) {
  json::Document document;
  simdjson::dom::element root;
  if (document.parse(json).get(root) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::array array;
  if (root.get(array) != simdjson::SUCCESS) return std::nullopt;
  const auto firstElement = array.begin();
  if (firstElement == array.end()) return std::nullopt;
  simdjson::dom::object sequences;
  if ((*firstElement).get(sequences) != simdjson::SUCCESS) return std::nullopt;

  // First pass: every entry's value, and the room the table needs.
  std::vector<std::int64_t> values;
  std::vector<bool> invalidEntries;  // made at the first entry without a valid value
  std::size_t keyBytes = 0;
  for (auto entry : sequences) {
    std::int64_t cv = 0;
    if (!entryValue(entry.value, cv)) {
      if (invalidEntries.empty()) invalidEntries.resize(sequences.size());
      invalidEntries[values.size()] = true;
    }
    values.push_back(cv);
    keyBytes += entry.key.size();
  }

  SequenceTable table;
  if (values.empty()) return table;
  table.keys_.reserve(keyBytes);
  // At most two thirds full, so that probe runs stay short.
  table.slots_.resize(values.size() + values.size() / 2 + 1);
  // A key given again replaces the earlier entry, valid or not: what counts
  // is whether the last entry of each key is valid.
  std::vector<bool> invalidSlots(invalidEntries.empty() ? 0 : table.slots_.size());
  std::size_t invalidCount = 0;
  const auto insert = [&](std::string_view key, std::uint64_t hash, std::size_t entry) {
    const std::size_t slot = table.insert(key, hash, values[entry]);
    if (slot == kNoSlot) return false;
    if (invalidEntries.empty()) return true;
    if (invalidSlots[slot]) --invalidCount;
    invalidSlots[slot] = invalidEntries[entry];
    if (invalidEntries[entry]) ++invalidCount;
    return true;
  };

  // Each key's slot is fetched a few keys ahead of its insertion, so that the
  // table's cache misses overlap. A key that is not in NFC is normalized into
  // the storage of its place in the ring.
  struct Pending {
    std::string_view key;
    std::uint64_t hash;
  };
  constexpr std::size_t kAhead = 8;
  std::array<Pending, kAhead> pending{};
  std::array<std::string, kAhead> normalizedKeys;
  std::size_t index = 0;
  for (auto entry : sequences) {
    Pending& slot = pending[index % kAhead];
    if (index >= kAhead && !insert(slot.key, slot.hash, index - kAhead)) return std::nullopt;
    const std::string_view key = text::canonicalForm(entry.key, normalizedKeys[index % kAhead]);
    const std::uint64_t hash = hashOfText(key);
    __builtin_prefetch(&table.slots_[table.home(hash)]);
    slot = Pending{key, hash};
    ++index;
  }
  for (std::size_t i = index > kAhead ? index - kAhead : 0; i < index; ++i) {
    const Pending& slot = pending[i % kAhead];
    if (!insert(slot.key, slot.hash, i)) return std::nullopt;
  }
  if (invalidCount != 0) return std::nullopt;
  return table;
}

}  // namespace lumora
