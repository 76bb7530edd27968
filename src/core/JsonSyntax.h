// Where a JSON text stops being JSON, for messages that tell a host what to
// fix in a file it ships.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora::json {

/// The first syntax error in `json` and where it is, as "<what> at line L,
/// column C" (both counted from 1, columns in characters); none when `json`
/// is one valid JSON value. A leading UTF-8 byte-order mark is skipped, as
/// the readers skip it. Objects and arrays nest at most 1024 levels deep, as
/// in the readers.
std::optional<std::string> syntaxError(std::string_view json);

}  // namespace lumora::json
