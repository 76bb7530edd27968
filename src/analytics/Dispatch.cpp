#include "analytics/Dispatch.h"

#include <array>
#include <atomic>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <utility>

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

struct Slot;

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
// thread posts its event in a slot of its own, and whichever thread holds the
// mutex runs every event posted so far, so the queue and the stored values
// stay in that thread's cache instead of moving between processors with each
// event. A slot holds all that running its event reads (see `Slot`), and no
// line is written by every poster: the thread running the events reads each
// poster's slot, and those reads go on side by side. A thread whose event is
// posted waits for it on its own slot, and runs the posted events itself
// when it finds the mutex free.
struct ConversionValuePath {
  static constexpr std::size_t kSlots = 64;

  SpinThenWaitMutex mutex;
  std::deque<Update> unsent;
  bool sending = false;
  // One past the highest slot ever leased: the slots that may hold events.
  alignas(64) std::atomic<std::size_t> leased{0};
  std::unique_ptr<Slot[]> slots;

  ConversionValuePath();
};

ConversionValuePath& conversionValuePath() {
  static auto* path = new ConversionValuePath;  // never destroyed: safe at exit
  return *path;
}

// One event on its way through the conversion-value path. What running it
// reads, apart from the manager, is held here (the token is built in place),
// so the thread running it reads the sending thread's slot and little else of
// its: the event itself only on the first launch or with debug lines on, the
// facade only when a new value is queued.
struct Request {
  const std::shared_ptr<Lumora>* facade = nullptr;
  ConversionValueManager* manager = nullptr;
  const Event* event = nullptr;
  // The event's token and events-list test; none when the kept checks found
  // the user out of the conversion path, and the event was not prepared.
  bool hasPrepared = false;
  bool quiet = false;
  // Whether the sending thread found the user in the path by the kept
  // checks, and the store's change count they held for.
  bool inPath = false;
  std::uint64_t changeCount = 0;
  // Set by the thread that runs it, before the slot's state.
  bool queued = false;  // an update was queued for the clients
  std::exception_ptr error;
  ConversionValueManager::Prepared prepared;
};

// A thread's place for its events: leased by one thread at a time (see
// `Lease`), which writes the request and then the state; the thread running
// the posted events reads the request and writes the outcome, then the state.
struct alignas(128) Slot {
  enum State : int { idle, posted, done, unprepared };
  std::atomic<int> state{idle};
  std::atomic<bool> owned{false};
  Request request;
};

ConversionValuePath::ConversionValuePath() : slots(new Slot[kSlots]) {}

// The slot this thread posts in, given back when the thread ends; none when
// every slot is leased, and the thread then takes the mutex for each event.
class Lease {
 public:
  Slot* slot(ConversionValuePath& path) {
    if (slot_ || tried_) return slot_;
    tried_ = true;
    for (std::size_t i = 0; i < ConversionValuePath::kSlots; ++i) {
      bool free = false;
      if (path.slots[i].owned.load(std::memory_order_relaxed) ||
          !path.slots[i].owned.compare_exchange_strong(free, true, std::memory_order_acquire)) {
        continue;
      }
      std::size_t leased = path.leased.load(std::memory_order_relaxed);
      while (leased <= i &&
             !path.leased.compare_exchange_weak(leased, i + 1, std::memory_order_relaxed)) {
      }
      slot_ = &path.slots[i];
      return slot_;
    }
    return nullptr;
  }
  ~Lease() {
    if (slot_) slot_->owned.store(false, std::memory_order_release);
  }

 private:
  Slot* slot_ = nullptr;
  bool tried_ = false;
};

thread_local Lease lease;

// Whether this thread holds the path's mutex, running posted events: an
// event it sends meanwhile (a store calling back into the library) runs at
// once, in the order of the writes it comes from.
thread_local bool runningPosted = false;
// Whether such an event queued an update: the dispatch that ran it sends it.
thread_local bool queuedInside = false;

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
Slot::State run(ConversionValuePath& path, Request& request) {
  ConversionValueManager& manager = *request.manager;
  // The sending thread found the user in the path by the kept checks; with
  // the store unchanged since, that stands. Otherwise the store changed
  // meanwhile, and the checks are read again.
  const auto unchanged = [&] {
    const auto count = manager.storage.changeCount();
    return request.inPath && count && *count == request.changeCount;
  };
  if (!request.quiet || !unchanged()) {
    const auto held = request.quiet ? manager.lastChecks() : std::nullopt;
    const bool out = held ? manager.outOfPath(*held) : manager.checkOutOfPath();
    if (out) return Slot::done;
  }
  // The last checks found the user out and no longer do: the thread
  // prepares the event outside the mutex (preparing normalises text), then
  // posts it again, and the checks run again, since the store may change
  // meanwhile.
  if (!request.hasPrepared) return Slot::unprepared;
  const auto value = manager.conversionValue(*request.event, request.prepared);
  if (!value) return Slot::done;
  // The update takes its place before the write: a store that sends an
  // event from inside the write queues that event's update after this one,
  // in the order of the writes. Gone again when the write or the coarse
  // value's read throws (no sender pops meanwhile: this thread holds the
  // mutex).
  const std::size_t at = path.unsent.size();
  path.unsent.push_back({*request.facade, *value, {}});
  try {
    manager.storage.persistToStorage(StorageKeys::conversionValue, *value);
    path.unsent[at].coarse = coarseText(manager.coarseConversionValue());
  } catch (...) {
    path.unsent.erase(path.unsent.begin() + static_cast<std::ptrdiff_t>(at));
    throw;
  }
  request.queued = true;
  return Slot::done;
}

// Runs one request under the mutex, keeping what it throws for its sender.
Slot::State runKeepingError(ConversionValuePath& path, Request& request) {
  try {
    return run(path, request);
  } catch (...) {
    request.error = std::current_exception();
    return Slot::done;
  }
}

// Under the mutex: runs the events posted so far, slot by slot; a few rounds
// at most, so that the thread holding the mutex does not serve others for
// ever.
void runPosted(ConversionValuePath& path) {
  runningPosted = true;
  for (int round = 0; round < 16; ++round) {
    // First find every posted slot, then run them: the reads of the slots,
    // each likely a miss, then go on side by side.
    std::array<Slot*, ConversionValuePath::kSlots> posted;
    std::size_t count = 0;
    const std::size_t leased = path.leased.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < leased; ++i) {
      Slot& slot = path.slots[i];
      if (slot.state.load(std::memory_order_acquire) != Slot::posted) continue;
      __builtin_prefetch(reinterpret_cast<const char*>(&slot) + 64);
      posted[count++] = &slot;
    }
    if (count == 0) break;
    for (std::size_t i = 0; i < count; ++i) {
      Slot& slot = *posted[i];
      slot.state.store(runKeepingError(path, slot.request), std::memory_order_release);
    }
  }
  runningPosted = false;
}

// Posts the request in the slot and returns once it has run, on this thread
// or another.
void post(ConversionValuePath& path, Slot& slot) {
  slot.state.store(Slot::posted, std::memory_order_release);
  // Wait on our own line, now and then offering to run the posted events;
  // after a while sleep on the mutex instead, and run them once it is ours.
  constexpr int kSpins = 1024;
  for (int spin = 0; slot.state.load(std::memory_order_acquire) == Slot::posted; ++spin) {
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

// Runs the request on this thread, under the mutex: for a thread without a
// slot, and for an event sent from inside a run.
Slot::State runAlone(ConversionValuePath& path, Request& request) {
  if (runningPosted) return runKeepingError(path, request);
  const std::lock_guard lock(path.mutex);
  runPosted(path);
  runningPosted = true;
  const auto state = runKeepingError(path, request);
  runningPosted = false;
  return state;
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
  // They are built into the request, in this thread's slot when it has one.
  ConversionValuePath& path = conversionValuePath();
  Slot* const slot = runningPosted ? nullptr : lease.slot(path);
  std::optional<Request> alone;
  Request& request = slot ? slot->request : alone.emplace();
  request.hasPrepared = !likelyOut;
  if (!likelyOut) {
    manager.prepare(event, request.prepared);
    // An unlisted event earns a value only on the first launch, by name.
    if (quiet && checks && checks->firstLaunchKnown && !request.prepared.listed &&
        !(checks->firstLaunch && ConversionValueManager::earnsOnFirstLaunch(event))) {
      return;
    }
  }

  request.facade = &facade;
  request.manager = &manager;
  request.event = &event;
  request.quiet = quiet;
  request.inPath = checks && !likelyOut;
  request.changeCount = request.inPath ? checks->changeCount : 0;
  request.queued = false;
  request.error = nullptr;
  for (;;) {
    Slot::State state;
    if (slot) {
      post(path, *slot);
      state = static_cast<Slot::State>(slot->state.load(std::memory_order_relaxed));
    } else {
      state = runAlone(path, request);
    }
    if (state != Slot::unprepared) break;
    manager.prepare(event, request.prepared);
    request.hasPrepared = true;
  }
  request.facade = nullptr;
  request.event = nullptr;
  if (request.error) std::rethrow_exception(std::exchange(request.error, nullptr));
  if (runningPosted) {
    queuedInside = queuedInside || request.queued;
    return;
  }
  if (!request.queued && !std::exchange(queuedInside, false)) return;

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
