// Reading a conversion-value rule file (events list or sequence file) from
// the main bundle, with a size limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/JsonFile.h"
#include "lumora/platform/Bundle.h"

namespace lumora {

/// Rule files larger than this are treated as unreadable; the keys file has
/// the same limit.
inline constexpr std::size_t kMaxRuleFileBytes = json::kMaxFileBytes;

/// The whole content of the rule file at `url`, read through `bundle`; none
/// when it cannot be read or exceeds `kMaxRuleFileBytes`.
std::optional<std::string> readRuleFile(const platform::Bundle& bundle,
                                        const std::filesystem::path& url);

}  // namespace lumora
