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

}  // namespace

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
