// Library-owned threads running posted tasks, and their stop at process exit.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace lumora::platform {

/// A group of threads taking posted tasks from one queue: in posting order
/// with one thread, concurrently with more; delayed tasks run once due.
///
/// Our own instead of Asio's io_context: the library needs post, a delayed
/// post and a stop at process exit bounded by `exitWait`, which these ~250
/// lines give without a build dependency (the library used Asio before).
///
/// A task that throws is logged at `error` and ends; its thread goes on.
///
/// Process exit stops every group still running. The first group made
/// registers an exit handler, which runs before the statics made until then
/// are destroyed: each group stops taking tasks and drops, on the exiting
/// thread, those not started (delayed ones included); then the handler waits
/// for the tasks already running, at most `exitWait` for all groups together,
/// and joins the threads. A thread still busy after that is let go.
class TaskThreads {
 public:
  using Task = std::function<void()>;

  /// What the owner's destruction does with tasks not started yet.
  enum class Pending { drop, finish };

  /// How long process exit waits for running tasks, for all groups together.
  static constexpr std::chrono::milliseconds exitWait{1000};

  TaskThreads(std::size_t threads, Pending onDestruction);
  /// Stops the group: drops or finishes the queued tasks (delayed ones are
  /// always dropped), then waits for the threads. Destroyed on one of its own
  /// threads, it lets that thread go instead of joining it.
  ~TaskThreads();
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;

  /// Queues `task`; once the group stops, the task is dropped at once.
  void post(Task task);
  void postAfter(std::chrono::milliseconds delay, Task task);
  /// Queues `task` unless the group has stopped; then leaves it with the
  /// caller and returns false.
  bool tryPost(Task& task);
  /// Waits until no task is queued and none is running; delayed tasks not yet
  /// due do not count.
  void drain();

  struct State;

 private:
  std::shared_ptr<State> state_;
  Pending onDestruction_;
};

/// Runs `task` on a library thread kept for letting go of references that
/// must not be dropped where the caller runs: the last reference to a facade,
/// which owns host clients, on a thread that runs a client's callbacks. Once
/// process exit has begun, the task is kept for good instead, neither run nor
/// destroyed, so nothing it holds is released after the statics are gone.
void runOffThread(TaskThreads::Task task);
/// Waits until every task handed to `runOffThread` so far has run.
void drainOffThread();

}  // namespace lumora::platform
