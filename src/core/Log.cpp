#include "core/Log.h"

#include <unicode/utf8.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace lumora {
std::atomic<LogLevel> detail::currentLevel{LogLevel::info};

namespace {

std::atomic<LogHandler> gHandler{&defaultLogHandler};

std::mutex& stdoutMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: threads may log during exit
  return *mutex;
}

}  // namespace

void setCurrentLogLevel(LogLevel level) noexcept {
  detail::currentLevel.store(level, std::memory_order_relaxed);
}

LogHandler logHandler() noexcept { return gHandler.load(std::memory_order_acquire); }

void defaultLogHandler(LogLevel level, std::string_view message, std::string_view /*file*/,
                       std::string_view /*function*/, unsigned /*line*/) {
  std::string text;
  const std::string_view emoji = description(level);
  text.reserve(9 + emoji.size() + 3 + message.size() + 1);
  text.append("[Lumora] ").append(emoji).append(" - ").append(message).push_back('\n');
  // One write per line under a lock, so lines of different threads never mix.
  const std::lock_guard lock(stdoutMutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

namespace {

// Messages carry text from the host and from files. So that one call stays
// one line that says only what the library wrote, characters that break,
// rewrite or disguise a line are escaped: line feed, carriage return and tab
// as \n, \r and \t; the backslash as \\ (so that an escape in the line is
// always the library's); every other C0 control, DEL, the C1 controls (U+0080
// to U+009F, NEL among them), the line and paragraph separators U+2028 and
// U+2029 and the bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069) as \u followed by four upper-case hex digits
// (\u001B for ESC); and each byte that is not part of well-formed UTF-8 as \x
// and two upper-case hex digits (\x9B). Everything else is kept as it is.

struct Character {
  std::size_t length;   // bytes taken
  bool escaped;         // whether it is written as an escape
  bool byte;            // an ill-formed byte (\xNN) rather than a code point
  std::uint32_t value;  // the code point or the byte
};

bool isEscapedCodePoint(std::uint32_t c) noexcept {
  return c < 0x20 || c == 0x7F || c == '\\' || (c >= 0x80 && c <= 0x9F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The character at `at`: one code point, or one byte of ill-formed UTF-8.
Character characterAt(std::string_view text, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, isEscapedCodePoint(lead), false, lead};
  const std::string_view rest = text.substr(at, 4);
  std::int32_t offset = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(rest.data()), offset,
          static_cast<std::int32_t>(rest.size()), c);
  // Each byte of an ill-formed sequence is escaped on its own.
  if (c < 0) return {1, true, true, lead};
  const auto codePoint = static_cast<std::uint32_t>(c);
  return {static_cast<std::size_t>(offset), isEscapedCodePoint(codePoint), false, codePoint};
}

void appendEscape(std::string& out, const Character& character) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::uint32_t value = character.value;
  if (character.byte) {
    out += "\\x";
    out += kHex[value >> 4];
    out += kHex[value & 0xF];
    return;
  }
  switch (value) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  }
}

}  // namespace

std::string_view escapedForLine(std::string_view message, std::string& storage) {
  // The fast scan: printable ASCII other than the backslash needs no look.
  std::size_t at = 0;
  while (at < message.size()) {
    const auto c = static_cast<unsigned char>(message[at]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      ++at;
      continue;
    }
    const Character character = characterAt(message, at);
    if (character.escaped) break;
    at += character.length;
  }
  if (at == message.size()) return message;

  storage.reserve(message.size() + 16);
  storage.assign(message.substr(0, at));
  while (at < message.size()) {
    const Character character = characterAt(message, at);
    if (character.escaped) {
      appendEscape(storage, character);
    } else {
      storage.append(message.substr(at, character.length));
    }
    at += character.length;
  }
  return storage;
}

void log(LogLevel level, std::string_view message, std::string_view file,
         std::string_view function, unsigned line) {
  if (level < currentLogLevel()) return;
  std::string escaped;
  logHandler()(level, escapedForLine(message, escaped), file, function, line);
}

namespace testing {
void setLogHandler(LogHandler handler) noexcept {
  gHandler.store(handler != nullptr ? handler : &defaultLogHandler, std::memory_order_release);
}
}  // namespace testing

}  // namespace lumora
