/*
 * Reads and checks the arguments of a script line, and turns text into printable JSON strings.
 * Each reader fetches one member from a parsed line and throws ScriptError naming it when the
 * member is missing or has the wrong type. onlyMembers and onlyArguments refuse any member a line
 * does not take. quoted and escaped share one escaper that walks the text by UTF-8 sequence, so
 * each character is judged as a code point and each broken byte is shown as hex.
 */
#include "Script.h"

#include <algorithm>
#include <cstdint>

namespace sample {

Element member(Object args, std::string_view name) {
  Element value;
  if (args.at_key(name).get(value) != simdjson::SUCCESS) {
    throw ScriptError("missing argument \"" + std::string(name) + "\"");
  }
  return value;
}

// A missing member gives nullopt, but a present member is returned whatever its type, so the
// caller still checks it.
std::optional<Element> optionalMember(Object args, std::string_view name) {
  Element value;
  if (args.at_key(name).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

std::string text(Element value, std::string_view name) {
  std::string_view s;
  if (value.get(s) != simdjson::SUCCESS) {
    throw ScriptError("argument \"" + std::string(name) + "\" must be a string");
  }
  return std::string(s);
}

std::optional<std::string> textOrNull(Element value, std::string_view name) {
  // Only JSON null gives nullopt; any other non-string still throws from text.
  if (value.is_null()) return std::nullopt;
  return text(value, name);
}

std::int64_t integer(Element value, std::string_view name) {
  std::int64_t n = 0;
  // simdjson refuses fractions and integers above the int64 range here, so both throw.
  if (value.get(n) != simdjson::SUCCESS) {
    throw ScriptError("argument \"" + std::string(name) + "\" must be a whole number");
  }
  return n;
}

Object object(Element value, std::string_view name) {
  Object o;
  if (value.get(o) != simdjson::SUCCESS) {
    throw ScriptError("argument \"" + std::string(name) + "\" must be an object");
  }
  return o;
}

namespace {

// `where` names the object in the message; a line's own keyword ("call" or
// "platform") is skipped when `keyword` is set.
template <class Names>
void checkMembers(Object value, const Names& allowed, const std::string& where, bool keyword) {
  for (auto field : value) {
    // Lines carry their own "call" or "platform" key, which no handler lists. With where
    // "remoteValue" and allowed {"forKey"}, a member "key" throws: unknown member "key" in
    // "remoteValue" (it takes "forKey").
    if (keyword && (field.key == "call" || field.key == "platform")) continue;
    if (std::find(allowed.begin(), allowed.end(), field.key) != allowed.end()) continue;
    std::string message = "unknown member " + quoted(field.key) + " in " + where;
    message +=
        allowed.size() == 0 ? " (it takes none)" : " (it takes " + quotedList(allowed) + ")";
    throw ScriptError(message);
  }
}

}  // namespace

void onlyMembers(Object value, std::initializer_list<std::string_view> allowed,
                 std::string_view where) {
  checkMembers(value, allowed, quoted(where), false);
}

void onlyArguments(Object line, const Handler& handler, std::string_view name) {
  checkMembers(line, handler.members, quoted(name), true);
}

namespace {

// The length of the well-formed UTF-8 sequence at `at`, with its code point
// in `c`; 0 when the byte there does not begin one.
std::size_t decodeAt(std::string_view s, std::size_t at, std::uint32_t& c) {
  const auto lead = static_cast<unsigned char>(s[at]);
  c = lead;
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong two-byte forms, and F5 to FF begin nothing valid, so these
  // give length 0.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0) return 0;
  // For example, C3 A9 keeps 0xC3 & 0x1F = 3 from the lead byte, then (3 << 6) | 0x29 = 0xE9,
  // which is é.
  c &= 0x7F >> length;  // the lead byte's payload
  // A sequence cut off by the end of the text is ill-formed.
  if (s.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(s[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are ill-formed.
  if (length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) return 0;
  if (length == 4 && (c < 0x10000 || c > 0x10FFFF)) return 0;
  return length;
}

bool isEscaped(std::uint32_t c) {
  return c < 0x20 || c == 0x7F || c == '\\' || (c >= 0x80 && c <= 0x9F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Appends `s` escaped as `escaped` says; `json` escapes the quote as well.
void appendEscaped(std::string& out, std::string_view s, bool json) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t at = 0; at < s.size();) {
    std::uint32_t c = 0;
    const std::size_t length = decodeAt(s, at, c);
    // An ill-formed byte is shown alone as \x and two digits, and decoding resumes at the next
    // byte, so 0xFF prints as \xFF.
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(s[at++]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      continue;
    }
    // When json is false, the quote is copied as it is.
    if (c == '"' && json) {
      out += "\\\"";
    } else if (!isEscaped(c)) {
      out.append(s.substr(at, length));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
    at += length;
  }
}

}  // namespace

std::string quoted(std::string_view s) {
  std::string out = "\"";
  appendEscaped(out, s, true);
  out += '"';
  return out;
}

std::string escaped(std::string_view s) {
  std::string out;
  appendEscaped(out, s, false);
  return out;
}

}  // namespace sample
