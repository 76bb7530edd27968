/*
 * Turns raw remote bytes into a value with optional text, reads that text as a number or a flag,
 * and converts the host's default values into the client's form. The constructor always keeps the
 * bytes, but keeps text only when they are valid UTF-8, so both readers return none for other
 * bytes. `convertDefaults` passes each entry through `convert` and drops the whole map as soon as
 * one value has no client form.
 */
#include "analytics/RemoteConfigValue.h"

#include <locale.h>
#include <simdjson.h>

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace lumora {
namespace {

// The "C" locale, made once: strtod_l reads "." as the decimal point whatever
// the process locale is.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The six characters that `isspace` counts as white space in the "C" locale.
bool isBlank(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

RemoteConfigValue::RemoteConfigValue(std::vector<std::uint8_t> bytes)
    : dataValue(std::move(bytes)) {
  const auto* chars = reinterpret_cast<const char*>(dataValue.data());
  // Invalid UTF-8 leaves `value` empty, while `dataValue` still holds the bytes.
  if (simdjson::validate_utf8(chars, dataValue.size())) value.emplace(chars, dataValue.size());
}

std::optional<double> RemoteConfigValue::numberValue() const {
  // Leading blanks are refused here because strtod_l would skip them; trailing blanks already fail
  // the whole-text check. So " 1" and "1 " both give none, and so does the empty text.
  if (!value || value->empty() || isBlank(value->front())) return std::nullopt;
  // The text is NUL-terminated; an embedded NUL stops the conversion early, so
  // the whole-text check below refuses it.
  const char* begin = value->c_str();
  char* end = nullptr;
  const double number = strtod_l(begin, &end, cLocale());
  // Only text that strtod_l reads to its very end is a number: "12abc" stops after "12" and gives
  // none, while "1e3" gives 1000.
  if (end != begin + value->size()) return std::nullopt;
  return number;
}

std::optional<bool> RemoteConfigValue::boolValue() const {
  // Skips blanks, one sign and any leading zeros, then decides on the first character left: "007"
  // gives true from '7', "True" and "yes" give true, and "0.5", "no" and "abc" give false.
  if (!value) return std::nullopt;
  const std::string_view text = *value;
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  // Nothing left after the skipping, as in "", "  ", "-" or "000", counts as false rather than
  // none.
  if (i == text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

namespace {

using platform::remoteconfig::DefaultValue;

// The client's form of one default value, or none when it has none.
std::optional<DefaultValue> convert(const std::any& value) {
  // std::any_cast matches only the exact stored type, so each accepted type is tried on its own;
  // any other type gives none.
  if (const auto* s = std::any_cast<std::string>(&value)) return *s;
  if (const auto* s = std::any_cast<std::string_view>(&value)) return std::string(*s);
  // A null C string has no client form, so it gives none and makes `convertDefaults` fail.
  if (const auto* s = std::any_cast<const char*>(&value)) {
    if (*s) return std::string(*s);
    return std::nullopt;
  }
  if (const auto* s = std::any_cast<char*>(&value)) {
    if (*s) return std::string(*s);
    return std::nullopt;
  }
  if (const auto* b = std::any_cast<bool>(&value)) return *b;
  if (const auto* d = std::any_cast<double>(&value)) return *d;
  if (const auto* f = std::any_cast<float>(&value)) return static_cast<double>(*f);
  if (const auto* l = std::any_cast<long double>(&value)) return static_cast<double>(*l);
  if (const auto* bytes = std::any_cast<std::vector<std::uint8_t>>(&value)) {
    return platform::remoteconfig::Bytes(*bytes);
  }

  // Whole numbers of every standard integer type, kept when they fit int64.
  std::optional<DefaultValue> whole;
  // Returns true on a type match even when the value does not fit, so the chain stops there and
  // `whole` stays empty.
  auto tryWhole = [&](auto tag) {
    using T = decltype(tag);
    if (const auto* n = std::any_cast<T>(&value)) {
      if constexpr (std::is_unsigned_v<T>) {
        // An unsigned value above the int64 maximum, such as 2^63, gives none.
        if (*n <= static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) {
          whole = static_cast<std::int64_t>(*n);
        }
      } else {
        whole = static_cast<std::int64_t>(*n);
      }
      return true;
    }
    return false;
  };
  (void)(tryWhole(int{}) || tryWhole(long{}) || tryWhole(static_cast<long long>(0)) ||
         tryWhole(short{}) || tryWhole(static_cast<signed char>(0)) || tryWhole(unsigned{}) ||
         tryWhole(static_cast<unsigned long>(0)) || tryWhole(static_cast<unsigned long long>(0)) ||
         tryWhole(static_cast<unsigned short>(0)) || tryWhole(static_cast<unsigned char>(0)));
  return whole;
}

}  // namespace

// All or nothing: the first value with no client form returns none and discards every value
// already converted.
std::optional<platform::remoteconfig::Defaults> convertDefaults(
    const RemoteConfigDefaults& values) {
  platform::remoteconfig::Defaults converted;
  for (const auto& [key, value] : values) {
    auto object = convert(value);
    if (!object) return std::nullopt;
    converted.emplace(key, std::move(*object));
  }
  return converted;
}

}  // namespace lumora
