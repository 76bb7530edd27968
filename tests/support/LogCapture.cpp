/*
 * While a `LogCapture` is alive, log output goes into one process-wide, mutex-guarded list.
 * Because the list is global, overlapping captures share it, and the constructor of each clears
 * it.
 */
#include "support/LogCapture.h"

#include <algorithm>
#include <mutex>

namespace lumora::test {
namespace {

std::mutex gMutex;
std::vector<LogLine> gLines;

void record(LogLevel level, std::string_view message, std::string_view file,
            std::string_view function, unsigned /*line*/) {
  const std::lock_guard lock(gMutex);
  gLines.push_back({level, std::string(message), std::string(file), std::string(function)});
}

}  // namespace

LogCapture::LogCapture(LogLevel level) {
  clear();
  setCurrentLogLevel(level);
  testing::setLogHandler(&record);
}

// Removes the handler and puts the level back to info.
LogCapture::~LogCapture() {
  testing::setLogHandler(nullptr);
  setCurrentLogLevel(LogLevel::info);
}

// Returns a copy, so callers read it without holding the lock.
std::vector<LogLine> LogCapture::lines() const {
  const std::lock_guard lock(gMutex);
  return gLines;
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (auto& line : lines()) out.push_back(line.message);
  return out;
}

// Matches whole messages exactly, not substrings.
bool LogCapture::contains(std::string_view message) const {
  const auto all = messages();
  return std::find(all.begin(), all.end(), message) != all.end();
}

void LogCapture::clear() {
  const std::lock_guard lock(gMutex);
  gLines.clear();
}

}  // namespace lumora::test
