// The thread on which a local stand-in answers, in the order of the calls.
#pragma once

#include <functional>

#include "platform/TaskThreads.h"

namespace lumora::platform {

/// Runs posted tasks one after the other on a thread of its own. Destroying it
/// delivers the answers still queued first. A task may hold the last reference
/// to the stand-in that owns this object, so the object can be destroyed on
/// its own thread: the thread is then let go instead of joined. At process
/// exit, answers not yet delivered are dropped.
class AnswerThread {
 public:
  AnswerThread() : thread_(1, TaskThreads::Pending::finish) {}

  void post(std::function<void()> task) { thread_.post(std::move(task)); }

  /// Waits until every task posted so far has run.
  void drain() { thread_.drain(); }

 private:
  TaskThreads thread_;
};

}  // namespace lumora::platform
