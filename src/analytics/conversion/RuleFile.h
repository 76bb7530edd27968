// Reading a conversion-value rule file (events list or sequence file) from
// the main bundle, with a size limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "lumora/platform/Bundle.h"

namespace lumora {

/// Rule files larger than this are treated as unreadable: they would only
/// exhaust memory on a device, and no real rule set comes near it.
inline constexpr std::size_t kMaxRuleFileBytes = std::size_t{32} << 20;

/// The whole content of the rule file at `url`, read through `bundle`; none
/// when it cannot be read or exceeds `kMaxRuleFileBytes`.
std::optional<std::string> readRuleFile(const platform::Bundle& bundle,
                                        const std::filesystem::path& url);

}  // namespace lumora
