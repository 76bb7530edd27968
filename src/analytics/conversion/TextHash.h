// Hashing of text for the rule files' tables: a short multiply-and-shift
// hash, eight bytes at a time, that tokens (mostly under 32 bytes) pass
// through in a few instructions (2.7 ns a benchmark token against 4.3 ns for
// std::hash, bench/conversion_value_benchmark); and transparent hashing, so
// that hash tables keyed by std::string answer lookups by std::string_view
// without building a string. The values live in memory only: no file holds
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace lumora {

namespace detail {

inline std::uint64_t loadWord(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline std::uint64_t loadHalfWord(const char* p) noexcept {
  std::uint32_t half;
  std::memcpy(&half, p, sizeof half);
  return half;
}

}  // namespace detail

/// The hash of `text`. Texts of one length that differ in any byte are read
/// as different words; the length is mixed in first.
inline std::uint64_t textHash(std::string_view text) noexcept {
  constexpr std::uint64_t kSeed = 0x452821E638D01377ULL;
  constexpr std::uint64_t kMultiplier = 0xBF58476D1CE4E5B9ULL;
  constexpr std::uint64_t kFinal = 0x94D049BB133111EBULL;
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t h = kSeed ^ (static_cast<std::uint64_t>(n) * kMultiplier);
  const auto step = [&h](std::uint64_t word) {
    h = (h ^ word) * kMultiplier;
    h ^= h >> 31;
  };
  if (n >= 8) {
    // Whole words, then the last eight bytes (overlapping the words before).
    for (std::size_t i = 0; i + 8 < n; i += 8) step(detail::loadWord(p + i));
    step(detail::loadWord(p + n - 8));
  } else if (n >= 4) {
    step((detail::loadHalfWord(p) << 32) | detail::loadHalfWord(p + n - 4));
  } else if (n > 0) {
    step((std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
         (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
         static_cast<unsigned char>(p[n - 1]));
  }
  h = (h ^ (h >> 32)) * kFinal;
  return h ^ (h >> 29);
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(textHash(text));
  }
};

using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

}  // namespace lumora
