// What a local stand-in keeps of the calls it receives.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "lumora/platform/local/Tracer.h"

namespace lumora::platform {

/// One line per call: kept in memory only while recording is on (a test
/// switches it on to read the lines back; off, a long-running host keeps
/// nothing per call), and handed to the tracer, if any, as "[Name] line",
/// escaped as log lines are. The tracer runs outside the lock, so it may call
/// back into the stand-in.
class CallLog {
public:
  explicit CallLog(std::string_view name, bool recording = false)
      : prefix_(std::string("[").append(name).append("] ")), recording_(recording) {}

  /// Whether a line would go anywhere; build costly lines only then. Read
  /// without the lock: every call asks, and usually nothing is wanted.
  bool wanted() const {
    return recording_.load(std::memory_order_acquire) || traced_.load(std::memory_order_acquire);
  }
  bool recording() const { return recording_.load(std::memory_order_acquire); }

  void record(const std::string &line) {
    Tracer tracer;
    {
      const std::lock_guard lock(mutex_);
      if (recording_.load(std::memory_order_relaxed))
        lines_.push_back(line);
      tracer = tracer_;
    }
    if (tracer) {
      // Traced lines carry host text: escaped like log lines, one call one line.
      std::string storage;
      tracer(prefix_ + std::string(escapedForLine(line, storage)));
    }
  }

  void setTracer(Tracer tracer) {
    const std::lock_guard lock(mutex_);
    tracer_ = std::move(tracer);
    traced_.store(static_cast<bool>(tracer_), std::memory_order_release);
  }
  void setRecording(bool recording) {
    const std::lock_guard lock(mutex_);
    recording_.store(recording, std::memory_order_release);
  }
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
  }

private:
  mutable std::mutex mutex_;
  const std::string prefix_;
  Tracer tracer_;
  // Written under the lock, read without it.
  std::atomic<bool> traced_{false};
  std::atomic<bool> recording_;
  std::vector<std::string> lines_;
};

} // namespace lumora::platform
