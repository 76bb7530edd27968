// The library's one log function, its process-wide level and its sink.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "lumora/LogLevel.h"

namespace lumora {

/// The sink every written line goes to: level, message, source file,
/// function (with argument labels) and line number.
using LogHandler = void (*)(LogLevel level, std::string_view message, std::string_view file,
                            std::string_view function, unsigned line);

namespace detail {
// Read inline: every event asks whether debug lines are on.
extern std::atomic<LogLevel> currentLevel;
}  // namespace detail

/// Lines below this level are dropped. `info` until the start-up sets it.
inline LogLevel currentLogLevel() noexcept {
  return detail::currentLevel.load(std::memory_order_relaxed);
}
void setCurrentLogLevel(LogLevel level) noexcept;

/// Prints "[Lumora] " + the level's emoji + " - " + message as one whole line
/// on the standard output.
void defaultLogHandler(LogLevel level, std::string_view message, std::string_view file,
                       std::string_view function, unsigned line);

/// The sink in use: `defaultLogHandler`, which nothing in the library replaces.
LogHandler logHandler() noexcept;

/// Whether a line of `level` would be written now.
inline bool isLogged(LogLevel level) noexcept { return !(level < currentLogLevel()); }

/// `message` itself when it holds nothing that a line of output must not show
/// as it is (one scan, no copy), else its escaped form written into `storage`:
/// line feed, carriage return and tab as \n, \r, \t, the backslash as \\,
/// other control characters and the bidirectional controls as \u and four
/// hex digits, bytes that are not well-formed UTF-8 as \x and two.
std::string_view escapedForLine(std::string_view message, std::string& storage);

/// Hands the line to the sink, on the calling thread, when its level is not
/// below `currentLogLevel()`. Line breaks, other control characters,
/// bidirectional controls, bytes that are not UTF-8 and the backslash itself
/// are escaped first (a line feed as a backslash and "n", a stray byte 0x9B as
/// "\x9B"), so that one call is one line and shows only what the library wrote.
void log(LogLevel level, std::string_view message, std::string_view file,
         std::string_view function, unsigned line);

namespace testing {
/// Replaces the sink; for tests that check what the library logs.
void setLogHandler(LogHandler handler) noexcept;
}  // namespace testing

}  // namespace lumora

/// Logs `message` (an expression evaluated only when the line is written).
#define LUMORA_LOG(level, file, function, message)                                     \
  do {                                                                                 \
    if (::lumora::isLogged(level)) {                                                   \
      ::lumora::log((level), (message), (file), (function), static_cast<unsigned>(__LINE__)); \
    }                                                                                  \
  } while (false)
