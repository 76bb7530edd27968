#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/JsonFile.h"

namespace lumora::json {
namespace {

// Whether a number is whole is read from its text, not from the nearest
// double: a fraction that rounds to a whole double is still a fraction.
TEST(JsonFileTest, WholeNumbersAreDecidedOnTheirText) {
  const std::pair<std::string, std::optional<std::int64_t>> rows[] = {
      {"3", 3},
      {"3.0", 3},
      {"30e-1", 3},
      {"0.3e1", 3},
      {"1e1", 10},
      {"2.0E+1", 20},
      {"-7.00", -7},
      {"-0.0", 0},
      {"0e-5", 0},
      {"0.000e99999999999999999999", 0},
      {"1e18", 1000000000000000000},
      {"12345678901234567.89e2", 1234567890123456789},
      {"9223372036854775807.0", INT64_MAX},
      {"-9223372036854775808.0", INT64_MIN},
      {"-922337203685477580.8e1", INT64_MIN},
      {"9007199254740993.0", 9007199254740993},
      // Fractions, however close to a whole number.
      {"1.00000000000000000001", std::nullopt},
      {"9007199254740993.4", std::nullopt},
      {"1e-400", std::nullopt},
      {"0.1e-99999999999999999999", std::nullopt},
      {"1.5", std::nullopt},
      {"15e-1", std::nullopt},
      {"2.99999999999999999999", std::nullopt},
      // Whole, but beyond 64 bits.
      {"9223372036854775808.0", std::nullopt},
      {"-9223372036854775809e0", std::nullopt},
      {"1e19", std::nullopt},
      {"1e400", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
      // Not numbers.
      {"\"3\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [text, value] : rows) {
    // Inside a document, beside a string that looks like a number and a
    // fraction, which must both stay as they are.
    Document document;
    simdjson::dom::array array;
    ASSERT_EQ(document.parse("[\"1.0e1\", " + text + ", 2.5]").get(array), simdjson::SUCCESS)
        << text;
    const auto element = array.at(1).value();
    std::int64_t read = -1;
    EXPECT_EQ(wholeNumber(element, read) ? std::optional(read) : std::nullopt, value) << text;
    EXPECT_EQ(array.at(0).get_string().value(), "1.0e1") << text;
    EXPECT_EQ(array.at(2).get_double().value(), 2.5) << text;
  }
}

}  // namespace
}  // namespace lumora::json
