// Start-up stages of the monetisation subsystem: the purchases client wrapper
// and the ads client.
#include "core/Facade.h"
#include "core/Log.h"
#include "core/Startup.h"
#include "platform/TaskThreads.h"

namespace lumora {

namespace detail {

AdsSlot::~AdsSlot() { close(); }

std::shared_ptr<ApplovinWrapper> AdsSlot::get() const {
  const std::lock_guard lock(mutex_);
  return wrapper_;
}

void AdsSlot::pend(std::function<void()> abandon) {
  {
    const std::lock_guard lock(mutex_);
    if (!closed_) {
      abandon_ = std::move(abandon);
      return;
    }
  }
  if (abandon) abandon();
}

void AdsSlot::store(std::shared_ptr<ApplovinWrapper> wrapper) {
  std::shared_ptr<ApplovinWrapper> earlier;
  {
    const std::lock_guard lock(mutex_);
    if (wrapper == wrapper_) return;
    if (!closed_) {
      earlier = std::exchange(wrapper_, std::move(wrapper));
      abandon_ = nullptr;
    }
  }
  if (wrapper) {
    // Closed meanwhile. This runs on the thread that answered the client's
    // initialization, where the wrapper's hold on the client must not end.
    platform::runOffThread([wrapper = std::move(wrapper)] { wrapper->close(); });
  }
  if (earlier) earlier->close();
}

void AdsSlot::close() {
  std::shared_ptr<ApplovinWrapper> wrapper;
  std::function<void()> abandon;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    wrapper = std::exchange(wrapper_, nullptr);
    abandon = std::exchange(abandon_, nullptr);
  }
  if (abandon) abandon();
  if (wrapper) wrapper->close();
}

}  // namespace detail

namespace startup {

void initRevenueCat(Lumora& facade, const LumoraKeys::RevenueCat& keys) {
  constexpr std::string_view file = "LumoraAnalytics+Purchases";
  constexpr std::string_view function = "initRevenueCat(withKeys:)";
  LUMORA_LOG(LogLevel::debug, file, function, "initializing RevenueCat");
  auto& members = detail::FacadeAccess::members(facade);
  members.revenueCat.emplace(keys, members.pieces.purchasesClient);
  if (!members.adjust) return;
  const auto attribution = members.adjust->client()->attribution();
  if (!attribution || !attribution->adid) return;
  LUMORA_LOG(LogLevel::debug, file, function, "setting attribution to RevenueCat");
  members.revenueCat->client()->setAdjustID(*attribution->adid);
}

void initApplovin(Lumora& facade, const LumoraKeys::Applovin& keys) {
  LUMORA_LOG(LogLevel::debug, "LumoraAnalytics+Ads", "initApplovin(withKey:)",
             "initializing Applovin");
  const auto& members = detail::FacadeAccess::members(facade);
  const auto& p = members.pieces;
  ApplovinWrapper::Services services{p.adsClient, p.audienceNetwork, p.mainQueue};
  // The task holds the facade's slot while it runs; the initialization's
  // completion, which the client may keep for ever, holds it weakly, and the
  // slot abandons the completion's hold on the wrapper when it closes. A
  // wrapper built after the slot has closed is closed at once.
  p.backgroundPool->post([slot = members.apploving, keys, services = std::move(services)] {
    slot->pend(ApplovinWrapper::make(
        keys, services, [weak = std::weak_ptr(slot)](std::shared_ptr<ApplovinWrapper> wrapper) {
          if (const auto live = weak.lock()) {
            live->store(std::move(wrapper));
          } else {
            wrapper->close();
          }
        }));
  });
}

}  // namespace startup
}  // namespace lumora
