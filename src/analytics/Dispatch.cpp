#include "analytics/Dispatch.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/AdjustWrapper.h"
#include "core/Facade.h"
#include "core/Log.h"
#include "core/SpinThenWaitMutex.h"
#include "platform/ContainedClients.h"

namespace lumora {
namespace {

// One conversion-value update and its place in the order of the writes. An
// update whose write threw has no facade: only its turn passes.
struct Update {
  std::uint64_t ticket = 0;
  std::shared_ptr<Lumora> facade;
  std::int64_t value = 0;
  int coarse = 0;
};

// The conversion-value path of every dispatch in the process. Under the
// mutex, the checks, the events queue, the comparison with the stored value
// and the write never interleave, also across a re-initialized facade
// sharing the same store; each write takes the next ticket. The clients are
// called outside the mutex: each dispatch sends its own updates, in the
// turn of their tickets, so values reach the client in the order they were
// stored, the last one sent is the one stored, and no sender sends for
// another thread.
struct ConversionValuePath {
  // Threads sending listed events at once meet here for a few hundred
  // nanoseconds each: a mutex whose waiters watch it while it changes hands,
  // and sleep only behind a long holder, keeps them from putting each other
  // to sleep at every event.
  SpinThenWaitMutex mutex;
  std::uint64_t nextTicket = 0;  // under `mutex`

  std::mutex turnMutex;
  std::condition_variable turnPassed;
  std::uint64_t turn = 0;  // under `turnMutex`: the ticket whose update is sent now
};

ConversionValuePath& conversionValuePath() {
  static auto* path = new ConversionValuePath;  // never destroyed: safe at exit
  return *path;
}

// The thread's own state, trivially destructible, so that events sent from
// a host's thread-local destructors at thread exit find it intact. Whether
// this thread holds the path's mutex (a store calling back from a write);
// and the updates of the outermost dispatch running on this thread, which an
// event sent from inside a store's write or a client's call adds its own to.
thread_local bool holdingPath = false;
thread_local std::vector<Update>* threadUpdates = nullptr;

std::string coarseText(int coarse) {
  if (coarse == 0) return "low";
  if (coarse == 1) return "medium";
  return "high";
}

// Under the mutex (taken here unless this thread holds it already): the
// checks, the value, the write, and the update added to `updates`.
void decide(ConversionValuePath& path, const std::shared_ptr<Lumora>& facade,
            ConversionValueManager& manager, const Event& event,
            std::optional<ConversionValueManager::Prepared>& prepared, bool quiet,
            std::vector<Update>& updates) {
  std::unique_lock lock(path.mutex, std::defer_lock);
  if (!holdingPath) lock.lock();
  const bool outer = lock.owns_lock();
  holdingPath = true;
  std::string_view call = "hydrateFromStorage";
  try {
    for (;;) {
      // The store may have changed since the reading before the lock.
      const auto held = quiet ? manager.lastChecks() : std::nullopt;
      const bool out = held ? manager.outOfPath(*held) : manager.checkOutOfPath();
      if (out) break;
      if (prepared) {
        call = "conversionValue(for:)";
        const auto value = manager.conversionValue(event, *prepared);
        if (!value) break;
        // The ticket comes before the write: an event that the store sends
        // from inside the write takes the next one.
        const std::size_t at = updates.size();
        updates.push_back({path.nextTicket++, nullptr, *value, 0});
        call = "persistToStorage(conversionValue)";
        manager.storage.persistToStorage(StorageKeys::conversionValue, *value);
        updates[at].facade = facade;  // stored: sent whatever follows
        call = "coarseConversionValue()";
        updates[at].coarse = manager.coarseConversionValue();
        break;
      }
      // The last checks found the user out and no longer do: prepare outside
      // the lock when this thread took it (preparing normalises text), then
      // check again, since the store may change meanwhile.
      if (outer) lock.unlock();
      prepared = manager.prepare(event);
      if (outer) lock.lock();
    }
  } catch (...) {
    // A store that throws is contained as a client is: one line, and the
    // event goes no further.
    platform::detail::reportThrown("user defaults store", call);
  }
  if (outer) holdingPath = false;
}

// Sends the updates in their turns; `updates` grows while a client sends
// events from inside its calls.
void sendInTurn(ConversionValuePath& path, std::vector<Update>& updates) {
  std::exception_ptr failure;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const Update next = std::move(updates[i]);
    std::unique_lock lock(path.turnMutex);
    path.turnPassed.wait(lock, [&] { return path.turn == next.ticket; });
    lock.unlock();
    if (next.facade) {
      try {
        sendConversionValue(*next.facade, next.value, coarseText(next.coarse));
      } catch (...) {
        if (!failure) failure = std::current_exception();  // the turn passes all the same
      }
    }
    lock.lock();
    ++path.turn;
    lock.unlock();
    path.turnPassed.notify_all();
  }
  if (failure) std::rethrow_exception(failure);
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
  // files loaded once: they run before the mutex, so that threads sending at
  // once do them side by side; not for a user that the last checks found
  // out of the conversion path, whose events go no further.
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
  if (threadUpdates) {  // sent from inside a store's write or a client's call
    decide(path, facade, manager, event, prepared, quiet, *threadUpdates);
    return;
  }
  std::vector<Update> updates;
  threadUpdates = &updates;
  decide(path, facade, manager, event, prepared, quiet, updates);
  try {
    sendInTurn(path, updates);
  } catch (...) {
    threadUpdates = nullptr;
    throw;
  }
  threadUpdates = nullptr;
}

}  // namespace lumora
