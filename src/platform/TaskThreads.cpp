#include "platform/TaskThreads.h"

#include <simdjson.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "core/Log.h"

namespace lumora::platform {
namespace {

using Clock = std::chrono::steady_clock;
using Task = TaskThreads::Task;

// Runs a task; an exception it lets out is logged and ends the task, never
// the thread (which would end the process).
void runContained(const Task& task) noexcept {
  try {
    task();
  } catch (...) {
    try {
      std::string reason = "an exception of unknown type";
      try {
        throw;
      } catch (const std::exception& e) {
        reason = e.what();
      } catch (...) {
      }
      LUMORA_LOG(LogLevel::error, "TaskThreads", "post(_:)",
                 "A background task ended with an exception: " + reason);
    } catch (...) {
      // Out of memory for the line: the task has ended all the same.
    }
  }
}

// The tasks a stopping group gives up; destroying them resolves whatever
// they would have answered (a read's reply falls back to its default).
struct Dropped {
  std::deque<Task> ready;
  std::multimap<Clock::time_point, Task> delayed;
};

}  // namespace

struct TaskThreads::State {
  explicit State(std::size_t count) : ended(count, false) {}

  std::mutex mutex;
  std::condition_variable wake;     // for the workers: a task, a due time or the stop
  std::condition_variable changed;  // for waiters: a task or a worker ended
  std::deque<Task> ready;
  std::multimap<Clock::time_point, Task> delayed;  // by due time, then posting order
  std::size_t running = 0;
  bool stopping = false;
  std::vector<bool> ended;  // per worker

  // Set while the owner or the exit handler joins the threads; the other
  // waits (the exit handler only until its deadline).
  bool releasing = false;
  std::vector<std::thread> threads;  // filled before the group is shared

  void work(std::size_t index) {
    std::unique_lock lock(mutex);
    for (;;) {
      const auto now = Clock::now();
      while (!delayed.empty() && delayed.begin()->first <= now) {
        ready.push_back(std::move(delayed.begin()->second));
        delayed.erase(delayed.begin());
      }
      if (!ready.empty()) {
        Task task = std::move(ready.front());
        ready.pop_front();
        ++running;
        lock.unlock();
        runContained(task);
        task = nullptr;  // released outside the lock: what it holds may post or stop groups
        lock.lock();
        --running;
        if (running == 0 && ready.empty()) changed.notify_all();
        continue;
      }
      if (stopping) break;
      if (delayed.empty()) {
        wake.wait(lock);
      } else {
        // A copy: another worker may take the entry while this one waits.
        const auto due = delayed.begin()->first;
        wake.wait_until(lock, due);
      }
    }
    ended[index] = true;
    changed.notify_all();
  }

  // From now on posts are refused; returns what is given up.
  Dropped stop(Pending pending) {
    Dropped dropped;
    {
      const std::lock_guard lock(mutex);
      stopping = true;
      if (pending == Pending::drop) dropped.ready.swap(ready);
      dropped.delayed.swap(delayed);
    }
    wake.notify_all();
    return dropped;
  }

  // Joins the workers that end in time (no deadline: however long they take)
  // and lets the others go, as well as the calling thread when it is one of
  // them.
  void release(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex);
    const auto until = [&](auto condition) {
      if (!deadline) {
        changed.wait(lock, condition);
        return true;
      }
      return changed.wait_until(lock, *deadline, condition);
    };
    if (!until([this] { return !releasing; })) return;
    releasing = true;
    const auto self = std::this_thread::get_id();
    for (std::size_t i = 0; i < threads.size(); ++i) {
      std::thread& thread = threads[i];
      if (!thread.joinable()) continue;
      const auto hasEnded = [this, i] { return static_cast<bool>(ended[i]); };
      const bool done = thread.get_id() != self && until(hasEnded);
      lock.unlock();
      if (done) {
        thread.join();
      } else {
        thread.detach();  // itself, or still busy: it ends on its own once its task returns
      }
      lock.lock();
    }
    releasing = false;
    changed.notify_all();
  }
};

namespace {

// Every group that may still have threads, and the exit in progress.
struct Groups {
  std::mutex mutex;
  std::vector<std::weak_ptr<TaskThreads::State>> live;
  bool hookInstalled = false;
  std::optional<Clock::time_point> exitDeadline;  // set once exit began
};

Groups& groups() {
  static Groups* instance = new Groups;  // never destroyed: used during exit
  return *instance;
}

std::optional<Clock::time_point> exitDeadline() {
  const std::lock_guard lock(groups().mutex);
  return groups().exitDeadline;
}

// Runs among the exit handlers, before the statics made before the first
// group are destroyed: stops every group, drops what has not started and
// waits, bounded, for what is running.
void stopAllGroups() {
  std::vector<std::shared_ptr<TaskThreads::State>> live;
  Clock::time_point deadline;
  {
    auto& g = groups();
    const std::lock_guard lock(g.mutex);
    deadline = Clock::now() + TaskThreads::exitWait;
    g.exitDeadline = deadline;
    for (const auto& weak : g.live) {
      if (auto state = weak.lock()) live.push_back(std::move(state));
    }
    g.live.clear();
  }
  {
    std::vector<Dropped> dropped;
    for (const auto& state : live) dropped.push_back(state->stop(TaskThreads::Pending::drop));
    // Destroyed first, here on the exiting thread: a running task waiting
    // for one of their answers gets it now.
  }
  for (const auto& state : live) state->release(deadline);
}

// Registers a new group; false once exit has begun.
bool enlist(const std::shared_ptr<TaskThreads::State>& state) {
  auto& g = groups();
  const std::lock_guard lock(g.mutex);
  if (g.exitDeadline) return false;
  std::erase_if(g.live, [](const auto& weak) { return weak.expired(); });
  g.live.push_back(state);
  if (!g.hookInstalled) {
    // Exit handlers and static destructors run in the reverse order of their
    // registration: a static that tasks use must exist before the hook, so
    // that it is destroyed after the hook has stopped the threads. The JSON
    // library picks its implementation on first use, in a static of its own.
    static_cast<void>(simdjson::get_active_implementation()->name());
    g.hookInstalled = std::atexit(&stopAllGroups) == 0;
  }
  return true;
}

}  // namespace

TaskThreads::TaskThreads(std::size_t threads, Pending onDestruction)
    : state_(std::make_shared<State>(threads)), onDestruction_(onDestruction) {
  try {
    state_->threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
      state_->threads.emplace_back([state = state_, i] { state->work(i); });
    }
  } catch (...) {
    static_cast<void>(state_->stop(Pending::drop));
    for (auto& thread : state_->threads) thread.join();
    throw;
  }
  if (!enlist(state_)) {
    // Made during exit: takes no tasks.
    static_cast<void>(state_->stop(Pending::drop));
    state_->release(std::nullopt);
  }
}

TaskThreads::~TaskThreads() {
  static_cast<void>(state_->stop(onDestruction_));
  state_->release(exitDeadline());
}

// Both notify under the lock: the task may end by destroying this object
// (holding the last reference to its owner), which must not happen before
// the post is done with it.
void TaskThreads::post(Task task) {
  const std::lock_guard lock(state_->mutex);
  if (state_->stopping) return;  // refused: destroyed on return, outside the lock
  state_->ready.push_back(std::move(task));
  state_->wake.notify_one();
}

void TaskThreads::postAfter(std::chrono::milliseconds delay, Task task) {
  const std::lock_guard lock(state_->mutex);
  if (state_->stopping) return;
  state_->delayed.emplace(Clock::now() + delay, std::move(task));
  // Every idle worker waits for the earliest due time, which may now be earlier.
  state_->wake.notify_all();
}

bool TaskThreads::tryPost(Task& task) {
  const std::lock_guard lock(state_->mutex);
  if (state_->stopping) return false;
  state_->ready.push_back(std::move(task));
  state_->wake.notify_one();
  return true;
}

void TaskThreads::drain() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->ready.empty() && state_->running == 0; });
}

namespace {

// The thread of `runOffThread`, made on first use and never destroyed: it is
// stopped at exit with the other groups.
TaskThreads& offThread() {
  static auto* threads = new TaskThreads(1, TaskThreads::Pending::drop);
  return *threads;
}

}  // namespace

void runOffThread(Task task) {
  if (offThread().tryPost(task)) return;
  // Exit has begun: kept where nothing releases it.
  static auto* kept = new std::pair<std::mutex, std::vector<Task>>;
  const std::lock_guard lock(kept->first);
  kept->second.push_back(std::move(task));
}

void drainOffThread() { offThread().drain(); }

}  // namespace lumora::platform
