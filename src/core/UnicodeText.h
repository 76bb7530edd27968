// Unicode text operations over UTF-8 through ICU: case mapping for the keys
// file, the event token and the rule-file names, canonical (NFC) forms for
// comparing names, and the token's ordering. Every operation costs time
// linear in the text's length, whatever the text holds.
// Plain ASCII text takes a fast path that neither calls ICU nor allocates.
// Bytes that are not valid UTF-8 are never rejected: they pass through as they are.
#pragma once

#include <string>
#include <string_view>

namespace lumora::text {

/// Whether every byte is below 0x80.
bool isAscii(std::string_view text) noexcept;

/// Appends the Unicode default full lower-case mapping of `text`, independent
/// of any locale ("İ" gives "i̇", a final "Σ" gives "ς").
void appendLowercased(std::string& out, std::string_view text);

/// The Unicode default full lower-case mapping of `text`.
std::string lowercased(std::string_view text);

namespace detail {
std::string_view canonicalFormBeyondAscii(std::string_view text, std::string& storage);
}  // namespace detail

/// The canonical composed (NFC) form of `text`: `text` itself when it is
/// already NFC (always so for ASCII, which is told without ICU), else the NFC
/// form written into `storage`, which the result then views. Ill-formed bytes
/// pass through unchanged, and so does every run of more than 30 code points
/// that combine with what precedes them (with the character they extend):
/// no real text holds one, and reordering it would cost the square of its
/// length. The rest is normalised; the cost is linear in the text's length.
/// Texts joined with "|" normalise to the join of their normalised forms.
inline std::string_view canonicalForm(std::string_view text, std::string& storage) {
  return isAscii(text) ? text : detail::canonicalFormBeyondAscii(text, storage);
}

/// Compares the Unicode scalar values of the canonical composed (NFC) forms of
/// `a` and `b` from the left; a prefix sorts first. Negative, zero or positive.
int compareCanonically(std::string_view a, std::string_view b);

/// Whether `text` begins with the user-perceived characters (grapheme
/// clusters) of `asciiPrefix`: the bytes match and the prefix's last character
/// is not extended by a combining mark, joiner or spacing mark that follows it.
/// `asciiPrefix` must be ASCII and must not end in a carriage return.
bool hasCharacterPrefix(std::string_view text, std::string_view asciiPrefix) noexcept;

}  // namespace lumora::text
