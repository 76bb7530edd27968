#include "analytics/Dispatch.h"

#include <atomic>
#include <deque>
#include <exception>
#include <optional>
#include <string>

#include "analytics/AdjustWrapper.h"
#include "core/Facade.h"
#include "core/Log.h"
#include "core/SpinThenWaitMutex.h"

namespace lumora {
namespace {

// One conversion-value update, decided and stored, waiting to be sent to the
// clients of the facade that decided it.
struct Update {
  std::shared_ptr<Lumora> facade;
  std::int64_t value;
  std::string coarse;
};

struct Posted;

// The conversion-value path of every dispatch in the process. Under the
// mutex, the events queue, the comparison with the stored value and the
// write never interleave, also across a re-initialized facade sharing the
// same store; each update is queued in the order of the writes. The clients
// are called outside the mutex, by one thread at a time (the one that found
// nobody sending), in that order: so the values reach the client in the order
// they were stored, the last one sent is the one stored, and a client that
// calls back into the library from inside a call only queues its update.
//
// Threads sending events at once do not each take the mutex in turn: each
// posts its event, and whichever thread holds the mutex runs every event
// posted so far (the events are handed over whole, see `Posted`), so the
// queue and the stored values stay in that thread's cache instead of moving
// between processors with each event. A thread whose event is posted waits
// for it on its own cache line, and runs the posted events itself when it
// finds the mutex free.
struct ConversionValuePath {
  SpinThenWaitMutex mutex;
  std::deque<Update> unsent;
  bool sending = false;
  // Posted events, newest first; apart from the mutex's line.
  alignas(64) std::atomic<Posted*> posted{nullptr};
};

ConversionValuePath& conversionValuePath() {
  static auto* path = new ConversionValuePath;  // never destroyed: safe at exit
  return *path;
}

// One event on its way through the conversion-value path, on the stack of
// the thread that sends it, which waits until `state` leaves `waiting`.
struct Posted {
  enum State : int { waiting, done, unprepared };

  Posted(const std::shared_ptr<Lumora>& f, ConversionValueManager& m, const Event& e,
         const std::optional<ConversionValueManager::Prepared>& p,
         const std::optional<ConversionValueManager::Checks>& c, bool q)
      : facade(f), manager(m), event(e), prepared(p), checks(c), quiet(q) {}

  const std::shared_ptr<Lumora>& facade;
  ConversionValueManager& manager;
  const Event& event;
  const std::optional<ConversionValueManager::Prepared>& prepared;
  // The kept checks the sending thread read, which found the user in the
  // path; none when it found none (or found the user out, with debug lines on).
  const std::optional<ConversionValueManager::Checks>& checks;
  const bool quiet;
  // Set by the thread that runs it, before `state`.
  bool queued = false;  // an update was queued for the clients
  std::exception_ptr error;
  Posted* next = nullptr;
  std::atomic<int> state{waiting};
};

// Takes the update by value: the facade it holds is released before the
// caller locks again.
void send(Update update) { sendConversionValue(*update.facade, update.value, update.coarse); }

std::string coarseText(int coarse) {
  if (coarse == 0) return "low";
  if (coarse == 1) return "medium";
  return "high";
}

// Under the mutex: the checks, the value, the write and the update queued.
// Returns the event's state once run.
Posted::State run(ConversionValuePath& path, Posted& posted) {
  ConversionValueManager& manager = posted.manager;
  // The sending thread found the user in the path by the kept checks; with
  // the store unchanged since, that stands. Otherwise the store changed
  // meanwhile, and the checks are read again.
  const auto unchanged = [&] {
    const auto count = manager.storage.changeCount();
    return posted.checks && count && *count == posted.checks->changeCount;
  };
  if (!posted.quiet || !unchanged()) {
    const auto held = posted.quiet ? manager.lastChecks() : std::nullopt;
    const bool out = held ? manager.outOfPath(*held) : manager.checkOutOfPath();
    if (out) return Posted::done;
  }
  // The last checks found the user out and no longer do: the thread
  // prepares the event outside the mutex (preparing normalises text), then
  // posts it again, and the checks run again, since the store may change
  // meanwhile.
  if (!posted.prepared) return Posted::unprepared;
  const auto value = manager.conversionValue(posted.event, *posted.prepared);
  if (!value) return Posted::done;
  manager.storage.persistToStorage(StorageKeys::conversionValue, *value);
  path.unsent.push_back({posted.facade, *value, coarseText(manager.coarseConversionValue())});
  posted.queued = true;
  return Posted::done;
}

// Under the mutex: runs the events posted so far, oldest first; a few rounds
// at most, so that the thread holding the mutex does not serve others for
// ever.
void runPosted(ConversionValuePath& path) {
  for (int round = 0; round < 16; ++round) {
    Posted* newest = path.posted.exchange(nullptr, std::memory_order_acquire);
    if (!newest) return;
    Posted* oldest = nullptr;
    while (newest) {
      Posted* const next = newest->next;
      newest->next = oldest;
      oldest = newest;
      newest = next;
    }
    while (oldest) {
      // Read before the state is set: the poster's stack may go then.
      Posted* const next = oldest->next;
      Posted::State state = Posted::done;
      try {
        state = run(path, *oldest);
      } catch (...) {
        oldest->error = std::current_exception();
      }
      oldest->state.store(state, std::memory_order_release);
      oldest = next;
    }
  }
}

// Posts the event and returns once it has run, on this thread or another.
void post(ConversionValuePath& path, Posted& posted) {
  posted.state.store(Posted::waiting, std::memory_order_relaxed);
  posted.next = path.posted.load(std::memory_order_relaxed);
  while (!path.posted.compare_exchange_weak(posted.next, &posted, std::memory_order_release,
                                            std::memory_order_relaxed)) {
  }
  // Wait on our own line, now and then offering to run the posted events;
  // after a while sleep on the mutex instead, and run them once it is ours.
  constexpr int kSpins = 1024;
  for (int spin = 0; posted.state.load(std::memory_order_acquire) == Posted::waiting; ++spin) {
    if (spin % 16 == 0 && path.mutex.try_lock()) {
      runPosted(path);
      path.mutex.unlock();
    } else if (spin >= kSpins) {
      const std::lock_guard lock(path.mutex);
      runPosted(path);
    } else {
      SpinThenWaitMutex::relax();
    }
  }
}

}  // namespace

void dispatch(const std::shared_ptr<Lumora>& facade, const Event& event) {
  auto& members = detail::FacadeAccess::members(*facade);
  if (members.amplitude) members.amplitude->sendEvent(event);
  if (!members.cvManager) return;
  ConversionValueManager& manager = *members.cvManager;

  // The checks that decide whether the event goes further (premium, window,
  // first launch) read only stored values; when the store has not changed
  // since they last ran, what they found then holds now, and an event that
  // can earn nothing is done with here, without the mutex. Not while debug
  // lines are on: the checks log what they read.
  const bool quiet = !isLogged(LogLevel::debug);
  const auto checks = manager.lastChecks();
  const bool likelyOut = checks && manager.outOfPath(*checks);
  if (likelyOut && quiet) return;

  // The token, its normalisation and the events-list test read only rule
  // files loaded once: they run before the event is posted, so that threads
  // sending at once do them side by side; not for a user that the last
  // checks found out of the conversion path, whose events go no further.
  std::optional<ConversionValueManager::Prepared> prepared;
  if (!likelyOut) {
    prepared = manager.prepare(event);
    // An unlisted event earns a value only on the first launch, by name.
    if (quiet && checks && checks->firstLaunchKnown && !prepared->listed &&
        !(checks->firstLaunch && ConversionValueManager::earnsOnFirstLaunch(event))) {
      return;
    }
  }

  ConversionValuePath& path = conversionValuePath();
  const std::optional<ConversionValueManager::Checks> inPath =
      likelyOut ? std::nullopt : checks;
  Posted posted(facade, manager, event, prepared, inPath, quiet);
  for (;;) {
    post(path, posted);
    if (posted.state.load(std::memory_order_relaxed) != Posted::unprepared) break;
    prepared = manager.prepare(event);
  }
  if (posted.error) std::rethrow_exception(posted.error);
  if (!posted.queued) return;

  std::unique_lock lock(path.mutex);
  if (path.sending) return;  // the thread sending now sends this update after the earlier ones

  path.sending = true;
  while (!path.unsent.empty()) {
    Update next = std::move(path.unsent.front());
    path.unsent.pop_front();
    lock.unlock();
    try {
      send(std::move(next));
    } catch (...) {
      lock.lock();
      path.sending = false;  // the next dispatch sends what is left
      throw;
    }
    lock.lock();
  }
  path.sending = false;
}

}  // namespace lumora
