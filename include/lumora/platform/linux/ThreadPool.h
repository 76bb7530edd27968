// The default background pool.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <chrono>
#include <cstddef>
#include <memory>

#include "lumora/Export.h"
#include "lumora/platform/Executor.h"

namespace lumora::platform {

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
