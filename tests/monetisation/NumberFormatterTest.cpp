/*
 * Checks that a currency formatter, built from a locale and a three-letter code, renders Decimal
 * amounts as locale text and refuses malformed codes by returning nullptr.
 */
#include <gtest/gtest.h>

#include "lumora/purchases/NumberFormatter.h"

namespace lumora {
namespace {

// Turns decimal text into a Decimal, unwrapping the parse result with value().
Decimal dec(const char* text) { return Decimal::parse(text).value(); }

TEST(NumberFormatter, FormatsTheExactAmountForTheLocaleAndCurrency) {
  const auto dollars = NumberFormatter::currency("en_US", "USD");
  ASSERT_NE(dollars, nullptr);
  EXPECT_EQ(dollars->format(dec("0.99")), "$0.99");
  // A binary double cannot carry these digits; they reach the text intact.
  EXPECT_EQ(dollars->format(dec("12345678901234567890.12")), "$12,345,678,901,234,567,890.12");

  const auto euros = NumberFormatter::currency("de_DE", "EUR");
  ASSERT_NE(euros, nullptr);
  // German text groups with a dot, uses the decimal comma, pads 1234.5 to two places and puts a
  // no-break space before the euro sign.
  EXPECT_EQ(euros->format(dec("1234.5")), "1.234,50\u00A0\u20AC");
  EXPECT_EQ(euros->localeIdentifier(), "de_DE");
  EXPECT_EQ(euros->currencyCode(), "EUR");
}

TEST(NumberFormatter, RefusesACurrencyCodeThatIsNotThreeLetters) {
  for (const char* code : {"", "US", "USDX", "U$D", "12A"}) {
    EXPECT_EQ(NumberFormatter::currency("en_US", code), nullptr) << code;
  }
}

}  // namespace
}  // namespace lumora
