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
  /// members ignored; later elements never read). None for malformed JSON or
  /// UTF-8, another shape, an empty array, a missing, fractional or out of
  /// range "cv", or a member name given twice.
  static std::optional<SequenceTable> decode(std::string_view json);

  /// The value stored under exactly `key`.
  std::optional<std::int64_t> find(std::string_view key) const noexcept;

  /// The value stored under the non-empty "|"-separated pieces of `text`
  /// joined with "|", without building that text.
  std::optional<std::int64_t> findJoinedPieces(std::string_view text) const noexcept;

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
  bool insert(std::string_view key, std::uint64_t hash, std::int64_t cv);

  std::string keys_;  // every key, back to back
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace lumora
