// The decoded content of a sequence file: sequence keys to conversion values,
// in one flat, immutable hash table. Our own rather than std::unordered_map:
// on the 100,000-key benchmark file the map keeps 1.70x the file's bytes
// against 1.16x, and builds in about 5x the time (bench/conversion_value_benchmark).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/conversion/LongestRunLookup.h"

namespace lumora {

class SequenceTable {
 public:
  /// An empty table.
  SequenceTable() = default;

  /// Decodes a sequence file: a JSON array whose first element is an object
  /// mapping sequence keys to objects with a whole-number member "cv" (other
  /// members ignored, whatever they hold; later elements never read). Keys are
  /// stored in NFC; a key given again (or in a canonically equivalent form),
  /// and a "cv" given again, count with their last value. A leading
  /// byte-order mark is skipped. None for malformed JSON or UTF-8, another
  /// shape, an empty array, or a (last) entry whose "cv" is missing,
  /// fractional or out of range. Files in the plain form that exports write
  /// are read without building a JSON document, in little more memory than
  /// the text and the table. When refusing the text, sets `whyNot` (if
  /// given) to why, naming the position of a syntax error or the path of the
  /// entry at fault ("[0][\"a|b\"].cv").
  static std::optional<SequenceTable> decode(std::string_view json,
                                             std::string* whyNot = nullptr);
  /// The same, releasing the text (leaving `json` empty) as soon as it is no
  /// longer needed, before the table is indexed.
  static std::optional<SequenceTable> decodeReleasing(std::string&& json,
                                                      std::string* whyNot = nullptr);

  /// The value stored under `key`, compared by canonical equivalence. Keys
  /// already in NFC (all ASCII keys) are looked up without allocating.
  std::optional<std::int64_t> find(std::string_view key) const;

  /// The value stored under the non-empty "|"-separated pieces of `text`
  /// joined with "|", without building that text (for NFC text).
  std::optional<std::int64_t> findJoinedPieces(std::string_view text) const;

  /// The value of the longest listed run of the most recent pieces of `key`:
  /// `find(key)`, then `findJoinedPieces` of the rest of the key after its
  /// first non-empty piece, and so on; none when every run misses. The key is
  /// brought to NFC once, each piece hashed once, and each run's hash derived
  /// from the key's: the cost is linear in the key's length, whatever the
  /// stored keys. A key in NFC of up to 32 pieces is looked up without
  /// allocating.
  std::optional<std::int64_t> findLongestRun(std::string_view key) const;

  /// One "|"-separated piece of a key: where it starts in the key and its
  /// `pieceHash`.
  using Piece = pieces::Piece;
  static std::uint64_t pieceHash(std::string_view piece) noexcept {
    return pieces::pieceHash(piece);
  }
  /// Every "|"-separated piece of `text` (empty ones included) with its
  /// hash, in order, written to `out` as far as it holds them; the number of
  /// pieces, which may exceed `out.size()`.
  static std::size_t splitPieces(std::string_view text, std::span<Piece> out) noexcept {
    return pieces::splitPieces(text, out);
  }
  /// `findLongestRun` of a key already in NFC, given every piece of it in
  /// order (empty ones included), so that a caller that keeps the pieces of
  /// a key it extends hashes each piece once.
  std::optional<std::int64_t> findLongestRun(std::string_view canonicalKey,
                                             std::span<const Piece> pieces) const;

  std::size_t size() const noexcept { return size_; }
  /// Bytes held by the table (keys, entries and slots).
  std::size_t memoryBytes() const noexcept {
    return keys_.capacity() + offsets_.capacity() * sizeof(std::uint32_t) +
           narrowValues_.capacity() * sizeof(std::int32_t) +
           wideValues_.capacity() * sizeof(std::int64_t) + slots_.capacity() * sizeof(Slot);
  }

 private:
  // An open-addressing slot: the entry's index plus one (0 marks an empty
  // slot) and the high half of its key's hash, which most probes of other
  // keys stop at.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t entry = 0;
  };

  // Keys of more pieces than this (only tokens that hold "|" make them) are
  // split into a vector rather than on the stack.
  static constexpr std::size_t kMaxPieces = 32;

  static std::optional<SequenceTable> decodeText(std::string_view json, std::string* owned,
                                                 std::string* whyNot);
  // The longest-run lookup is defined with the piece search
  // (LongestRunLookup.cpp).
  std::optional<std::int64_t> findRuns(std::string_view key, std::span<const Piece> pieces) const;
  static std::uint32_t tagOf(std::uint64_t hash) noexcept {
    return static_cast<std::uint32_t>(hash >> 32);
  }
  // The slots are a power of two in number.
  std::size_t home(std::uint64_t hash) const noexcept {
    return static_cast<std::size_t>(hash) & (slots_.size() - 1);
  }
  std::size_t next(std::size_t index) const noexcept {
    return (index + 1) & (slots_.size() - 1);
  }
  std::size_t entryCount() const noexcept { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  std::string_view keyOf(std::size_t entry) const noexcept {
    return std::string_view(keys_.data() + offsets_[entry], offsets_[entry + 1] - offsets_[entry]);
  }
  std::int64_t valueOf(std::size_t entry) const noexcept {
    return wide_ ? wideValues_[entry] : narrowValues_[entry];
  }
  /// The value of the key whose hash is `hash` and for which `equal` of its
  /// stored text holds.
  template <class Equal>
  std::optional<std::int64_t> probe(std::uint64_t hash, const Equal& equal) const noexcept {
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
  /// Room for `count` entries of `keyBytes` bytes of keys; the values are
  /// kept in 32 bits when `narrow` (the caller has seen that all fit).
  void reserve(std::size_t count, std::size_t keyBytes, bool narrow);
  /// Appends an entry with the key's NFC form (normalized into `storage` when
  /// needed); false when the keys would outgrow 32-bit offsets.
  bool addEntry(std::string_view key, std::int64_t cv, std::string& storage);
  /// The same for a key known to be ASCII when `ascii`.
  bool addEntry(std::string_view key, bool ascii, std::int64_t cv, std::string& storage);
  /// Gives back the room that `reserve` took and the entries did not use.
  void shrinkToFit();
  // The fewest bytes of text an entry of the plain form takes: "":{"cv":0}
  // and a comma.
  static constexpr std::size_t kMinPlainEntryBytes = 12;
  /// Points the key's slot at `entry`; the slot's index.
  std::size_t insert(std::uint32_t entry, std::uint64_t hash);
  /// Builds the slots over the entries; false when the last entry of some key
  /// is marked in `invalidEntries` (empty: none is), and then the first such
  /// entry in file order is written to `firstInvalid` when given.
  bool index(const std::vector<bool>& invalidEntries, std::size_t* firstInvalid = nullptr);

  // The entries of the file, in file order (a key given again has an entry
  // each time, and its slot points at the last): every key back to back,
  // where each entry's key starts (and, one more, where the last ends), and
  // the values, in 32 bits when every value fits.
  std::string keys_;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::int32_t> narrowValues_;
  std::vector<std::int64_t> wideValues_;
  bool wide_ = false;
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t maxPieces_ = 0;  // the most "|"-separated pieces of any key
};

}  // namespace lumora
