// Records the library's log lines for a test.
#pragma once

#include <string>
#include <vector>

#include "core/Log.h"

namespace lumora::test {

struct LogLine {
  LogLevel level;
  std::string message;
  std::string file;
  std::string function;

  friend bool operator==(const LogLine&, const LogLine&) = default;
};

/// While alive, every written log line is recorded here instead of printed.
class LogCapture {
 public:
  explicit LogCapture(LogLevel level = LogLevel::verbose);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  std::vector<std::string> messages() const;
  bool contains(std::string_view message) const;
  void clear();
};

}  // namespace lumora::test
