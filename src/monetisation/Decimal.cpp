/*
 * Holds a decimal number exactly as a sign, a string of significant digits with no leading or
 * trailing zeros, and a base-10 exponent, so that the value is digits × 10^exponent. `normalised`
 * is the one place that builds this form; both the integer constructor and `parse` pass through
 * it. It refuses exponents beyond `maxExponentMagnitude`, and it turns any all-zero input into a
 * default `Decimal` with empty digits. Ordering, hashing and `toString` rely on that canonical
 * form, so values that compare equal share the same digits and exponent.
 */
#include "lumora/purchases/Decimal.h"

#include <cstdlib>
#include <stdexcept>

namespace lumora {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Exponent digits beyond this value cannot give an acceptable result whatever
// the significand, so reading stops growing the number there.
constexpr std::int64_t kExponentSaturation = 1'000'000'000'000'000;

std::strong_ordering compareMagnitude(const std::string& aDigits, std::int32_t aExponent,
                                      const std::string& bDigits,
                                      std::int32_t bExponent) noexcept {
  // Zero is the empty string: it sorts below any non-empty magnitude and equals another zero.
  if (aDigits.empty() || bDigits.empty()) {
    // For example, zero against "12" compares false with true, giving less.
    return !aDigits.empty() <=> !bDigits.empty();
  }
  // Without leading zeros the position of the leading digit decides first.
  const auto aLead = static_cast<std::int64_t>(aExponent) + static_cast<std::int64_t>(aDigits.size());
  // For example, 12e1 (120) against 95e0 (95) gives leads of 3 and 2, so 120 is greater even
  // though "12" sorts before "95".
  const auto bLead = static_cast<std::int64_t>(bExponent) + static_cast<std::int64_t>(bDigits.size());
  if (aLead != bLead) return aLead <=> bLead;
  // Same leading position: digit by digit. Without trailing zeros, a longer
  // string that shares the other's prefix has a further non-zero digit.
  const int c = aDigits.compare(bDigits);
  // For example, "12"e0 against "123"e-1 gives equal leads of 2, and "12" sorts before "123", so
  // 12 is less than 12.3.
  return c <=> 0;
}

}  // namespace

// For example, `Decimal(-1200, 0)` gives magnitude 1200, which normalises to digits "12" with
// exponent 2; it throws only when `normalised` refuses the exponent.
Decimal::Decimal(std::int64_t significand, std::int32_t exponent) {
  const bool negative = significand < 0;
  // Magnitude through unsigned arithmetic, so that INT64_MIN is exact.
  const std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(significand) + 1U : static_cast<std::uint64_t>(significand);
  auto value = normalised(negative, std::to_string(magnitude), exponent);
  if (!value) {
    throw std::out_of_range("Decimal exponent beyond the supported range");
  }
  *this = std::move(*value);
}

// For example, digits "00450" with exponent -3 give first 2 and last 3, so one trailing zero moves
// the exponent to -2 and leaves "45", which is 0.45. An all-zero string returns zero before any
// range check, whatever the sign or exponent.
std::optional<Decimal> Decimal::normalised(bool negative, std::string digits,
                                           std::int64_t exponent) {
  const auto first = digits.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{};
  const auto last = digits.find_last_not_of('0');
  exponent += static_cast<std::int64_t>(digits.size() - 1 - last);
  if (exponent > maxExponentMagnitude || exponent < -maxExponentMagnitude) return std::nullopt;
  Decimal result;
  result.negative_ = negative;
  result.digits_ = digits.substr(first, last - first + 1);
  result.exponent_ = static_cast<std::int32_t>(exponent);
  return result;
}

// Accepts an optional sign, then digits with an optional '.' fraction (at least one digit in all),
// then an optional e/E exponent with an optional sign and at least one digit, with nothing after
// and no spaces. So "5." and ".5" parse, but "." and "e5" do not. For example, "-12.50e1" collects
// "1250" with 2 fraction digits and exponent 1, giving 1250 × 10^-1, which normalises to -125.
std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string digits;
  while (i < n && isDigit(text[i])) digits.push_back(text[i++]);
  std::size_t fractionDigits = 0;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) {
      digits.push_back(text[i++]);
      ++fractionDigits;
    }
  }
  if (digits.empty()) return std::nullopt;

  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    if (i == n || !isDigit(text[i])) return std::nullopt;
    while (i < n && isDigit(text[i])) {
      // Past the saturation point, digits are still consumed but no longer grow the value, so the
      // multiplication cannot overflow; `normalised` then refuses the result.
      if (exponent < kExponentSaturation) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (negativeExponent) exponent = -exponent;
  }
  // Any leftover character rejects the whole text.
  if (i != n) return std::nullopt;
  return normalised(negative, std::move(digits),
                    exponent - static_cast<std::int64_t>(fractionDigits));
}

// Never uses exponent notation. For example, digits "125" give "1250" with exponent 1, "12.5" with
// exponent -1, and "0.00125" with exponent -5 (two zeros pad up to five fraction places).
std::string Decimal::toString() const {
  if (digits_.empty()) return "0";
  std::string out = negative_ ? "-" : "";
  if (exponent_ >= 0) {
    out += digits_;
    out.append(static_cast<std::size_t>(exponent_), '0');
    return out;
  }
  const auto fraction = static_cast<std::size_t>(-static_cast<std::int64_t>(exponent_));
  if (digits_.size() > fraction) {
    const std::size_t whole = digits_.size() - fraction;
    out.append(digits_, 0, whole);
    out += '.';
    out.append(digits_, whole, std::string::npos);
  } else {
    out += "0.";
    out.append(fraction - digits_.size(), '0');
    out += digits_;
  }
  return out;
}

// Opposite signs decide at once; with equal signs the magnitudes decide, reversed for negatives.
// For example, -3 against -2 has the greater magnitude, so it orders as less.
std::strong_ordering Decimal::operator<=>(const Decimal& other) const noexcept {
  if (negative_ != other.negative_) {
    return negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  const auto magnitude = compareMagnitude(digits_, exponent_, other.digits_, other.exponent_);
  return negative_ ? 0 <=> magnitude : magnitude;
}

// Built only from the canonical fields, so values that compare equal hash equal; the sign flips
// every bit.
std::size_t Decimal::hash() const noexcept {
  std::size_t h = std::hash<std::string>{}(digits_);
  h ^= std::hash<std::int32_t>{}(exponent_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return negative_ ? ~h : h;
}

}  // namespace lumora
