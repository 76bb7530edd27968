/*
 * Tests the text that EventValue::description gives for every kind of value, and how values are
 * stored. The floating-point rows fix exact strings, while a random sweep checks
 * detail::formatFloating more broadly: its text must read back to the same bits and carry the same
 * significant digits as std::to_chars' shortest form. The last test checks that as<T>() returns a
 * non-null pointer only for the kind actually held, and checks what copies and moves leave behind.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "analytics/EventValueText.h"
#include "lumora/Event.h"

namespace lumora {
namespace {

TEST(EventValueTest, FloatingPointTextIsShortestAndAlwaysHasAFraction) {
  const std::pair<EventValue, std::string> rows[] = {
      {3.0, "3.0"},
      {4.5, "4.5"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {100000.0, "100000.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1.0e+16"},
      {-2.5e17, "-2.5e+17"},
      {0.0001, "0.0001"},
      {0.00001, "1.0e-05"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5.0e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      // Floats keep their own shortest digits.
      {4.99f, "4.99"},
      {0.1f, "0.1"},
      {16777216.0f, "16777216.0"},
      {3.0e38f, "3.0e+38"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(value.description(), text);
}

// Any double: the text reads back as the same number and has no more digits
// than the shortest round-trip form.
TEST(EventValueTest, FloatingPointTextReadsBackForAnyDouble) {
  // A fixed seed makes any failing input repeat on the next run.
  std::mt19937_64 random(20240501);
  for (int i = 0; i < 200000; ++i) {
    // Taking raw bits rather than a uniform distribution reaches every exponent, subnormals
    // included. NaN and infinity patterns are skipped because their text has no digits to compare.
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    char buffer[detail::kValueTextCapacity];
    const std::string text(buffer, detail::formatFloating(value, buffer));
    // Every finite result has a point, even in exponent form such as "1.0e+16".
    ASSERT_NE(text.find('.'), std::string::npos) << text;
    double back = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(parsed.ptr, text.data() + text.size()) << text;
    // Comparing bits rather than values keeps -0.0 and 0.0 apart.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;

    char shortest[detail::kValueTextCapacity];
    // Scientific format with no precision gives the shortest digits that still round-trip.
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value,
                                   std::chars_format::scientific).ptr;
    const std::string_view digitsOnly(shortest, static_cast<std::size_t>(end - shortest));
    // Keeps only the mantissa digits without leading or trailing zeros. For example, "1.0e+16"
    // gives "10" and then "1", and to_chars' "1e+16" also gives "1".
    const auto significant = [](std::string_view s) {
      s = s.substr(0, s.find('e'));
      std::string digits;
      for (const char c : s) {
        if (c >= '0' && c <= '9') digits += c;
      }
      const auto first = digits.find_first_not_of('0');
      const auto last = digits.find_last_not_of('0');
      // An all-zero mantissa, as for 0.0, gives an empty string on both sides.
      return first == std::string::npos ? std::string() : digits.substr(first, last - first + 1);
    };
    ASSERT_EQ(significant(text), significant(digitsOnly)) << text;
  }
}

TEST(EventValueTest, DescriptionsOfEveryKind) {
  using std::chrono::sys_days;
  // Adding 59999 ms takes the time to 23:59:59.999, and the row expects "23:59:59", so fractional
  // seconds are dropped rather than rounded up.
  const auto date = EventValue::Date(sys_days{std::chrono::year{1969} / 12 / 31}) +
                    std::chrono::hours{23} + std::chrono::minutes{59} +
                    std::chrono::milliseconds{59999};
  const std::pair<EventValue, std::string> rows[] = {
      {"Forest Zone", "Forest Zone"},
      {std::string_view("view"), "view"},
      {-42, "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {true, "true"},
      {nullptr, "null"},
      {std::optional<int>{}, "null"},
      {std::optional<int>{5}, "5"},
      {date, "1969-12-31 23:59:59 +0000"},
      {EventValue::List{}, "[]"},
      {EventProperties{}, "{}"},
      {EventValue::List{1, "a \"b\" \\c", 2.0, EventValue::List{true}, date},
       "[1, \"a \\\"b\\\" \\\\c\", 2.0, [true], 1969-12-31 23:59:59 +0000]"},
      {EventProperties{{"b", EventValue::List{nullptr}}, {"A", EventProperties{{"x", 1}}}},
       "{\"A\": {\"x\": 1}, \"b\": [null]}"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(value.description(), text);
}

TEST(EventValueTest, WholeNumbersStayWholeNumbers) {
  // Small unsigned and short inputs are read back as int64, but the uint64 maximum, which int64
  // cannot hold, is read back as uint64.
  EXPECT_NE(EventValue(std::uint8_t{7}).as<std::int64_t>(), nullptr);
  EXPECT_NE(EventValue(7u).as<std::int64_t>(), nullptr);
  EXPECT_NE(EventValue(std::numeric_limits<std::uint64_t>::max()).as<std::uint64_t>(), nullptr);
  EXPECT_EQ(*EventValue(short{-3}).as<std::int64_t>(), -3);
  EXPECT_NE(EventValue(2.0).as<double>(), nullptr);
  EXPECT_NE(EventValue("x").as<std::string>(), nullptr);
  EXPECT_EQ(EventValue("x").as<std::int64_t>(), nullptr);

  // A moved-from value is null, and copies share nested collections.
  EventValue list = EventValue::List{1, 2};
  const EventValue copy = list;
  EventValue moved = std::move(list);
  // After a move the source holds null rather than an empty list.
  EXPECT_NE(list.as<std::nullptr_t>(), nullptr);  // NOLINT(bugprone-use-after-move)
  // Equal pointers show that the copy and the moved-to value share one list.
  EXPECT_EQ(copy.as<EventValue::List>(), moved.as<EventValue::List>());
}

}  // namespace
}  // namespace lumora
