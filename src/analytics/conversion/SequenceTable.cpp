#include "analytics/conversion/SequenceTable.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <cstring>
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

// The high bit of each byte of `word` that is "|", exactly: no carry passes
// between bytes.
std::uint64_t barBits(std::uint64_t word) noexcept {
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

// Calls `visit` with every "|"-separated piece of `text`, empty ones
// included.
template <class Visit>
void forEachPiece(std::string_view text, Visit&& visit) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = start + firstBar(data + start, size - start);
    if (bar == size) break;
    visit(std::string_view(data + start, bar - start));
    start = bar + 1;
  }
  visit(std::string_view(data + start, size - start));
}

// The hash of `text` as written; the number of its "|"-separated pieces
// (empty ones included) is added to `pieces`.
std::uint64_t hashOfText(std::string_view text, std::size_t& pieces) noexcept {
  std::uint64_t h = kSeed;
  forEachPiece(text, [&](std::string_view piece) {
    h = mix(h, piece);
    ++pieces;
  });
  return h;
}

// The same without the count (a separate walk: the index build's one is
// kept inline this way).
std::uint64_t hashOfText(std::string_view text) noexcept {
  std::uint64_t h = kSeed;
  forEachPiece(text, [&h](std::string_view piece) { h = mix(h, piece); });
  return h;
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
  return h;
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

// The start of the `count`-th non-empty piece of `key` counted from its end
// (0 when it has fewer).
std::size_t startOfLastPieces(std::string_view key, std::size_t count) noexcept {
  std::size_t end = key.size();
  for (std::size_t i = key.size(); i > 0; --i) {
    if (key[i - 1] != '|') continue;
    if (i < end && --count == 0) return i;
    end = i - 1;
  }
  return 0;
}

}  // namespace

template <class Equal>
std::optional<std::int64_t> SequenceTable::probe(std::uint64_t hash,
                                                 const Equal& equal) const noexcept {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t tag = tagOf(hash);
  for (std::size_t i = home(hash);; i = next(i)) {
    const Slot slot = slots_[i];
    if (slot.entry == 0) return std::nullopt;
    if (slot.tag == tag) {
      if (equal(keyOf(slot.entry - 1))) return valueOf(slot.entry - 1);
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

std::uint64_t SequenceTable::pieceHash(std::string_view piece) noexcept { return hashOfPiece(piece); }

std::size_t SequenceTable::splitPieces(std::string_view text, std::span<Piece> out) noexcept {
  std::size_t count = 0;
  forEachPiece(text, [&](std::string_view piece) {
    if (count < out.size()) {
      out[count] = Piece{static_cast<std::size_t>(piece.data() - text.data()), hashOfPiece(piece)};
    }
    ++count;
  });
  return count;
}

std::optional<std::int64_t> SequenceTable::findLongestRun(std::string_view key) const {
  std::string storage;
  key = text::canonicalForm(key, storage);
  if (slots_.empty()) return std::nullopt;

  // Every piece of the key, its start and its hash. A key of more pieces
  // than this (tokens may hold "|" themselves) is looked up run by run.
  std::array<Piece, kMaxPieces> pieces;
  const std::size_t count = splitPieces(key, pieces);
  if (count <= kMaxPieces) return findRuns(key, std::span<const Piece>(pieces.data(), count));
  return findRunByRun(key);
}

std::optional<std::int64_t> SequenceTable::findLongestRun(std::string_view canonicalKey,
                                                          std::span<const Piece> pieces) const {
  if (slots_.empty()) return std::nullopt;
  if (pieces.size() <= kMaxPieces) return findRuns(canonicalKey, pieces);
  return findRunByRun(canonicalKey);
}

std::optional<std::int64_t> SequenceTable::findRuns(std::string_view key,
                                                    std::span<const Piece> pieces) const {
  // A key or run of more pieces than any stored key matches none, and is
  // not probed: a run stands for the key of its non-empty pieces alone.
  const std::size_t count = pieces.size();
  if (count <= maxPieces_) {
    std::uint64_t whole = kSeed;
    for (const Piece& piece : pieces) whole = mixHash(whole, piece.hash);
    if (auto value = probe(whole, [key](std::string_view stored) { return stored == key; })) {
      return value;
    }
  }

  // Each run starts at a non-empty piece after the first non-empty one, and
  // is hashed over its non-empty pieces only.
  std::array<bool, kMaxPieces> filled;
  std::size_t nonEmpty = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = i + 1 < count ? pieces[i + 1].start - 1 : key.size();
    filled[i] = end > pieces[i].start;
    nonEmpty += filled[i] ? 1u : 0u;
  }
  const bool anyEmpty = nonEmpty < count;
  bool first = true;
  // `nonEmpty` counts the non-empty pieces from `run` on.
  for (std::size_t run = 0; run < count; ++run) {
    if (!filled[run]) continue;
    const bool tooLong = nonEmpty-- > maxPieces_;
    if (first) {
      first = false;
      continue;
    }
    if (tooLong) continue;
    std::uint64_t h = kSeed;
    bool gaps = false;  // empty pieces in the run, which its stored key leaves out
    if (anyEmpty) {
      for (std::size_t i = run; i < count; ++i) {
        if (filled[i]) {
          h = mixHash(h, pieces[i].hash);
        } else {
          gaps = true;
        }
      }
    } else {
      for (std::size_t i = run; i < count; ++i) h = mixHash(h, pieces[i].hash);
    }
    const std::string_view rest = key.substr(pieces[run].start);
    if (auto value = probe(h, [rest, gaps](std::string_view stored) {
          return gaps ? equalsJoinedPieces(stored, rest) : stored == rest;
        })) {
      return value;
    }
  }
  return std::nullopt;
}

// The run-by-run walk, for keys of many pieces. A run of more non-empty
// pieces than any stored key holds matches none: the walk starts at the
// longest run that could match, so that it passes over the key at most that
// many times however many pieces the key has.
std::optional<std::int64_t> SequenceTable::findRunByRun(std::string_view key) const {
  if (auto value = probe(hashOfText(key), [key](std::string_view stored) { return stored == key; })) {
    return value;
  }
  std::size_t at = nextPieceStart(key, 0);
  const std::size_t firstEnd = key.find('|', at);
  if (firstEnd == std::string_view::npos) return std::nullopt;
  at = std::max(nextPieceStart(key, firstEnd), startOfLastPieces(key, maxPieces_));
  for (;;) {
    if (at == key.size()) return std::nullopt;
    const std::string_view rest = key.substr(at);
    if (auto value = probe(hashOfJoinedPieces(rest), [rest](std::string_view stored) {
          return equalsJoinedPieces(stored, rest);
        })) {
      return value;
    }
    const std::size_t end = key.find('|', at);
    if (end == std::string_view::npos) return std::nullopt;
    at = nextPieceStart(key, end);
  }
}

void SequenceTable::shrinkToFit() {
  keys_.shrink_to_fit();
  offsets_.shrink_to_fit();
  narrowValues_.shrink_to_fit();
  wideValues_.shrink_to_fit();
}

void SequenceTable::reserve(std::size_t count, std::size_t keyBytes, bool narrow) {
  wide_ = !narrow;
  keys_.reserve(keyBytes);
  offsets_.reserve(count + 1);
  if (wide_) {
    wideValues_.reserve(count);
  } else {
    narrowValues_.reserve(count);
  }
}

bool SequenceTable::addEntry(std::string_view key, std::int64_t cv, std::string& storage) {
  return addEntry(key, false, cv, storage);
}

bool SequenceTable::addEntry(std::string_view key, bool ascii, std::int64_t cv,
                             std::string& storage) {
  if (!ascii) key = text::canonicalForm(key, storage);  // ASCII is its own NFC form
  if (!wide_ && (cv < std::numeric_limits<std::int32_t>::min() ||
                 cv > std::numeric_limits<std::int32_t>::max())) {
    // The first value beyond 32 bits: every value goes to 64 bits.
    wideValues_.reserve(std::max(narrowValues_.capacity(), narrowValues_.size() + 1));
    wideValues_.assign(narrowValues_.begin(), narrowValues_.end());
    std::vector<std::int32_t>().swap(narrowValues_);
    wide_ = true;
  }
  if (keys_.size() + key.size() > std::numeric_limits<std::uint32_t>::max() ||
      entryCount() >= std::numeric_limits<std::uint32_t>::max() - 1) {
    return false;
  }
  if (offsets_.empty()) offsets_.push_back(0);
  keys_.append(key);
  offsets_.push_back(static_cast<std::uint32_t>(keys_.size()));
  if (wide_) {
    wideValues_.push_back(cv);
  } else {
    narrowValues_.push_back(static_cast<std::int32_t>(cv));
  }
  return true;
}

std::size_t SequenceTable::insert(std::uint32_t entry, std::uint64_t hash) {
  const std::uint32_t tag = tagOf(hash);
  const std::string_view key = keyOf(entry);
  for (std::size_t i = home(hash);; i = next(i)) {
    Slot& slot = slots_[i];
    if (slot.entry == 0) {
      slot = Slot{tag, entry + 1};
      ++size_;
      return i;
    }
    if (slot.tag == tag && keyOf(slot.entry - 1) == key) {
      slot.entry = entry + 1;  // a key given again: the later entry wins
      return i;
    }
  }
}

bool SequenceTable::index(const std::vector<bool>& invalidEntries) {
  const std::size_t count = entryCount();
  if (count == 0) return true;
  // At most half full, so that the probes of keys not held (most lookups
  // try a few) stop after a slot or two.
  slots_.resize(std::bit_ceil(2 * count));
  // Each key's slot is fetched a few keys ahead of its insertion, so that
  // the table's cache misses overlap.
  constexpr std::size_t kAhead = 8;
  std::array<std::uint64_t, kAhead> hashes{};
  for (std::size_t i = 0; i < count + kAhead; ++i) {
    if (i >= kAhead) insert(static_cast<std::uint32_t>(i - kAhead), hashes[i % kAhead]);
    if (i < count) {
      std::size_t pieces = 0;
      const std::uint64_t hash = hashOfText(keyOf(i), pieces);
      maxPieces_ = std::max(maxPieces_, pieces);
      __builtin_prefetch(&slots_[home(hash)]);
      hashes[i % kAhead] = hash;
    }
  }
  // What counts is whether the last entry of each key is valid.
  if (invalidEntries.empty()) return true;
  for (const Slot& slot : slots_) {
    if (slot.entry != 0 && invalidEntries[slot.entry - 1]) return false;
  }
  return true;
}

namespace {

// The form that exports write, read without building a document: one array
// holding one object whose members each hold an object of plain members: a
// "cv" that is a plain whole number of at most 18 digits, and others that
// are a plain whole number, a string, true, false or null. Strings hold no
// escape and no control character; the text is valid UTF-8 (checked by the
// caller). Every text in this form is JSON that the document reader reads to
// the same entries; for anything else the scan stops and the caller reads
// the file as a document. Kept beside simdjson because the document path
// decodes the 100,000-key benchmark file in about 23x the time (197 ms
// against 8.4 ms, bench/conversion_value_benchmark) and holds a copy of it.
class PlainSequenceScanner {
 public:
  explicit PlainSequenceScanner(std::string_view json)
      : at_(json.data()), end_(json.data() + json.size()) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (json.starts_with(kByteOrderMark)) at_ += kByteOrderMark.size();
  }

  // Calls `onEntry(key, ascii, cv)` for each entry in order (`ascii` false
  // when the key may hold bytes beyond ASCII); false (after any number of
  // calls) when the text is not in the form.
  template <class OnEntry>
  bool scan(OnEntry&& onEntry) {
    if (!skipTo('[') || !skipTo('{')) return false;
    skipBlanks();
    if (!take('}')) {
      for (;;) {
        std::string_view key;
        bool ascii = true;
        std::int64_t cv = 0;
        if (!string(key, ascii) || !(usualEntry(cv) || (skipTo(':') && entry(cv)))) {
          return false;
        }
        if (!onEntry(key, ascii, cv)) return false;
        skipBlanks();
        if (take('}')) break;
        if (!take(',')) return false;
        skipBlanks();
      }
    }
    if (!skipTo(']')) return false;
    skipBlanks();
    return at_ == end_;
  }

 private:
  static bool isBlank(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  void skipBlanks() noexcept {
    while (at_ != end_ && isBlank(*at_)) ++at_;
  }
  bool take(char c) noexcept {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  bool skipTo(char c) noexcept {
    skipBlanks();
    return take(c);
  }

  // A string without escapes or control characters; `at_` on its quote.
  // Eight bytes at a time: the first quote, backslash or control character
  // ends it.
  bool string(std::string_view& out) noexcept {
    bool ascii = true;
    return string(out, ascii);
  }
  // The same; `ascii` false when the string may hold bytes beyond ASCII.
  bool string(std::string_view& out, bool& ascii) noexcept {
    if (!take('"')) return false;
    const char* const start = at_;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::uint64_t seen = 0;
    while (end_ - at_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at_, sizeof word);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      // A byte's high bit set where it is zero (or below 0x20): exact for
      // the lowest such byte, which is all that counts.
      const std::uint64_t stops = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                  ((word - kOnes * 0x20) & ~word);
      const std::uint64_t found = stops & kHigh;
      if (found != 0) {
        const int before = std::countr_zero(found) / 8;
        seen |= before == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - 8 * before));
        at_ += before;
        break;
      }
      seen |= word;
      at_ += 8;
    }
    for (; at_ != end_; ++at_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        out = std::string_view(start, static_cast<std::size_t>(at_ - start));
        ascii = (seen & kHigh) == 0;
        ++at_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
      seen |= c;
    }
    return false;
  }

  // -?(0|[1-9][0-9]{0,17}), not followed by more of a number.
  bool wholeNumber(std::int64_t& out) noexcept {
    const bool negative = take('-');
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    std::int64_t value = 0;
    if (*at_ == '0') {
      ++at_;
    } else {
      // 18 digits at most: no overflow.
      for (int digits = 0; digits < 18 && at_ != end_ && *at_ >= '0' && *at_ <= '9'; ++digits) {
        value = value * 10 + (*at_++ - '0');
      }
    }
    if (at_ != end_ &&
        ((*at_ >= '0' && *at_ <= '9') || *at_ == '.' || *at_ == 'e' || *at_ == 'E')) {
      return false;
    }
    out = negative ? -value : value;
    return true;
  }

  bool literal(std::string_view word) noexcept {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // A member's value other than "cv", read and dropped.
  bool plainValue() noexcept {
    if (at_ == end_) return false;
    std::string_view text;
    std::int64_t number = 0;
    switch (*at_) {
      case '"': return string(text);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return wholeNumber(number);
    }
  }

  // The colon and object of one entry as exports write them, `: {"cv": N}`,
  // read in one step; `at_` is left where it was for anything else, which
  // `entry` reads.
  bool usualEntry(std::int64_t& cv) noexcept {
    constexpr std::string_view kHead = R"(: {"cv": )";
    if (static_cast<std::size_t>(end_ - at_) < kHead.size() ||
        std::memcmp(at_, kHead.data(), kHead.size()) != 0) {
      return false;
    }
    const char* const from = at_;
    at_ += kHead.size();
    if (wholeNumber(cv) && take('}')) return true;
    at_ = from;
    return false;
  }

  // The object of one entry; its last "cv", which it must have.
  bool entry(std::int64_t& cv) noexcept {
    if (!skipTo('{')) return false;
    skipBlanks();
    bool found = false;
    if (take('}')) return false;
    for (;;) {
      std::string_view name;
      if (!string(name) || !skipTo(':')) return false;
      skipBlanks();
      if (name == "cv") {
        if (!wholeNumber(cv)) return false;
        found = true;
      } else if (!plainValue()) {
        return false;
      }
      skipBlanks();
      if (take('}')) return found;
      if (!take(',')) return false;
      skipBlanks();
    }
  }

  const char* at_;
  const char* const end_;
};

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

// Frees the text that `owned` holds, if any.
void release(std::string* owned) {
  if (owned != nullptr) std::string().swap(*owned);
}

}  // namespace

std::optional<SequenceTable> SequenceTable::decode(std::string_view json) {
  return decode(json, nullptr);
}

std::optional<SequenceTable> SequenceTable::decodeReleasing(std::string&& json) {
  return decode(json, &json);
}

std::optional<SequenceTable> SequenceTable::decode(std::string_view json, std::string* owned) {
  SequenceTable table;
  std::string storage;  // a key's NFC form, when it is not in NFC already

  // Files as exports write them: one scan of the text, no document. The
  // table takes room for as many entries and key bytes as the text could
  // hold (pages never written are never made resident), and gives back what
  // it did not use once the text is released.
  if (simdjson::validate_utf8(json.data(), json.size())) {
    table.reserve(json.size() / kMinPlainEntryBytes + 1, json.size(), true);
    if (PlainSequenceScanner(json).scan([&](std::string_view key, bool ascii, std::int64_t cv) {
          return table.addEntry(key, ascii, cv, storage);
        })) {
      release(owned);  // the text is not needed any more
      table.shrinkToFit();
      if (!table.index({})) return std::nullopt;
      return table;
    }
    table = SequenceTable();
  }

  // Any other text, as a JSON document.
  json::Document document;
  simdjson::dom::element root;
  if (document.parse(json).get(root) != simdjson::SUCCESS) return std::nullopt;
  release(owned);  // the document holds a copy
  simdjson::dom::array array;
  if (root.get(array) != simdjson::SUCCESS) return std::nullopt;
  const auto firstElement = array.begin();
  if (firstElement == array.end()) return std::nullopt;
  simdjson::dom::object sequences;
  if ((*firstElement).get(sequences) != simdjson::SUCCESS) return std::nullopt;

  // A key given again replaces the earlier entry, valid or not.
  std::vector<bool> invalidEntries;  // made at the first entry without a valid value
  table.reserve(sequences.size(), 0, false);
  for (auto entry : sequences) {
    std::int64_t cv = 0;
    if (!entryValue(entry.value, cv)) {
      if (invalidEntries.empty()) invalidEntries.resize(sequences.size());
      invalidEntries[table.entryCount()] = true;
    }
    if (!table.addEntry(entry.key, cv, storage)) return std::nullopt;
  }
  if (!table.index(invalidEntries)) return std::nullopt;
  return table;
}

}  // namespace lumora
