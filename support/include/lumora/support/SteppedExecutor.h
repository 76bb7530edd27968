// An executor stepped by hand: its tasks run on the thread that steps it, at
// the executor's own time, which moves only when told.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "lumora/platform/Executor.h"

namespace lumora::support {

/// Tasks wait until the owner steps the executor. Each task is due at the
/// executor's time when it was posted plus its delay; tasks run in the order
/// of their due times (posting order among equal ones), and each runs with
/// the executor's time set to its own due time, so that a task it posts in
/// turn is timed from then. Posting is safe from any thread; stepping runs
/// the tasks on the stepping thread, outside the executor's lock, so a task
/// may post again.
class SteppedExecutor final : public platform::Executor {
 public:
  using Duration = std::chrono::milliseconds;

  void post(Task task) override;
  void postAfter(Duration delay, Task task) override;

  /// Runs the waiting tasks that are due at the present time, those they post
  /// for now included; returns how many ran.
  std::size_t runPending();
  /// Moves the time forward by `by`, running each task that comes due on the
  /// way at its own due time; returns how many ran.
  std::size_t advance(Duration by);
  /// Runs the earliest task, moving the time to its due time first; returns
  /// the delay it was posted with, or none when nothing waits.
  std::optional<Duration> runNext();
  /// Drops every waiting task unrun (outside the lock: what a task holds may
  /// post again when released).
  void dropPending();

  /// Called after each task the executor runs (e.g. to let other threads
  /// answer what the task asked).
  void setAfterEach(std::function<void()> afterEach);

  /// The executor's time, from zero.
  Duration now() const;
  /// How many tasks wait, and the most that ever waited at once.
  std::size_t waiting() const;
  std::size_t mostWaiting() const;

 private:
  struct Entry {
    Duration delay;
    Task task;
  };
  using Key = std::pair<Duration, std::uint64_t>;  // due time, posting order

  // Takes the earliest task when it is due by `until`, moving the time to it.
  std::optional<Entry> takeDue(Duration until);
  std::size_t runUntil(Duration until);
  void run(Entry entry);

  mutable std::mutex mutex_;
  Duration now_{0};
  std::uint64_t posted_ = 0;
  std::size_t most_ = 0;
  std::map<Key, Entry> waiting_;
  std::function<void()> afterEach_;
};

}  // namespace lumora::support
