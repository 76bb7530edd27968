// Default executors on standalone Asio: one serial thread for the main queue
// and a thread pool for background work.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

#include "lumora/platform/linux/SerialQueue.h"
#include "lumora/platform/linux/ThreadPool.h"

namespace lumora::platform {
namespace {

// Runs `task` on `executor` once `delay` has passed; the timer keeps itself
// alive until it fires.
template <class AsioExecutor>
void runAfter(AsioExecutor executor, std::chrono::milliseconds delay, Executor::Task task) {
  auto timer = std::make_shared<asio::steady_timer>(executor, delay);
  timer->async_wait([timer, task = std::move(task)](const std::error_code& ec) {
    if (!ec) task();
  });
}

}  // namespace

class SerialQueue::Impl {
 public:
  Impl() : guard_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
  ~Impl() {
    guard_.reset();
    context_.stop();
    thread_.join();
  }

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

SerialQueue::SerialQueue() : impl_(std::make_unique<Impl>()) {}
SerialQueue::~SerialQueue() = default;

void SerialQueue::post(Task task) { asio::post(impl_->context_, std::move(task)); }

void SerialQueue::postAfter(std::chrono::milliseconds delay, Task task) {
  runAfter(impl_->context_.get_executor(), delay, std::move(task));
}

class ThreadPool::Impl {
 public:
  explicit Impl(std::size_t threads) : pool_(threads) {}
  ~Impl() {
    pool_.stop();
    pool_.join();
  }
  asio::thread_pool pool_;
};

ThreadPool::ThreadPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads == 0 ? 1 : threads)) {}
ThreadPool::~ThreadPool() = default;

void ThreadPool::post(Task task) { asio::post(impl_->pool_, std::move(task)); }

void ThreadPool::postAfter(std::chrono::milliseconds delay, Task task) {
  runAfter(impl_->pool_.get_executor(), delay, std::move(task));
}

}  // namespace lumora::platform
