// Log levels of the library's diagnostic lines.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <string_view>

#include "lumora/Export.h"
#include "lumora/RawValue.h"

namespace lumora {

/// Severity of a log line. The enumerators are declared in order of severity,
/// which is also the order of comparison; their raw values differ from that
/// order (`verbose` is 4).
enum class LogLevel { verbose, debug, info, warn, error };

template <>
struct RawValueOf<LogLevel> {
  using type = int;
};

/// The level's raw value: verbose 4, debug 0, info 1, warn 2, error 3.
LUMORA_EXPORT int rawValue(LogLevel level) noexcept;

template <>
LUMORA_EXPORT std::optional<LogLevel> fromRawValue<LogLevel>(int raw);

/// The level's emoji, as the default log printer writes it.
LUMORA_EXPORT std::string_view description(LogLevel level) noexcept;

/// Order of severity: `verbose` < `debug` < `info` < `warn` < `error`.
constexpr bool operator<(LogLevel a, LogLevel b) noexcept {
  return static_cast<int>(a) < static_cast<int>(b);
}
constexpr bool operator>(LogLevel a, LogLevel b) noexcept { return b < a; }
constexpr bool operator<=(LogLevel a, LogLevel b) noexcept { return !(b < a); }
constexpr bool operator>=(LogLevel a, LogLevel b) noexcept { return !(a < b); }

}  // namespace lumora
