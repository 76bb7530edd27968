/*
 * Checks JSON text by recursive descent in a single pass and stops at the first error, which
 * leaves the checker's byte position at the fault. `value` dispatches on the first character to
 * containers, strings, literals or numbers, and containers call `value` again one level deeper.
 * Each message names what was expected and shows what was found, either as a character or as a
 * code point. `syntaxError` strips a byte-order mark, runs the checker and turns the stop position
 * into a line and column.
 */
#include "core/JsonSyntax.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace lumora::json {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Matches the nesting limit that the readers' parser enforces, so any depth this checker accepts
// is also accepted when the file is read.
constexpr std::size_t kMaxDepth = 1024;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) noexcept {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the well-formed UTF-8 sequence at `i`; 0 when there is none.
std::size_t utf8Length(std::string_view s, std::size_t i) noexcept {
  // Only the range allowed for the second byte depends on the lead byte; the third and fourth
  // bytes must always be continuation bytes in 0x80–0xBF.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  // Lead bytes 0xC0 and 0xC1 are excluded because they could only begin overlong two-byte forms;
  // for example, C3 A9 has length 2, while C0 80 has length 0.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // The bounds are checked before any byte past the lead is read, so a sequence cut off by the end
  // of the text yields 0. E0 80 80 is refused because its second byte is below 0xA0.
  if (i + n > s.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

// Reads one JSON value; on the first error, `position()` is where it is.
class Checker {
 public:
  using Error = std::optional<std::string>;

  explicit Checker(std::string_view text) : text_(text) {}

  Error document() {
    skipBlanks();
    if (auto error = value(0)) return error;
    skipBlanks();
    // Only blanks may follow the top-level value, so "1 2" fails at the '2'.
    if (!atEnd()) return "expected the end of the file after the JSON value, found " + found();
    return std::nullopt;
  }

  std::size_t position() const noexcept { return pos_; }

 private:
  bool atEnd() const noexcept { return pos_ >= text_.size(); }
  // Every caller checks `atEnd()` first, because `peek` does no bounds check.
  char peek() const noexcept { return text_[pos_]; }

  void skipBlanks() noexcept {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }

  // The character at the current position as a message shows it.
  std::string found() const {
    if (atEnd()) return "the end of the file";
    const auto c = static_cast<unsigned char>(peek());
    char code[16];
    // Printable ASCII is shown quoted, as in 'x'.
    if (c > 0x20 && c < 0x7F) return std::string("'") + peek() + "'";
    const std::size_t n = utf8Length(text_, pos_);
    if (n == 0) {
      std::snprintf(code, sizeof code, "0x%02X", c);
      return std::string("the byte ") + code + " (not UTF-8)";
    }
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for
    // four. For C3 A9, (0x03 << 6) | 0x29 gives 0xE9, shown as "'é' (U+00E9)".
    char32_t scalar = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      scalar = (scalar << 6) | (static_cast<unsigned char>(text_[pos_ + k]) & 0x3F);
    }
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(scalar));
    // A one-byte character that reaches this point is a blank, a control character or DEL, so it
    // is shown only by its code, as in "U+0009" for a tab.
    if (n == 1) return code;
    // Appended piece by piece: `"'" + std::string(...)` trips GCC 12's
    // -Wrestrict at -O3.
    std::string shown(1, '\'');
    shown.append(text_.substr(pos_, n)).append("' (").append(code).append(")");
    return shown;
  }

  Error expected(std::string_view what) const {
    return "expected " + std::string(what) + ", found " + found();
  }

  Error value(std::size_t depth) {
    if (atEnd()) return expected("a value");
    switch (peek()) {
      // Depth rises on entering a container, so a top-level array is at depth 1: 1024 nested
      // levels pass and the 1025th fails.
      case '{': return container(depth + 1, '}');
      case '[': return container(depth + 1, ']');
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default:
        if (peek() == '-' || isDigit(peek())) return number();
        return expected("a value");
    }
  }

  // An object (`close` '}') or an array (`close` ']').
  Error container(std::size_t depth, char close) {
    if (depth > kMaxDepth) return std::string("objects and arrays nested more than 1024 deep");
    const bool object = close == '}';
    ++pos_;
    skipBlanks();
    // An empty container closes at once. After a comma a value is required, so "[1,]" fails with
    // "expected a value".
    if (!atEnd() && peek() == close) {
      ++pos_;
      return std::nullopt;
    }
    for (;;) {
      if (object) {
        if (atEnd() || peek() != '"') return expected("a member name in double quotes");
        if (auto error = string()) return error;
        skipBlanks();
        if (atEnd() || peek() != ':') return expected("':'");
        ++pos_;
        skipBlanks();
      }
      if (auto error = value(depth)) return error;
      skipBlanks();
      if (atEnd() || (peek() != ',' && peek() != close)) {
        return expected(object ? "',' or '}'" : "',' or ']'");
      }
      // This consumes the comma or the closing character. Only the closing character ends the
      // container; a comma loops on to the next member or element.
      if (text_[pos_++] == close) return std::nullopt;
      skipBlanks();
    }
  }

  Error string() {
    ++pos_;  // the opening quote
    while (!atEnd()) {
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return std::nullopt;
      }
      if (c == '\\') {
        ++pos_;
        if (atEnd()) break;
        if (peek() == 'u') {
          // `pos_` still points at the 'u' here, so the four digits are at offsets 1 to 4, and
          // each offset is bounds-checked before it is read.
          for (std::size_t k = 1; k <= 4; ++k) {
            if (pos_ + k >= text_.size() || !isHexDigit(text_[pos_ + k])) {
              return std::string("expected four hexadecimal digits after \\u in a string");
            }
          }
          pos_ += 5;
        } else if (std::strchr("\"\\/bfnrt", peek()) != nullptr && peek() != '\0') {
          ++pos_;
        } else {
          return expected("an escape (\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u) after \\ in a string");
        }
        continue;
      }
      // JSON requires characters below 0x20 to be escaped inside strings.
      if (c < 0x20) return "an unescaped control character " + found() + " in a string";
      // Multibyte characters are validated and skipped whole, so malformed UTF-8 is reported at
      // its first byte.
      const std::size_t n = utf8Length(text_, pos_);
      if (n == 0) return "invalid text in a string: " + found();
      pos_ += n;
    }
    return std::string("a string that is not closed before the end of the file");
  }

  Error literal(std::string_view word) {
    // `substr` clamps at the end of the text, so a truncated "tru" fails to match instead of
    // reading out of bounds.
    if (text_.substr(pos_, word.size()) != word) return expected("a value");
    pos_ += word.size();
    return std::nullopt;
  }

  Error number() {
    const auto digits = [&] {
      const std::size_t start = pos_;
      while (!atEnd() && isDigit(peek())) ++pos_;
      return pos_ > start;
    };
    if (peek() == '-') ++pos_;
    if (atEnd() || !isDigit(peek())) return expected("a digit in a number");
    // A leading zero ends the integer part, so "01" reads as 0, and the '1' that follows then
    // fails in the caller's check for a separator.
    if (peek() == '0') {
      ++pos_;
    } else {
      digits();
    }
    if (!atEnd() && peek() == '.') {
      ++pos_;
      if (!digits()) return expected("a digit after the decimal point");
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits()) return expected("a digit in the exponent");
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> syntaxError(std::string_view json) {
  if (json.starts_with(kByteOrderMark)) json.remove_prefix(kByteOrderMark.size());
  Checker checker(json);
  auto error = checker.document();
  if (!error) return std::nullopt;
  const std::string_view before = json.substr(0, checker.position());
  // Positions are counted after the byte-order mark is removed, so line and column ignore it.
  const std::size_t lineStart = before.rfind('\n') + 1;  // 0 when there is none
  std::size_t line = 1;
  for (const char c : before) line += c == '\n';
  std::size_t column = 1;
  for (const char c : before.substr(lineStart)) {
    // For example, if the error follows the bytes "\"é" on a line, those are 22 C3 A9; two of them
    // are not continuation bytes, so the column is 3.
    column += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // one per character
  }
  return *error + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace lumora::json
