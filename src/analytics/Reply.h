// The promise behind a future that the library hands to the host and that an
// outside client's completion keeps.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <utility>

namespace lumora {

/// Kept exactly once, whatever the client does with its completion: a second
/// answer is ignored, and a chain that ends without an answer (a client that
/// drops its completion, a pool that drops the task at exit) gives the
/// fallback, computed when the reply is dropped, rather than a broken promise.
/// So the only exception a host ever sees is the one the operation sets.
template <class T>
class Reply {
 public:
  using Fallback = std::function<T()>;

  explicit Reply(Fallback fallback) : fallback_(std::move(fallback)) {}
  ~Reply() {
    if (done_.exchange(true)) return;
    try {
      promise_.set_value(fallback_());
    } catch (...) {
      promise_.set_exception(std::current_exception());
    }
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  std::future<T> future() { return promise_.get_future(); }
  void set(T value) {
    if (!done_.exchange(true)) promise_.set_value(std::move(value));
  }
  void fail(std::exception_ptr error) {
    if (!done_.exchange(true)) promise_.set_exception(std::move(error));
  }

 private:
  std::promise<T> promise_;
  std::atomic<bool> done_{false};
  Fallback fallback_;
};

}  // namespace lumora
