// An exact base-10 number, as prices are given.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "lumora/Export.h"

namespace lumora {

/// A signed decimal number of any number of digits: (-1)^sign × digits × 10^exponent.
/// It never passes through binary floating point, so 0.99 stays exactly 0.99
/// and a price with thirty digits keeps all thirty. Trailing zeros carry no
/// meaning: 1.50 and 1.5 are the same value and print as "1.5".
class LUMORA_EXPORT Decimal {
 public:
  /// Exponents beyond this (after trailing zeros are folded in) are refused,
  /// so that the plain text form of a value stays of reasonable length.
  static constexpr std::int32_t maxExponentMagnitude = 9999;

  /// Zero.
  Decimal() = default;

  /// significand × 10^exponent, e.g. `Decimal(99, -2)` is 0.99.
  explicit Decimal(std::int64_t significand, std::int32_t exponent = 0);

  /// Binary floating point cannot hold most decimal fractions: build a
  /// Decimal from text or from an integer and an exponent instead.
  template <std::floating_point F>
  Decimal(F) = delete;

  /// Reads "[+|-]digits[.digits][(e|E)[+|-]digits]" (".5" and "5." are
  /// accepted); none for anything else, including blanks, "nan" and "inf",
  /// and for an exponent beyond `maxExponentMagnitude`.
  static std::optional<Decimal> parse(std::string_view text);

  /// Plain notation with every digit and no exponent: "0.99", "-12.5", "1000", "0".
  std::string toString() const;

  bool isZero() const noexcept { return digits_.empty(); }
  bool isNegative() const noexcept { return negative_; }

  bool operator==(const Decimal& other) const noexcept = default;
  /// Numeric order.
  std::strong_ordering operator<=>(const Decimal& other) const noexcept;

  std::size_t hash() const noexcept;

 private:
  // Invariant: digits_ holds the significand's decimal digits with no leading
  // or trailing zero; zero is the empty string, never negative, exponent 0.
  bool negative_ = false;
  std::string digits_;
  std::int32_t exponent_ = 0;

  static std::optional<Decimal> normalised(bool negative, std::string digits,
                                           std::int64_t exponent);
};

inline std::ostream& operator<<(std::ostream& out, const Decimal& value) {
  return out << value.toString();
}

}  // namespace lumora

template <>
struct std::hash<lumora::Decimal> {
  std::size_t operator()(const lumora::Decimal& value) const noexcept { return value.hash(); }
};
