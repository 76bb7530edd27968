#include "analytics/conversion/PlainSequenceScanner.h"

#include <bit>
#include <cstring>

namespace lumora {
namespace {

// The form that exports write, read without building a document: one array
// holding one object whose members each hold an object of plain members: a
// "cv" that is a plain whole number of at most 18 digits, and others that
// are a plain whole number, a string, true, false or null. Strings hold no
// escape and no control character; the text is valid UTF-8 (checked by the
// caller). Every text in this form is JSON that the document reader reads to
// the same entries; for anything else the scan stops and the caller reads
// the file as a document. Kept beside simdjson because the document path
// decodes the 100,000-key benchmark file in about 23x the time (197 ms
// against 8.4 ms, bench/conversion_value_benchmark) and holds a copy of it.
class PlainSequenceScanner {
 public:
  explicit PlainSequenceScanner(std::string_view json)
      : at_(json.data()), end_(json.data() + json.size()) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (json.starts_with(kByteOrderMark)) at_ += kByteOrderMark.size();
  }

  // Calls `onEntry(key, ascii, cv)` for each entry in order (`ascii` false
  // when the key may hold bytes beyond ASCII); false (after any number of
  // calls) when the text is not in the form.
  template <class OnEntry>
  bool scan(OnEntry&& onEntry) {
    if (!skipTo('[') || !skipTo('{')) return false;
    skipBlanks();
    if (!take('}')) {
      for (;;) {
        std::string_view key;
        bool ascii = true;
        std::int64_t cv = 0;
        if (!string(key, ascii) || !(usualEntry(cv) || (skipTo(':') && entry(cv)))) {
          return false;
        }
        if (!onEntry(key, ascii, cv)) return false;
        skipBlanks();
        if (take('}')) break;
        if (!take(',')) return false;
        skipBlanks();
      }
    }
    if (!skipTo(']')) return false;
    skipBlanks();
    return at_ == end_;
  }

 private:
  static bool isBlank(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  void skipBlanks() noexcept {
    while (at_ != end_ && isBlank(*at_)) ++at_;
  }
  bool take(char c) noexcept {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  bool skipTo(char c) noexcept {
    skipBlanks();
    return take(c);
  }

  // A string without escapes or control characters; `at_` on its quote.
  // Eight bytes at a time: the first quote, backslash or control character
  // ends it.
  bool string(std::string_view& out) noexcept {
    bool ascii = true;
    return string(out, ascii);
  }
  // The same; `ascii` false when the string may hold bytes beyond ASCII.
  bool string(std::string_view& out, bool& ascii) noexcept {
    if (!take('"')) return false;
    const char* const start = at_;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::uint64_t seen = 0;
    while (end_ - at_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at_, sizeof word);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      // A byte's high bit set where it is zero (or below 0x20): exact for
      // the lowest such byte, which is all that counts.
      const std::uint64_t stops = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                  ((word - kOnes * 0x20) & ~word);
      const std::uint64_t found = stops & kHigh;
      if (found != 0) {
        const int before = std::countr_zero(found) / 8;
        seen |= before == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - 8 * before));
        at_ += before;
        break;
      }
      seen |= word;
      at_ += 8;
    }
    for (; at_ != end_; ++at_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        out = std::string_view(start, static_cast<std::size_t>(at_ - start));
        ascii = (seen & kHigh) == 0;
        ++at_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
      seen |= c;
    }
    return false;
  }

  // -?(0|[1-9][0-9]{0,17}), not followed by more of a number.
  bool wholeNumber(std::int64_t& out) noexcept {
    const bool negative = take('-');
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    std::int64_t value = 0;
    if (*at_ == '0') {
      ++at_;
    } else {
      // 18 digits at most: no overflow.
      for (int digits = 0; digits < 18 && at_ != end_ && *at_ >= '0' && *at_ <= '9'; ++digits) {
        value = value * 10 + (*at_++ - '0');
      }
    }
    if (at_ != end_ &&
        ((*at_ >= '0' && *at_ <= '9') || *at_ == '.' || *at_ == 'e' || *at_ == 'E')) {
      return false;
    }
    out = negative ? -value : value;
    return true;
  }

  bool literal(std::string_view word) noexcept {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  // A member's value other than "cv", read and dropped.
  bool plainValue() noexcept {
    if (at_ == end_) return false;
    std::string_view text;
    std::int64_t number = 0;
    switch (*at_) {
      case '"': return string(text);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return wholeNumber(number);
    }
  }

  // The colon and object of one entry as exports write them, `: {"cv": N}`,
  // read in one step; `at_` is left where it was for anything else, which
  // `entry` reads.
  bool usualEntry(std::int64_t& cv) noexcept {
    constexpr std::string_view kHead = R"(: {"cv": )";
    if (static_cast<std::size_t>(end_ - at_) < kHead.size() ||
        std::memcmp(at_, kHead.data(), kHead.size()) != 0) {
      return false;
    }
    const char* const from = at_;
    at_ += kHead.size();
    if (wholeNumber(cv) && take('}')) return true;
    at_ = from;
    return false;
  }

  // The object of one entry; its last "cv", which it must have.
  bool entry(std::int64_t& cv) noexcept {
    if (!skipTo('{')) return false;
    skipBlanks();
    bool found = false;
    if (take('}')) return false;
    for (;;) {
      std::string_view name;
      if (!string(name) || !skipTo(':')) return false;
      skipBlanks();
      if (name == "cv") {
        if (!wholeNumber(cv)) return false;
        found = true;
      } else if (!plainValue()) {
        return false;
      }
      skipBlanks();
      if (take('}')) return found;
      if (!take(',')) return false;
      skipBlanks();
    }
  }

  const char* at_;
  const char* const end_;
};

}  // namespace

bool scanPlainSequenceFile(
    std::string_view json,
    const std::function<bool(std::string_view key, bool ascii, std::int64_t cv)>& onEntry) {
  return PlainSequenceScanner(json).scan(onEntry);
}

}  // namespace lumora
