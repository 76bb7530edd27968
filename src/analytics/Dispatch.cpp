#include "analytics/Dispatch.h"

#include <deque>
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

// The conversion-value path of every dispatch in the process. Under the
// mutex, the events queue, the comparison with the stored value and the
// write never interleave, also across a re-initialized facade sharing the
// same store; each update is queued in the order of the writes. The clients
// are called outside the mutex, by one thread at a time (the one that found
// nobody sending), in that order: so the values reach the client in the order
// they were stored, the last one sent is the one stored, and a client that
// calls back into the library from inside a call only queues its update.
struct ConversionValuePath {
  // Threads sending events at once meet here for a few hundred nanoseconds
  // each: a mutex that spins before it sleeps keeps them from slowing each
  // other down.
  SpinThenWaitMutex mutex;
  std::deque<Update> unsent;
  bool sending = false;
};

ConversionValuePath& conversionValuePath() {
  static auto* path = new ConversionValuePath;  // never destroyed: safe at exit
  return *path;
}

// Takes the update by value: the facade it holds is released before the
// caller locks again.
void send(Update update) { sendConversionValue(*update.facade, update.value, update.coarse); }

std::string coarseText(int coarse) {
  if (coarse == 0) return "low";
  if (coarse == 1) return "medium";
  return "high";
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
  // can earn nothing is done with here, without the lock. Not while debug
  // lines are on: the checks log what they read.
  const bool quiet = !isLogged(LogLevel::debug);
  const auto checks = manager.lastChecks();
  const bool likelyOut = checks && manager.outOfPath(*checks);
  if (likelyOut && quiet) return;

  // The token, its normalisation and the events-list test read only rule
  // files loaded once: they run before the lock, so that threads sending at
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
  std::unique_lock lock(path.mutex);
  for (;;) {
    // Under the lock the store may have changed since the reading above.
    const auto held = quiet ? manager.lastChecks() : std::nullopt;
    const bool out = held ? manager.outOfPath(*held) : manager.checkOutOfPath();
    if (out) return;
    if (prepared) break;
    // The last checks found the user out and no longer do: prepare outside
    // the lock, which normalises no text, then check again, since the store
    // may have changed meanwhile.
    lock.unlock();
    prepared = manager.prepare(event);
    lock.lock();
  }
  const auto value = manager.conversionValue(event, *prepared);
  if (!value) return;
  manager.storage.persistToStorage(StorageKeys::conversionValue, *value);
  path.unsent.push_back({facade, *value, coarseText(manager.coarseConversionValue())});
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
