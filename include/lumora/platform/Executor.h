// Where asynchronous work runs: the main queue and the background pool.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <chrono>
#include <functional>

#include "lumora/Export.h"

namespace lumora::platform {

/// Runs tasks, now or after a delay. Safe for concurrent use.
///
/// An executor may drop a task unrun (when it stops, say): destroying the
/// task ends whatever it would have answered. One whose `post` or
/// `postAfter` throws is contained as a client is (see `Platform.h`): the
/// throw is logged once and the task is dropped.
class LUMORA_EXPORT Executor {
 public:
  using Task = std::function<void()>;
  virtual ~Executor();
  /// Runs `task` soon, never on the calling thread's stack.
  virtual void post(Task task) = 0;
  /// Runs `task` once `delay` has passed.
  virtual void postAfter(std::chrono::milliseconds delay, Task task) = 0;
};

}  // namespace lumora::platform
