// The default main queue: one thread of the library's own.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <chrono>
#include <memory>

#include "lumora/Export.h"
#include "lumora/platform/Executor.h"

namespace lumora::platform {

/// One library-owned thread running tasks in order: the default main queue.
///
/// Destroying a `SerialQueue` or a `ThreadPool` drops the tasks not started
/// (delayed ones included) and waits for the running ones; destroyed by one of
/// its own tasks, it lets that thread go. At process exit both stop on their
/// own, before the library's statics are destroyed: tasks not started are
/// dropped and running ones get at most one second in all, after which exit
/// goes on without the threads still busy.
class LUMORA_EXPORT SerialQueue final : public Executor {
 public:
  SerialQueue();
  ~SerialQueue() override;
  void post(Task task) override;
  void postAfter(std::chrono::milliseconds delay, Task task) override;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
