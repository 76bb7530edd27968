/*
 * Maps each log level to its stored integer and back, and to the emoji that the default log
 * handler puts in each line; fromRawValue inverts rawValue, giving none for any other integer.
 */
#include "lumora/LogLevel.h"

namespace lumora {

int rawValue(LogLevel level) noexcept {
  switch (level) {
    // verbose is stored as 4, after error, so raw values do not follow severity order.
    case LogLevel::verbose: return 4;
    case LogLevel::debug: return 0;
    case LogLevel::info: return 1;
    case LogLevel::warn: return 2;
    case LogLevel::error: return 3;
  }
  // Reached only for a value outside the enumerators; it gives info's value.
  return 1;
}

template <>
std::optional<LogLevel> fromRawValue<LogLevel>(int raw) {
  switch (raw) {
    case 4: return LogLevel::verbose;
    case 0: return LogLevel::debug;
    case 1: return LogLevel::info;
    case 2: return LogLevel::warn;
    case 3: return LogLevel::error;
    default: return std::nullopt;
  }
}

std::string_view description(LogLevel level) noexcept {
  switch (level) {
    case LogLevel::verbose: return "\U0001F4E2";
    case LogLevel::debug: return "\u2705";
    case LogLevel::info: return "\u2139\uFE0F";
    case LogLevel::warn: return "\u26A0\uFE0F";
    case LogLevel::error: return "\u274C";
  }
  return {};
}

}  // namespace lumora
