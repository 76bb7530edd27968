// Remote values: the text of their bytes, the number and Boolean readings, and
// the conversion of the host's defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analytics/RemoteConfigValue.h"

namespace lumora {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace remote = platform::remoteconfig;

// Builds a value from the bytes of the text, one byte per char. The view's length ends the text,
// not a NUL, so embedded NULs are kept.
RemoteConfigValue valueOf(std::string_view text) {
  return detail::RemoteConfigValueAccess::make(Bytes(text.begin(), text.end()));
}

TEST(RemoteConfigValueTest, NumberReadingTakesTheWholeTextInTheCLocale) {
  using namespace std::string_view_literals;
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    std::string_view text;
    std::optional<double> expected;
  };
  // Each row pairs a text with its expected number; nullopt means no reading. The whole text must
  // be consumed, so " 42" and "42 " fail. The C locale rejects the comma in "1,5". Overflow is not
  // a failure: "1e999" reads as infinity.
  const Row rows[] = {
      {"42", 42.0},     {"-1.5e3", -1500.0}, {" 42", std::nullopt}, {"42 ", std::nullopt},
      {"", std::nullopt}, {"abc", std::nullopt}, {"\t1", std::nullopt}, {"\n1", std::nullopt},
      {"\v1", std::nullopt}, {"\f1", std::nullopt}, {"\r1", std::nullopt},
      {"+7", 7.0},      {"0.25", 0.25},      {"1,5", std::nullopt},  {".5", 0.5},
      {"0x10", 16.0},   {"1e999", inf},      {"-inf", -inf},         {"1e", std::nullopt},
      {"4\0"sv "2"sv, std::nullopt},  // an embedded NUL is not the end of the text
  };
  for (const auto& row : rows) {
    EXPECT_EQ(valueOf(row.text).numberValue(), row.expected) << '"' << row.text << '"';
  }
  // NaN is checked on its own because NaN never compares equal. EXPECT_EQ on the optional would
  // fail even for a correct reading.
  const auto nan = valueOf("nan").numberValue();
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(RemoteConfigValueTest, BooleanReadingLooksAtTheFirstSignificantCharacter) {
  struct Row {
    std::string_view text;
    bool expected;
  };
  // The rows show the rule. Leading whitespace, one optional sign and leading zeros are skipped.
  // The next character gives true if it is y or t in either case, or a digit 1 to 9. So "  +007"
  // and "-1" are true, while "0.5", "000", "+-1" and " " are false.
  const Row rows[] = {
      {"YES", true},   {"true", true},  {"1", true},      {"0", false},    {"no", false},
      {"  +007", true}, {"", false},     {"-0", false},    {"-1", true},    {"0.5", false},
      {"\n\tt", true}, {"y", true},     {"T rest", true}, {"+-1", false},  {"000", false},
      {"9", true},     {"false", false}, {" ", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(valueOf(row.text).boolValue(), row.expected) << '"' << row.text << '"';
  }
}

TEST(RemoteConfigValueTest, BytesThatAreNotUtf8KeepTheirBytesButHaveNoText) {
  // Each of these byte sequences fails UTF-8 decoding. The value keeps its bytes unchanged but has
  // no text, so both readings fail.
  const Bytes invalid[] = {
      {0xFF},                    // never valid
      {0x31, 0xC0, 0xAF},        // overlong "/"
      {0xED, 0xA0, 0x80},        // a surrogate
      {0x31, 0xE2, 0x82},        // cut short
      {0xF4, 0x90, 0x80, 0x80},  // beyond U+10FFFF
  };
  for (const auto& bytes : invalid) {
    const auto value = detail::RemoteConfigValueAccess::make(bytes);
    EXPECT_FALSE(value.value);
    EXPECT_EQ(value.dataValue, bytes);
    EXPECT_FALSE(value.numberValue());
    EXPECT_FALSE(value.boolValue());
  }
  // Valid two-byte sequences decode to the same text.
  const auto accented = valueOf("\u00E9t\u00E9");
  EXPECT_EQ(accented.value, "\u00E9t\u00E9");

  // No bytes: the empty text, no number, false.
  const auto empty = detail::RemoteConfigValueAccess::make({});
  // No bytes give an empty text, not an absent one, unlike the invalid bytes above.
  EXPECT_EQ(empty.value, "");
  EXPECT_FALSE(empty.numberValue());
  EXPECT_EQ(empty.boolValue(), false);
}

TEST(RemoteConfigValueTest, ReadingsFollowTheTextTheHostWrites) {
  auto value = valueOf("abc");
  // Readings are derived from the text field, not the bytes. Replacing the text with "12.5" reads
  // 12.5 while the bytes still hold "abc". Resetting the text makes both readings fail.
  value.value = "12.5";
  EXPECT_EQ(value.numberValue(), 12.5);
  EXPECT_EQ(value.dataValue, (Bytes{'a', 'b', 'c'}));
  value.value.reset();
  EXPECT_FALSE(value.numberValue());
  EXPECT_FALSE(value.boolValue());
}

TEST(RemoteConfigValueTest, VeryLargeValuesAreRead) {
  // Eight mebibytes of '7' overflow the double to infinity, and the first '7' makes the Boolean
  // true. Changing only the last character to 'x' then fails the number reading, which shows the
  // whole text is checked.
  std::string digits(8 * 1024 * 1024, '7');
  EXPECT_EQ(valueOf(digits).numberValue(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(valueOf(digits).boolValue(), true);
  digits.back() = 'x';
  EXPECT_FALSE(valueOf(digits).numberValue());
  EXPECT_EQ(valueOf(digits).dataValue.size(), digits.size());
}

TEST(RemoteConfigValueTest, DefaultsConvertOnlyWhenEveryValueHasAForm) {
  // Literal, std::string and string_view become std::string. int and uint64_t become int64_t,
  // float widens to double, and bytes stay bytes. Here 2^40 fits in int64_t.
  const auto converted = convertDefaults({{"color", "red"},
                                          {"limit", 3},
                                          {"enabled", true},
                                          {"ratio", 0.5},
                                          {"small", 2.5f},
                                          {"name", std::string("n")},
                                          {"view", std::string_view("v")},
                                          {"big", std::uint64_t{1} << 40},
                                          {"blob", Bytes{0, 255}}});
  ASSERT_TRUE(converted);
  const remote::Defaults expected{{"color", std::string("red")},
                                  {"limit", std::int64_t{3}},
                                  {"enabled", true},
                                  {"ratio", 0.5},
                                  {"small", 2.5},
                                  {"name", std::string("n")},
                                  {"view", std::string("v")},
                                  {"big", std::int64_t{1} << 40},
                                  {"blob", Bytes{0, 255}}};
  EXPECT_EQ(*converted, expected);
  // An empty input converts to an empty map, not to a failure.
  EXPECT_EQ(convertDefaults({}), remote::Defaults{});

  struct Opaque {};
  // None of these has a remote form. The uint64_t maximum lies beyond the int64_t range, and a
  // lone char is refused rather than widened.
  const std::any withoutForm[] = {std::any(),
                                  std::any(nullptr),
                                  std::any(static_cast<const char*>(nullptr)),
                                  std::any(std::numeric_limits<std::uint64_t>::max()),
                                  std::any('c'),
                                  std::any(Opaque{})};
  for (const auto& bad : withoutForm) {
    // One entry without a form fails the whole conversion, even next to a valid "color" entry. The
    // type name is streamed to identify the failing row.
    EXPECT_FALSE(convertDefaults({{"color", "red"}, {"bad", bad}})) << bad.type().name();
  }
}

}  // namespace
}  // namespace lumora
