#include "core/JsonFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "lumora/platform/Platform.h"

namespace lumora::json {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) noexcept {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether `c` ends a run of literal or number text: structure, blank or quote.
bool isDelimiter(char c) noexcept {
  return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' || c == ' ' ||
         c == '\t' || c == '\n' || c == '\r' || c == '"';
}

// Whether `text` is one JSON number; `integral` tells whether it has neither
// a fraction nor an exponent.
bool isNumber(std::string_view text, bool& integral) noexcept {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i >= text.size() || !isDigit(text[i])) return false;
  if (text[i] == '0') {
    ++i;
  } else {
    digits();
  }
  integral = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
    integral = false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
    integral = false;
  }
  return i == text.size();
}

// Whether simdjson refuses the number `number` as out of range.
bool outOfRange(std::string_view number, bool integral, simdjson::dom::parser& parser) {
  const char* end = number.data() + number.size();
  if (integral) {
    std::int64_t signedValue = 0;
    if (std::from_chars(number.data(), end, signedValue).ec == std::errc()) return false;
    std::uint64_t unsignedValue = 0;
    return std::from_chars(number.data(), end, unsignedValue).ec != std::errc();
  }
  simdjson::dom::element ignored;
  return parser.parse(simdjson::padded_string(number)).get(ignored) == simdjson::NUMBER_ERROR;
}

// Overwrites, in place, every number outside strings that is out of
// simdjson's range with "0.5" and blanks: a number stays a number, so what
// was malformed stays malformed. Returns whether any number was overwritten.
bool neutralizeOutOfRangeNumbers(char* data, std::size_t size, simdjson::dom::parser& parser) {
  constexpr std::string_view kStandIn = "0.5";
  bool changed = false;
  bool inString = false;
  for (std::size_t i = 0; i < size; ++i) {
    if (inString) {
      if (data[i] == '\\') {
        ++i;
      } else if (data[i] == '"') {
        inString = false;
      }
      continue;
    }
    if (data[i] == '"') {
      inString = true;
      continue;
    }
    if (isDelimiter(data[i])) continue;
    // A run of literal or number text, taken whole.
    std::size_t end = i + 1;
    while (end < size && !isDelimiter(data[end])) ++end;
    const std::string_view atom(data + i, end - i);
    bool integral = true;
    if (atom.size() >= kStandIn.size() && isNumber(atom, integral) &&
        outOfRange(atom, integral, parser)) {
      std::memcpy(data + i, kStandIn.data(), kStandIn.size());
      std::memset(data + i + kStandIn.size(), ' ', atom.size() - kStandIn.size());
      changed = true;
    }
    i = end - 1;
  }
  return changed;
}

// The whole number that the JSON number `number` (with a fraction or an
// exponent) denotes, written plainly, when it is one that fits a signed
// 64-bit integer ("30e-1" gives "3", "1.5e1" gives "15", "-0.0" gives "0");
// none when it is a fraction or out of range. Decided on the text alone, in
// time linear in its length: "1.00000000000000000001" is a fraction although
// the nearest double is 1.
std::optional<std::string> plainWholeNumber(std::string_view number) {
  std::size_t i = 0;
  const bool negative = number[i] == '-';
  if (negative) ++i;
  // The significant digits, without leading zeros; `scale` is the power of
  // ten they are multiplied by.
  std::string digits;
  std::int64_t scale = 0;
  for (; i < number.size() && isDigit(number[i]); ++i) {
    if (!digits.empty() || number[i] != '0') digits += number[i];
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && isDigit(number[i]); ++i) {
      if (!digits.empty() || number[i] != '0') digits += number[i];
      --scale;
    }
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negativeExponent = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    // Beyond this the number is zero, a fraction or out of range whatever
    // its digits; the file's length bounds the scale well within 64 bits.
    constexpr std::int64_t kExponentCap = std::int64_t{1} << 40;
    std::int64_t exponent = 0;
    for (; i < number.size(); ++i) {
      exponent = std::min(exponent * 10 + (number[i] - '0'), kExponentCap);
    }
    scale += negativeExponent ? -exponent : exponent;
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  if (digits.empty()) return "0";
  // 19 digits at most: anything longer is beyond 64 bits.
  if (scale < 0 || scale > 19 || digits.size() + static_cast<std::size_t>(scale) > 19) {
    return std::nullopt;
  }
  digits.append(static_cast<std::size_t>(scale), '0');
  std::uint64_t magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  if (negative) digits.insert(digits.begin(), '-');
  return digits;
}

// `json` with every number outside strings that is written with a fraction
// or an exponent but is a whole number fitting 64 bits written plainly, so
// that the parser reads it as an integer; everything else as it is. Whether a
// number is whole is thus decided on its text, never on a rounded double.
std::string withWholeNumbersPlain(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < json.size()) {
        out += json[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') inString = true;
    if (inString || isDelimiter(c)) {
      out += c;
      continue;
    }
    // A run of literal or number text, taken whole.
    std::size_t end = i + 1;
    while (end < json.size() && !isDelimiter(json[end])) ++end;
    const std::string_view atom = json.substr(i, end - i);
    bool integral = true;
    std::optional<std::string> plain;
    if (isNumber(atom, integral) && !integral) plain = plainWholeNumber(atom);
    out += plain ? std::string_view(*plain) : atom;
    i = end - 1;
  }
  return out;
}

// Whether some number in the tree under `element` was read as a double.
// Recursive: the parser refuses documents nested deeper than 1024 levels.
bool holdsDouble(simdjson::dom::element element) {
  switch (element.type()) {
    case simdjson::dom::element_type::DOUBLE:
      return true;
    case simdjson::dom::element_type::ARRAY:
      for (const auto child : simdjson::dom::array(element)) {
        if (holdsDouble(child)) return true;
      }
      return false;
    case simdjson::dom::element_type::OBJECT:
      for (const auto field : simdjson::dom::object(element)) {
        if (holdsDouble(field.value)) return true;
      }
      return false;
    default:
      return false;
  }
}

// Finds the first place where a text breaks the JSON grammar, or holds a
// string that is not UTF-8; a check of its own because the parser tells no
// position. Recursive, at most `kMaxDepth` levels deep, as the parser.
class SyntaxCheck {
 public:
  explicit SyntaxCheck(std::string_view json) : json_(json) {}

  // Whether the text is one JSON value and blanks; otherwise `at()` is where
  // the first fault is and `expected()` what the grammar wants there.
  bool passes() {
    skipBlanks();
    if (!value(0)) return false;
    skipBlanks();
    return atEnd() || fail("the end of the text after the value");
  }
  std::size_t at() const noexcept { return at_; }
  std::string_view expected() const noexcept { return expected_; }

 private:
  static constexpr int kMaxDepth = 1024;

  bool atEnd() const noexcept { return at_ >= json_.size(); }
  bool next(char c) const noexcept { return !atEnd() && json_[at_] == c; }
  bool nextIsDigit() const noexcept { return !atEnd() && isDigit(json_[at_]); }
  bool fail(std::string_view expected) noexcept {
    expected_ = expected;
    return false;
  }
  void skipBlanks() noexcept {
    while (!atEnd() && (json_[at_] == ' ' || json_[at_] == '\t' || json_[at_] == '\n' ||
                        json_[at_] == '\r')) {
      ++at_;
    }
  }
  void skipDigits() noexcept {
    while (nextIsDigit()) ++at_;
  }

  bool value(int depth) {
    if (next('{') || next('[')) {
      if (depth == kMaxDepth) return fail("no more than 1024 nested arrays and objects");
      return container(depth + 1, next('{'));
    }
    if (next('"')) return string();
    for (const std::string_view word : {"true", "false", "null"}) {
      if (json_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return true;
      }
    }
    if (next('-') || nextIsDigit()) return number();
    return fail("a value");
  }

  // An object (of members: a name, ':' and a value) or an array (of values).
  bool container(int depth, bool object) {
    const char close = object ? '}' : ']';
    ++at_;
    skipBlanks();
    if (next(close)) {
      ++at_;
      return true;
    }
    for (;;) {
      if (object && !memberName()) return false;
      if (!value(depth)) return false;
      skipBlanks();
      if (next(close)) {
        ++at_;
        return true;
      }
      if (!next(',')) return fail(object ? "',' or '}'" : "',' or ']'");
      ++at_;
      skipBlanks();
    }
  }

  bool memberName() {
    if (!next('"')) return fail("a member name in double quotes");
    if (!string()) return false;
    skipBlanks();
    if (!next(':')) return fail("':'");
    ++at_;
    skipBlanks();
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number() {
    if (next('-')) ++at_;
    if (!nextIsDigit()) return fail("a digit");
    if (next('0')) {
      ++at_;
    } else {
      skipDigits();
    }
    if (next('.')) {
      ++at_;
      if (!nextIsDigit()) return fail("a digit");
      skipDigits();
    }
    if (next('e') || next('E')) {
      ++at_;
      if (next('+') || next('-')) ++at_;
      if (!nextIsDigit()) return fail("a digit");
      skipDigits();
    }
    return true;
  }

  bool string() {
    ++at_;
    while (!atEnd()) {
      const auto c = static_cast<unsigned char>(json_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return fail("no control character in a string (written as an escape)");
      if (c == '\\') {
        ++at_;
        if (next('u')) {
          ++at_;
          for (int i = 0; i < 4; ++i, ++at_) {
            if (atEnd() || !isHexDigit(json_[at_])) {
              return fail("four hexadecimal digits after \\u");
            }
          }
          continue;
        }
        if (atEnd() || std::string_view("\"\\/bfnrt").find(json_[at_]) == std::string_view::npos) {
          return fail("one of \"\\/bfnrtu after the backslash");
        }
        ++at_;
        continue;
      }
      if (c < 0x80) {
        ++at_;
      } else if (!character()) {
        return fail("UTF-8 text");
      }
    }
    return fail("'\"' to end the string");
  }

  // One well-formed UTF-8 character of two to four bytes at `at_`.
  bool character() noexcept {
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(json_[i]); };
    const unsigned lead = byte(at_);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (json_.size() - at_ < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((byte(at_ + i) & 0xC0) != 0x80) return false;
      code = (code << 6) | (byte(at_ + i) & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    at_ += length;
    return true;
  }

  std::string_view json_;
  std::size_t at_ = 0;
  std::string_view expected_;
};

}  // namespace

std::string syntaxErrorDescription(std::string_view json, simdjson::error_code error) {
  if (json.starts_with(kByteOrderMark)) json.remove_prefix(kByteOrderMark.size());
  SyntaxCheck check(json);
  if (check.passes()) return std::string("JSON error: ") + simdjson::error_message(error);
  // Lines end at line feeds; columns count characters, not the bytes that
  // continue one.
  const std::string_view before = json.substr(0, check.at());
  const std::size_t lineStart = before.rfind('\n') + 1;  // 0 on the first line
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto column = 1 + std::count_if(before.begin() + static_cast<std::ptrdiff_t>(lineStart),
                                        before.end(), [](char c) {
                                          return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                                        });
  std::string description = "JSON syntax error at line " + std::to_string(line) + ", column " +
                            std::to_string(column) + ": expected ";
  description.append(check.expected());
  if (check.at() >= json.size()) description += ", found the end of the text";
  return description;
}

std::string_view typeDescription(simdjson::dom::element_type type) noexcept {
  using simdjson::dom::element_type;
  switch (type) {
    case element_type::OBJECT: return "an object";
    case element_type::ARRAY: return "an array";
    case element_type::STRING: return "a string";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE: return "a number";
    case element_type::BOOL: return "true or false";
    case element_type::NULL_VALUE: return "null";
  }
  return "a value";
}

std::optional<std::string> readBundleFile(const platform::Bundle& bundle,
                                          const std::filesystem::path& url, bool* tooLarge) {
  const auto refuseAsTooLarge = [tooLarge] {
    if (tooLarge != nullptr) *tooLarge = true;
    return std::nullopt;
  };
  std::error_code error;
  const auto size = std::filesystem::file_size(url, error);
  if (!error && size > kMaxFileBytes) return refuseAsTooLarge();

  auto bytes = bundle.contentsOf(url);
  if (!bytes) return std::nullopt;
  if (bytes->size() > kMaxFileBytes) return refuseAsTooLarge();
  return bytes;
}

simdjson::simdjson_result<simdjson::dom::element> Document::parse(std::string_view json) {
  if (json.starts_with(kByteOrderMark)) json.remove_prefix(kByteOrderMark.size());
  padded_ = simdjson::padded_string(json);
  simdjson::dom::element root;
  const auto error = parser_.parse(padded_).get(root);
  if (error == simdjson::SUCCESS && !holdsDouble(root)) return root;
  if (error != simdjson::SUCCESS && error != simdjson::NUMBER_ERROR) return error;
  // Numbers with a fraction or an exponent: those whose text is a whole
  // number are written plainly, to be read as integers. Then, in the rare
  // file with a number beyond range, such numbers stand in as fractions.
  padded_ = simdjson::padded_string(withWholeNumbersPlain(json));
  if (error == simdjson::NUMBER_ERROR) {
    neutralizeOutOfRangeNumbers(padded_.data(), padded_.size(), parser_);
  }
  return parser_.parse(padded_);
}

}  // namespace lumora::json
