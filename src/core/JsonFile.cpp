#include "core/JsonFile.h"

#include <charconv>
#include <cmath>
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

}  // namespace

std::optional<std::string> readBundleFile(const platform::Bundle& bundle,
                                          const std::filesystem::path& url) {
  std::error_code error;
  const auto size = std::filesystem::file_size(url, error);
  if (!error && size > kMaxFileBytes) return std::nullopt;

  auto bytes = bundle.contentsOf(url);
  if (!bytes || bytes->size() > kMaxFileBytes) return std::nullopt;
  return bytes;
}

simdjson::simdjson_result<simdjson::dom::element> Document::parse(std::string_view json) {
  if (json.starts_with(kByteOrderMark)) json.remove_prefix(kByteOrderMark.size());
  padded_ = simdjson::padded_string(json);
  simdjson::dom::element root;
  const auto error = parser_.parse(padded_).get(root);
  if (error == simdjson::SUCCESS) return root;
  // The rare file with a number beyond range: retry once with such numbers
  // standing in as fractions. Anything else keeps its error.
  if (error != simdjson::NUMBER_ERROR ||
      !neutralizeOutOfRangeNumbers(padded_.data(), padded_.size(), parser_)) {
    return error;
  }
  return parser_.parse(padded_);
}

namespace detail {

// A number written with a fraction or an exponent is read as a double.
bool wholeNumberNotPlain(simdjson::dom::element value, std::int64_t& out) noexcept {
  double number = 0;
  if (value.type() != simdjson::dom::element_type::DOUBLE ||
      value.get(number) != simdjson::SUCCESS) {
    return false;
  }
  // [-2^63, 2^63): every whole double in it converts exactly.
  if (!(number >= -0x1p63 && number < 0x1p63) || std::trunc(number) != number) return false;
  out = static_cast<std::int64_t>(number);
  return true;
}

}  // namespace detail

}  // namespace lumora::json
