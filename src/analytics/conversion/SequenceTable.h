// The decoded content of a sequence file: sequence keys to conversion values,
// in one flat, immutable hash table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  /// fractional or out of range.
  static std::optional<SequenceTable> decode(std::string_view json);

  /// The value stored under `key`, compared by canonical equivalence. Keys
  /// already in NFC (all ASCII keys) are looked up without allocating.
  std::optional<std::int64_t> find(std::string_view key) const;

  /// The value stored under the non-empty "|"-separated pieces of `text`
  /// joined with "|", without building that text (for NFC text).
  std::optional<std::int64_t> findJoinedPieces(std::string_view text) const;

  /// The value of the longest listed run of the most recent pieces of `key`:
  /// `find(key)`, then `findJoinedPieces` of the rest of the key after its
  /// first non-empty piece, and so on; none when every run misses. The key is
  /// brought to NFC once and each piece hashed once for all the runs.
  std::optional<std::int64_t> findLongestRun(std::string_view key) const;

  std::size_t size() const noexcept { return size_; }
  /// Bytes held by the table (keys and slots).
  std::size_t memoryBytes() const noexcept {
    return keys_.capacity() + slots_.capacity() * sizeof(Slot);
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;  // 0 marks an empty slot
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::int64_t cv = 0;
  };

  std::size_t home(std::uint64_t hash) const noexcept {
    return static_cast<std::size_t>(hash % slots_.size());
  }
  std::size_t next(std::size_t index) const noexcept {
    return index + 1 == slots_.size() ? 0 : index + 1;
  }
  template <class Equal>
  std::optional<std::int64_t> probe(std::uint64_t hash, const Equal& equal) const noexcept;
  /// Stores `cv` under `key`, replacing the value of a key already stored;
  /// the key's slot, or `kNoSlot` when the keys would outgrow 32-bit offsets.
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  std::size_t insert(std::string_view key, std::uint64_t hash, std::int64_t cv);

  std::string keys_;  // every key, back to back
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace lumora
