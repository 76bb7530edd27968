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

void log(LogLevel level, std::string_view message, std::string_view file,
         std::string_view function, unsigned line) {
  if (level < currentLogLevel()) return;
  logHandler()(level, message, file, function, line);
}

namespace testing {
void setLogHandler(LogHandler handler) noexcept {
  gHandler.store(handler != nullptr ? handler : &defaultLogHandler, std::memory_order_release);
}
}  // namespace testing

}  // namespace lumora
