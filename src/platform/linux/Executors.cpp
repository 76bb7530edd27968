// Default executors: one serial thread for the main queue and a pool of
// threads for background work, both stopped at process exit (see
// TaskThreads).
#include <memory>
#include <utility>

#include "lumora/platform/linux/SerialQueue.h"
#include "lumora/platform/linux/ThreadPool.h"
#include "platform/TaskThreads.h"

namespace lumora::platform {

// Destroying either executor drops the tasks not started and waits for the
// running ones.
class SerialQueue::Impl {
 public:
  TaskThreads threads{1, TaskThreads::Pending::drop};
};

SerialQueue::SerialQueue() : impl_(std::make_unique<Impl>()) {}
SerialQueue::~SerialQueue() = default;

void SerialQueue::post(Task task) { impl_->threads.post(std::move(task)); }

void SerialQueue::postAfter(std::chrono::milliseconds delay, Task task) {
  impl_->threads.postAfter(delay, std::move(task));
}

class ThreadPool::Impl {
 public:
  explicit Impl(std::size_t count) : threads(count, TaskThreads::Pending::drop) {}
  TaskThreads threads;
};

ThreadPool::ThreadPool(std::size_t threads)
    : impl_(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}
ThreadPool::~ThreadPool() = default;

void ThreadPool::post(Task task) { impl_->threads.post(std::move(task)); }

void ThreadPool::postAfter(std::chrono::milliseconds delay, Task task) {
  impl_->threads.postAfter(delay, std::move(task));
}

}  // namespace lumora::platform
