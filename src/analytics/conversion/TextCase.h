// Lower-casing of names and codes with the full Unicode default mapping.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

/// `text` lower-cased independently of any locale; ASCII text takes a fast
/// path. Bytes that are not valid UTF-8 do not fail the call.
std::string lowercasedText(std::string_view text);

}  // namespace lumora
