// The texts of property values: floating-point numbers, dates and the
// description of any value, including nested lists and maps.
#pragma once

#include <cstddef>
#include <string>

#include "lumora/Event.h"

namespace lumora::detail {

/// Room that `formatFloating` and `formatDate` need.
inline constexpr std::size_t kValueTextCapacity = 48;

/// Writes the shortest text that reads back as `value`, always with a
/// fractional part: "3.0", "4.5", "0.0001", "1.0e-05", "1.0e+16", "nan",
/// "inf", "-inf". Plain notation for magnitudes from 1e-4 up to (not
/// including) 1e16, exponent notation outside. Returns the length written.
std::size_t formatFloating(double value, char (&buffer)[kValueTextCapacity]) noexcept;
/// The same for a float, with the float's own shortest digits.
std::size_t formatFloating(float value, char (&buffer)[kValueTextCapacity]) noexcept;

/// Writes "yyyy-MM-dd HH:mm:ss +0000" in UTC, dropping fractions of a second.
std::size_t formatDate(EventValue::Date date, char (&buffer)[kValueTextCapacity]) noexcept;

/// Appends `EventValue::description()` of `value`. Nested lists and maps are
/// walked with an explicit stack, so any depth is safe.
void appendDescription(std::string& out, const EventValue& value);

}  // namespace lumora::detail
