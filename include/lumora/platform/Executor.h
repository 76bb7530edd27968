// Where asynchronous work runs: the main queue and the background pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "lumora/Export.h"

namespace lumora::platform {

/// Runs tasks, now or after a delay. Safe for concurrent use.
class LUMORA_EXPORT Executor {
 public:
  using Task = std::function<void()>;
  virtual ~Executor();
  /// Runs `task` soon, never on the calling thread's stack.
  virtual void post(Task task) = 0;
  /// Runs `task` once `delay` has passed.
  virtual void postAfter(std::chrono::milliseconds delay, Task task) = 0;
};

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

/// A pool of background threads: the default background pool.
class LUMORA_EXPORT ThreadPool final : public Executor {
 public:
  explicit ThreadPool(std::size_t threads = 4);
  ~ThreadPool() override;
  void post(Task task) override;
  void postAfter(std::chrono::milliseconds delay, Task task) override;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
