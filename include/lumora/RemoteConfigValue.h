// A remote value as the host receives it, and the defaults the host sets.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumora/Export.h"

namespace lumora {

namespace detail {
struct RemoteConfigValueAccess;
}

/// One remote value: its bytes and their text, with number and Boolean
/// readings of the text computed on each call. Only the library builds one;
/// the host may overwrite both fields (the readings follow `value`).
class LUMORA_EXPORT RemoteConfigValue {
 public:
  /// The bytes decoded as UTF-8; none when they are not valid UTF-8.
  std::optional<std::string> value;
  /// The bytes as the client or the store gave them.
  std::vector<std::uint8_t> dataValue;

  /// The whole text as a number (C locale, "." as decimal point), or none when
  /// `value` is none, empty, starts with a blank (tab, line feed, vertical
  /// tab, form feed, carriage return or space), or is not a number as a whole.
  /// Hexadecimal forms, "inf", "infinity" and "nan" read as C's strtod reads
  /// them; a number beyond the range of a double reads as an infinity.
  std::optional<double> numberValue() const;

  /// The text's Boolean reading, or none when `value` is none: after leading
  /// blanks, an optional "+" or "-" and any zeros, true when the next
  /// character is "Y", "y", "T", "t" or a digit 1 to 9; false otherwise. The
  /// rest of the text is ignored.
  std::optional<bool> boolValue() const;

 private:
  friend struct detail::RemoteConfigValueAccess;
  explicit RemoteConfigValue(std::vector<std::uint8_t> bytes);
};

/// Default values for `Lumora::setDefaultValues`, any value by key. These
/// convert: text (std::string, std::string_view, a non-null const char*),
/// Booleans, whole numbers that fit a signed 64-bit integer, floating-point
/// numbers and bytes (std::vector<std::uint8_t>). Any other value — an empty
/// std::any, nullptr, a larger unsigned number, any other type — does not,
/// and then the client receives no map at all (its defaults are cleared).
using RemoteConfigDefaults = std::map<std::string, std::any>;

}  // namespace lumora
