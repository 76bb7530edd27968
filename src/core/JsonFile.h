// Reading the library's JSON files (the keys file, the events lists and the
// sequence files) as the files that hosts ship are written: with or without a
// byte-order mark, whole numbers possibly written with a fraction or an
// exponent, and members that nothing reads holding any JSON value.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/platform/Bundle.h"

namespace lumora::json {

/// Files larger than this are treated as unreadable: they would only exhaust
/// memory on a device, and no real keys file or rule set comes near it.
inline constexpr std::size_t kMaxFileBytes = std::size_t{32} << 20;

/// The whole content of the file at `url`, read through `bundle`; none when it
/// cannot be read or is larger than `kMaxFileBytes` (then `tooLarge`, if
/// given, is set). A file on disk that is plainly too large is not read at all.
std::optional<std::string> readBundleFile(const platform::Bundle& bundle,
                                          const std::filesystem::path& url,
                                          bool* tooLarge = nullptr);

/// One parsed JSON text; the elements it yields live as long as it does.
class Document {
 public:
  /// Parses `json` (valid UTF-8, one JSON value, nothing after it but
  /// whitespace). One UTF-8 byte-order mark at the start is skipped. A number
  /// whose text is a whole number that fits a signed 64-bit integer reads as
  /// an integer however it is written (`20`, `20.0`, `2e1`, `200e-1`); every
  /// other number written with a fraction or an exponent reads as a double,
  /// even where that double is whole (`1.00000000000000000001`, `1e-400`),
  /// so whether a number is whole is decided on its text. A number too large
  /// to be represented (an integer beyond 64 bits, a magnitude beyond a
  /// double's) does not fail the parse: it reads as a fractional number, which
  /// no reader takes where it reads a number, so such a number fails a file
  /// only where a value is read.
  simdjson::simdjson_result<simdjson::dom::element> parse(std::string_view json);

 private:
  simdjson::dom::parser parser_;
  simdjson::padded_string padded_;
};

/// Reads into `out` a JSON number that is a whole number fitting a signed
/// 64-bit integer, however it is written (`20`, `20.0`, `2e1`); false for a
/// fraction (`1.5`, `1.00000000000000000001`), an out-of-range number or
/// anything that is not a number. `value` must come from a `Document`, which
/// reads exactly such numbers as integers.
/// (An out parameter rather than an optional: this runs once per entry of a
/// rule file, and GCC spills optionals through the stack.)
inline bool wholeNumber(simdjson::dom::element value, std::int64_t& out) noexcept {
  return value.type() == simdjson::dom::element_type::INT64 &&
         value.get(out) == simdjson::SUCCESS;
}

/// "an object", "an array", "a string", "a number", "true or false" or
/// "null": what a value of `type` is, for a message about a file's shape.
std::string_view typeDescription(simdjson::dom::element_type type) noexcept;

}  // namespace lumora::json
