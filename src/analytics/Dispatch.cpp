#include "analytics/Dispatch.h"

#include <mutex>

#include "analytics/AdjustWrapper.h"
#include "core/Facade.h"

namespace lumora {
namespace {

// Serialises the conversion-value path of every dispatch in the process: the
// events queue, the comparison with the stored value, the write and the
// update sent never interleave, also across a re-initialized facade sharing
// the same store. The update is sent under the lock so that every value sent
// is the value stored at that moment; the clients' calls return at once.
std::mutex& conversionValueMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: dispatches may end at exit
  return *mutex;
}

std::string coarseText(int coarse) {
  if (coarse == 0) return "low";
  if (coarse == 1) return "medium";
  return "high";
}

}  // namespace

void dispatch(Lumora& facade, const Event& event) {
  auto& members = detail::FacadeAccess::members(facade);
  if (members.amplitude) members.amplitude->sendEvent(event);
  if (!members.cvManager) return;

  const std::lock_guard lock(conversionValueMutex());
  ConversionValueManager& manager = *members.cvManager;
  if (manager.isUserPremium()) return;
  if (manager.daysSinceInstall() >= 5) return;
  const auto value = manager.conversionValue(event);
  if (!value) return;
  manager.storage.persistToStorage(StorageKeys::conversionValue, *value);
  sendConversionValue(facade, *value, coarseText(manager.coarseConversionValue()));
}

}  // namespace lumora
