/*
 * Lower-cases text byte by byte when it is all ASCII, and otherwise with ICU's full mapping under
 * the root locale.
 */
#include "analytics/conversion/TextCase.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace lumora {

std::string lowercasedText(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Text longer than ICU's int32_t lengths also takes the byte-wise path, so only A to Z change
  // and every other byte passes through.
  if (ascii || text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace lumora
