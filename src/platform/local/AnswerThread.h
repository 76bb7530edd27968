// The thread on which a local stand-in answers, in the order of the calls.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lumora::platform {

/// Runs posted tasks one after the other on a thread of its own. A task may
/// hold the last reference to the stand-in that owns this object, so the
/// object can be destroyed on its own thread: the queue then outlives it and
/// the thread is let go instead of joined.
class AnswerThread {
 public:
  AnswerThread() : queue_(std::make_shared<Queue>()), thread_([queue = queue_] { queue->run(); }) {}

  ~AnswerThread() {
    {
      const std::lock_guard lock(queue_->mutex);
      queue_->stopping = true;
    }
    queue_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  AnswerThread(const AnswerThread&) = delete;
  AnswerThread& operator=(const AnswerThread&) = delete;

  void post(std::function<void()> task) {
    {
      const std::lock_guard lock(queue_->mutex);
      queue_->tasks.push_back(std::move(task));
    }
    queue_->wake.notify_all();
  }

  /// Waits until every task posted so far has run.
  void drain() {
    std::unique_lock lock(queue_->mutex);
    queue_->idle.wait(lock, [this] { return queue_->tasks.empty() && !queue_->busy; });
  }

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> tasks;
    bool busy = false;
    bool stopping = false;

    void run() {
      std::unique_lock lock(mutex);
      for (;;) {
        wake.wait(lock, [this] { return stopping || !tasks.empty(); });
        if (tasks.empty()) return;
        auto task = std::move(tasks.front());
        tasks.pop_front();
        busy = true;
        lock.unlock();
        task();
        task = nullptr;  // released here, outside the lock
        lock.lock();
        busy = false;
        idle.notify_all();
      }
    }
  };

  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace lumora::platform
