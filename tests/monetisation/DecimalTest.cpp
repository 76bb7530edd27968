/*
 * Exercises Decimal's text parsing, its printing in shortest form, its numeric ordering and
 * hashing, and its construction from an integer and a power-of-ten exponent. Compile-time checks
 * first make sure it cannot be built from floating point and cannot be implicitly converted from
 * an integer.
 */
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "lumora/purchases/Decimal.h"

namespace lumora {
namespace {

// Binary floating point cannot hold a value such as 0.99 exactly, so building from it is rejected
// at compile time; integers need an explicit construction.
static_assert(!std::is_constructible_v<Decimal, double>);
static_assert(!std::is_constructible_v<Decimal, float>);
static_assert(!std::is_convertible_v<std::int64_t, Decimal>);

// Parses or records a failure naming the text, returning zero so the rest of the test still runs.
Decimal dec(const std::string& text) {
  auto value = Decimal::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Decimal{});
}

TEST(Decimal, ParsesAndPrintsEveryDigit) {
  const struct {
    const char* text;
    const char* printed;
  } cases[] = {
      {"0.99", "0.99"},
      {"0.1", "0.1"},
      {"-12.5", "-12.5"},
      {"+3", "3"},
      {"1.50", "1.5"},
      {"007.10", "7.1"},
      {"0.000", "0"},
      {"-0", "0"},
      {".5", "0.5"},
      {"5.", "5"},
      {"1e3", "1000"},
      {"1.25E-2", "0.0125"},
      {"120e-1", "12"},
      {"123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789"},
      {"0.00000000000000000000000000000000000001", "0.00000000000000000000000000000000000001"},
      {"-99999999999999999999999999999999999999999.99",
       "-99999999999999999999999999999999999999999.99"},
  };
  // Printing drops a plus sign, leading and trailing zeros, and the sign of zero, and writes
  // exponents out in full: "1.25E-2" prints as "0.0125". Digits beyond 64 bits are kept.
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.text).toString(), c.printed) << c.text;
  }
}

// Rejects empty or lone signs and points, whitespace, hex, comma separators, a bare exponent, and
// exponents past the limit in either direction.
TEST(Decimal, RefusesWhatIsNotAPlainDecimalNumber) {
  for (const char* text : {"", "-", "+", ".", "-.", "1.2.3", "abc", "1e", "1e+", "e5", "NaN", "inf",
                           " 1", "1 ", "0x1A", "1,5", "--1", "1e10000", "1e-10000"}) {
    EXPECT_EQ(Decimal::parse(text), std::nullopt) << '"' << text << '"';
  }
  // The exponent limit is on the value, not on the digits written.
  EXPECT_EQ(dec("1000e-10002").toString(), "0." + std::string(9998, '0') + "1");
  // Zero with an exponent too large for 64 bits still parses as plain zero.
  EXPECT_EQ(dec("0e99999999999999999999").toString(), "0");
}

TEST(Decimal, OrdersByNumericValue) {
  const struct {
    const char* a;
    const char* b;
    std::strong_ordering order;
  } cases[] = {
      {"0.99", "1", std::strong_ordering::less},
      {"0.990", "0.99", std::strong_ordering::equal},
      {"1e2", "100", std::strong_ordering::equal},
      {"10", "9.99", std::strong_ordering::greater},
      {"0.1", "0.09", std::strong_ordering::greater},
      {"1.01", "1.1", std::strong_ordering::less},
      {"-1", "-0.5", std::strong_ordering::less},
      {"-2", "-1.99", std::strong_ordering::less},
      {"-0.5", "0", std::strong_ordering::less},
      {"0", "0.0001", std::strong_ordering::less},
      {"-0", "0", std::strong_ordering::equal},
      {"123456789012345678901234567890.2", "123456789012345678901234567890.1",
       std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    const Decimal a = dec(c.a);
    const Decimal b = dec(c.b);
    EXPECT_EQ(a <=> b, c.order) << c.a << " vs " << c.b;
    // Swapping the operands must reverse the result, which 0 <=> order gives.
    EXPECT_EQ(b <=> a, 0 <=> c.order) << c.b << " vs " << c.a;
    EXPECT_EQ(a == b, c.order == std::strong_ordering::equal) << c.a << " vs " << c.b;
    if (a == b) {
      // Equal values written differently, such as "0.990" and "0.99", must hash alike.
      EXPECT_EQ(std::hash<Decimal>{}(a), std::hash<Decimal>{}(b)) << c.a;
    }
  }
}

TEST(Decimal, BuildsFromAnIntegerAndAnExponent) {
  // 99 × 10^-2 is 0.99. The minimum int64 prints in full, with no overflow from negating it, and
  // zero with any exponent is zero.
  EXPECT_EQ(Decimal(99, -2), dec("0.99"));
  EXPECT_EQ(Decimal(-1250, -3).toString(), "-1.25");
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).toString(), "-9223372036854775808");
  EXPECT_EQ(Decimal(0, 9).toString(), "0");
  EXPECT_EQ(Decimal(), Decimal(0));
  EXPECT_THROW(Decimal(1, 100000), std::out_of_range);
}

}  // namespace
}  // namespace lumora
