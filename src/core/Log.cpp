#include "core/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace lumora {
namespace {

std::atomic<LogLevel> gCurrentLevel{LogLevel::info};
std::atomic<LogHandler> gHandler{&defaultLogHandler};

std::mutex& stdoutMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: threads may log during exit
  return *mutex;
}

}  // namespace

LogLevel currentLogLevel() noexcept { return gCurrentLevel.load(std::memory_order_relaxed); }

void setCurrentLogLevel(LogLevel level) noexcept {
  gCurrentLevel.store(level, std::memory_order_relaxed);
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
// one line, characters that break or rewrite a line are escaped: line feed,
// carriage return and tab as \n, \r and \t; every other C0 control, DEL, the
// C1 controls (U+0080 to U+009F, NEL among them) and the line and paragraph
// separators U+2028 and U+2029 as \u followed by four upper-case hex digits
// (\u001B for ESC). Nothing else changes, backslashes included.

// The length of the escapable character at `at` (0 when there is none).
std::size_t escapableLength(std::string_view text, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned c = byte(at);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) return 2;
  if (c == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)) {
    return 3;
  }
  return 0;
}

void appendEscape(std::string& out, std::string_view character) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  unsigned codePoint = static_cast<unsigned char>(character[0]);
  if (character.size() == 2) {
    codePoint = static_cast<unsigned char>(character[1]);  // C1: U+0080 to U+009F
  } else if (character.size() == 3) {
    codePoint = 0x2000u | (static_cast<unsigned char>(character[2]) - 0x80u);  // U+2028, U+2029
  }
  switch (codePoint) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(codePoint >> shift) & 0xF];
  }
}

// `message` itself when it holds nothing to escape (one scan, no copy), else
// its escaped form written into `storage`.
std::string_view escapedForLog(std::string_view message, std::string& storage) {
  // The fast scan: only these bytes can start an escapable character.
  std::size_t at = 0;
  for (; at < message.size(); ++at) {
    const auto c = static_cast<unsigned char>(message[at]);
    if ((c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2) && escapableLength(message, at) > 0) {
      break;
    }
  }
  if (at == message.size()) return message;

  storage.reserve(message.size() + 16);
  storage.assign(message.substr(0, at));
  while (at < message.size()) {
    if (const std::size_t length = escapableLength(message, at); length > 0) {
      appendEscape(storage, message.substr(at, length));
      at += length;
    } else {
      storage += message[at++];
    }
  }
  return storage;
}

}  // namespace

void log(LogLevel level, std::string_view message, std::string_view file,
         std::string_view function, unsigned line) {
  if (level < currentLogLevel()) return;
  std::string escaped;
  logHandler()(level, escapedForLog(message, escaped), file, function, line);
}

namespace testing {
void setLogHandler(LogHandler handler) noexcept {
  gHandler.store(handler != nullptr ? handler : &defaultLogHandler, std::memory_order_release);
}
}  // namespace testing

}  // namespace lumora
