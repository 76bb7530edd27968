// The default main queue: one thread of the library's own.
#pragma once

#include <chrono>
#include <memory>

#include "lumora/Export.h"
#include "lumora/platform/Executor.h"

namespace lumora::platform {

/// One library-owned thread running tasks in order: the default main queue.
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
