// Reading a conversion-value rule file (events list or sequence file) from
// the main bundle, with a size limit, and saying why one could not be used.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/JsonFile.h"
#include "lumora/platform/Bundle.h"

namespace lumora {

/// Rule files larger than this are treated as unreadable; the keys file has
/// the same limit.
inline constexpr std::size_t kMaxRuleFileBytes = json::kMaxFileBytes;

/// The whole content of the rule file at `url`, read through `bundle`; none
/// when it cannot be read or exceeds `kMaxRuleFileBytes`, and then `whyNot`
/// (if given) says which.
std::optional<std::string> readRuleFile(const platform::Bundle& bundle,
                                        const std::filesystem::path& url,
                                        std::string* whyNot = nullptr);

/// A rule file that could not be used: its file name with the extension, and
/// why ("it is not in the bundle", a JSON syntax error and its position, the
/// path of the member at fault and what it should be).
struct RuleFileFailure {
  std::string fileName;
  std::string reason;

  /// The error line that reports it: "Could not load the " + `kind` + " " +
  /// the file name + ": " + the reason.
  std::string message(std::string_view kind) const {
    return "Could not load the " + std::string(kind) + " " + fileName + ": " + reason;
  }

  friend bool operator==(const RuleFileFailure&, const RuleFileFailure&) = default;
};

/// The reason for a file that the bundle does not hold.
inline constexpr std::string_view kNotInBundle = "it is not in the bundle";

/// The reason for a text that `json::Document` refused with `error`: the
/// syntax error and its line and column.
std::string notJsonReason(std::string_view json, simdjson::error_code error);

/// A member's name as a step of a path in a reason: ["name"]. (The log line
/// escapes what a line must not show.)
std::string memberInPath(std::string_view name);

}  // namespace lumora
