#include "core/UnicodeText.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace lumora::text {
namespace {

// ICU takes lengths as int32_t; longer texts stay on the byte-wise path.
bool fitsIcu(std::string_view text) noexcept {
  return text.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

icu::StringPiece piece(std::string_view text) noexcept {
  return {text.data(), static_cast<std::int32_t>(text.size())};
}

char asciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void appendAsciiLowercased(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* target = out.data() + start;
  for (const char c : text) *target++ = asciiLower(c);
}

}  // namespace

bool isAscii(std::string_view text) noexcept {
  // Eight bytes at a time; the last eight bytes cover what whole words leave.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::size_t size = text.size();
  if (size < 8) {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
  }
  std::uint64_t any = 0;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    any |= word;
  }
  std::memcpy(&word, text.data() + size - 8, 8);
  return ((any | word) & kHighBits) == 0;
}

void appendLowercased(std::string& out, std::string_view text) {
  if (isAscii(text) || !fitsIcu(text)) {
    appendAsciiLowercased(out, text);
    return;
  }
  const std::size_t start = out.size();
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out);
  // The empty locale is the root locale: no language-specific mappings.
  icu::CaseMap::utf8ToLower("", 0, piece(text), sink, nullptr, status);
  if (U_FAILURE(status)) {
    out.resize(start);
    appendAsciiLowercased(out, text);
  }
}

std::string lowercased(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendLowercased(out, text);
  return out;
}

namespace detail {

namespace {

// A run of this many code points that combine with what precedes them is
// longer than any real text holds (well-formed text in the stream-safe form
// has at most 30 in a row).
constexpr std::size_t kMaxCombiningRun = 30;

// A stretch of `text` that is kept as written: it starts at a normalisation
// boundary and has more than `kMaxCombiningRun` code points before the next.
struct Verbatim {
  std::size_t start;
  std::size_t end;
};

// Calls `onVerbatim` for every over-long stretch, in order. Ill-formed bytes
// count as boundaries. One pass, constant work per code point.
template <class OnVerbatim>
void forEachOverlongStretch(const icu::Normalizer2& nfc, std::string_view text,
                            OnVerbatim&& onVerbatim) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t stretchStart = 0;
  std::size_t combining = 0;
  for (std::int32_t at = 0; at < length;) {
    const auto start = static_cast<std::size_t>(at);
    UChar32 c = 0;
    if (bytes[at] < 0x80) {
      c = bytes[at++];
    } else {
      U8_NEXT(bytes, at, length, c);
    }
    if (c < 0x80 || nfc.hasBoundaryBefore(c)) {  // also c < 0: an ill-formed byte
      if (combining > kMaxCombiningRun) onVerbatim(Verbatim{stretchStart, start});
      stretchStart = start;
      combining = 0;
    } else {
      ++combining;
    }
  }
  if (combining > kMaxCombiningRun) onVerbatim(Verbatim{stretchStart, text.size()});
}

// Appends the NFC form of `text`; false when ICU fails.
bool appendNormalized(const icu::Normalizer2& nfc, std::string_view text, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out);
  nfc.normalizeUTF8(0, piece(text), sink, nullptr, status);
  return U_SUCCESS(status);
}

}  // namespace

std::string_view canonicalFormBeyondAscii(std::string_view text, std::string& storage) {
  if (!fitsIcu(text)) return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || nfc == nullptr) return text;

  // Reordering a run of combining marks costs the square of its length, so
  // over-long runs stay as written and only the text between them (split at
  // normalisation boundaries, so each part normalises on its own) is
  // normalised: the cost stays linear in the text's length.
  std::size_t done = 0;
  bool split = false;
  bool failed = false;
  forEachOverlongStretch(*nfc, text, [&](Verbatim verbatim) {
    if (!split) storage.clear();
    split = true;
    failed = failed || !appendNormalized(*nfc, text.substr(done, verbatim.start - done), storage);
    storage.append(text.substr(verbatim.start, verbatim.end - verbatim.start));
    done = verbatim.end;
  });
  if (split) {
    failed = failed || !appendNormalized(*nfc, text.substr(done), storage);
    return failed ? text : std::string_view(storage);
  }

  if (nfc->isNormalizedUTF8(piece(text), status) && U_SUCCESS(status)) return text;
  storage.clear();
  if (!appendNormalized(*nfc, text, storage)) return text;
  return storage;
}

}  // namespace detail

int compareCanonically(std::string_view a, std::string_view b) {
  std::string aStorage;
  std::string bStorage;
  return canonicalForm(a, aStorage).compare(canonicalForm(b, bStorage));
}

bool hasCharacterPrefix(std::string_view text, std::string_view asciiPrefix) noexcept {
  if (!text.starts_with(asciiPrefix)) return false;
  if (text.size() == asciiPrefix.size()) return true;
  // Each character of an ASCII prefix is a cluster of its own; what remains is
  // whether the code point after the prefix extends its last character.
  const auto next = static_cast<unsigned char>(text[asciiPrefix.size()]);
  if (next < 0x80) return true;
  const std::string_view rest = text.substr(asciiPrefix.size(), 4);
  std::int32_t offset = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(rest.data()), offset,
          static_cast<std::int32_t>(rest.size()), c);
  if (c < 0) return true;  // An ill-formed byte is a character of its own.
  const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind != U_GCB_EXTEND && kind != U_GCB_ZWJ && kind != U_GCB_SPACING_MARK;
}

}  // namespace lumora::text
