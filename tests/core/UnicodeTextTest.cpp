#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/UnicodeText.h"

namespace lumora::text {
namespace {

// `count` combining marks after "e", alternating U+0301 (class 230) and
// U+0316 (class 220), so that every pair is out of canonical order.
std::string alternatingMarks(int count) {
  std::string text = "e";
  for (int i = 0; i < count; ++i) text += i % 2 == 0 ? "\u0301" : "\u0316";
  return text;
}

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// The parts one after the other. (GCC 12 at -O3 reports a false -Wrestrict
// overlap for "literal" + std::string, so the tests build texts with this.)
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

std::string canonical(std::string_view text) {
  std::string storage;
  return std::string(canonicalForm(text, storage));
}

TEST(CanonicalFormTest, OverlongRunsOfCombiningMarksStayAsWritten) {
  const std::string overlong = alternatingMarks(31);
  const struct {
    std::string text;
    std::string canonical;
  } rows[] = {
      {"cafe\u0301", "caf\u00E9"},
      {"e\u0301\u0316", "\u00E9\u0316"},
      // Thirty marks are reordered and composed like any text.
      {alternatingMarks(30), cat({"\u00E9", repeated("\u0316", 15), repeated("\u0301", 14)})},
      // More stay as they are, with the letter they extend.
      {overlong, overlong},
      {alternatingMarks(4000), alternatingMarks(4000)},
      // Marks that decompose into two (U+0344, U+0F73) count as one each.
      {cat({"e", repeated("\u0344\u0316", 20)}), cat({"e", repeated("\u0344\u0316", 20)})},
      {cat({"\u0F40", repeated("\u0F73", 40)}), cat({"\u0F40", repeated("\u0F73", 40)})},
      // The text around an over-long run is still normalised.
      {cat({"a\u0301|", overlong, "|e\u0301"}), cat({"\u00E1|", overlong, "|\u00E9"})},
      {cat({overlong, "e\u0301\u0316", overlong}), cat({overlong, "\u00E9\u0316", overlong})},
      {cat({overlong, "\xFF", "e\u0301\u0316"}), cat({overlong, "\xFF", "\u00E9\u0316"})},
      {repeated("e\u0301\u0316", 5000), repeated("\u00E9\u0316", 5000)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(canonical(row.text), row.canonical) << row.text.size() << " bytes";
  }

  // The sequence lookup normalises a key once and compares its "|"-separated
  // runs with keys normalised on their own: both must agree.
  for (const auto& a : rows) {
    for (const auto& b : rows) {
      EXPECT_EQ(canonical(cat({a.text, "|", b.text})), cat({a.canonical, "|", b.canonical}));
    }
  }
}

TEST(CanonicalFormTest, ComparisonFollowsTheCanonicalForm) {
  EXPECT_EQ(compareCanonically("cafe\u0301", "caf\u00E9"), 0);
  EXPECT_LT(compareCanonically("cafe", "cafe\u0301"), 0);
  const std::string overlong = alternatingMarks(41);
  EXPECT_EQ(compareCanonically(overlong, overlong), 0);
  EXPECT_NE(compareCanonically(overlong, cat({"e", repeated("\u0316", 20), repeated("\u0301", 21)})), 0);
}

}  // namespace
}  // namespace lumora::text
