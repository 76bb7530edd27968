/*
 * Keeps posted tasks in a map ordered by due time, then by posting number, and runs them only when
 * stepped. Each stepping call goes through takeDue, which pops the earliest entry under the lock
 * and moves the time up to it, then through run, which calls the task with no lock held, releases
 * it and calls the after-each hook. runUntil repeats this until nothing is due by its limit, so
 * tasks a running task posts for no later than that limit run in the same call.
 */
#include "lumora/support/SteppedExecutor.h"

#include <algorithm>

namespace lumora::support {

void SteppedExecutor::post(Task task) { postAfter(Duration(0), std::move(task)); }

void SteppedExecutor::postAfter(Duration delay, Task task) {
  const std::lock_guard lock(mutex_);
  // A delay past the end of time waits for ever instead of wrapping round.
  const Duration wait = std::clamp(delay, Duration(0), Duration::max() - now_);
  waiting_.emplace(Key(now_ + wait, posted_++), Entry{delay, std::move(task)});
  // Tracks the largest queue size ever reached, for mostWaiting.
  most_ = std::max(most_, waiting_.size());
}

std::optional<SteppedExecutor::Entry> SteppedExecutor::takeDue(Duration until) {
  const std::lock_guard lock(mutex_);
  if (waiting_.empty() || waiting_.begin()->first.first > until) return std::nullopt;
  auto node = waiting_.extract(waiting_.begin());
  // Never moves the time backwards.
  now_ = std::max(now_, node.key().first);
  return std::move(node.mapped());
}

void SteppedExecutor::run(Entry entry) {
  entry.task();
  entry.task = nullptr;  // what it holds goes before the next task runs
  std::function<void()> afterEach;
  {
    const std::lock_guard lock(mutex_);
    afterEach = afterEach_;
  }
  if (afterEach) afterEach();
}

std::size_t SteppedExecutor::runUntil(Duration until) {
  std::size_t ran = 0;
  while (auto entry = takeDue(until)) {
    run(std::move(*entry));
    ++ran;
  }
  const std::lock_guard lock(mutex_);
  // The time lands on the limit even when no task was due there: advance(5 ms) from 0 with one
  // task due at 3 ms runs it at 3 and ends at 5.
  now_ = std::max(now_, until);
  return ran;
}

std::size_t SteppedExecutor::runPending() { return runUntil(now()); }

std::size_t SteppedExecutor::advance(Duration by) {
  const Duration from = now();
  // The step is capped so from plus by cannot overflow; it stops at Duration::max.
  return runUntil(from + std::min(by, Duration::max() - from));
}

std::optional<SteppedExecutor::Duration> SteppedExecutor::runNext() {
  // With Duration::max as the limit any waiting task counts as due, so the time jumps straight to
  // the earliest due time.
  auto entry = takeDue(Duration::max());
  if (!entry) return std::nullopt;
  const Duration delay = entry->delay;
  run(std::move(*entry));
  return delay;
}

void SteppedExecutor::dropPending() {
  // The swapped-out tasks are destroyed when this map leaves scope, after the lock is released.
  std::map<Key, Entry> dropped;
  {
    const std::lock_guard lock(mutex_);
    dropped.swap(waiting_);
  }
}

void SteppedExecutor::setAfterEach(std::function<void()> afterEach) {
  const std::lock_guard lock(mutex_);
  afterEach_ = std::move(afterEach);
}

SteppedExecutor::Duration SteppedExecutor::now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

std::size_t SteppedExecutor::waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t SteppedExecutor::mostWaiting() const {
  const std::lock_guard lock(mutex_);
  return most_;
}

}  // namespace lumora::support
