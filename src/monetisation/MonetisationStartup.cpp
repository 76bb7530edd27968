// Start-up stages of the monetisation subsystem. The purchases client is not
// built yet: its stage leaves its member absent.
#include "core/Facade.h"
#include "core/Log.h"
#include "core/Startup.h"

namespace lumora {

namespace detail {

AdsSlot::~AdsSlot() {
  if (wrapper_) wrapper_->close();
}

std::shared_ptr<ApplovinWrapper> AdsSlot::get() const {
  const std::lock_guard lock(mutex_);
  return wrapper_;
}

void AdsSlot::store(std::shared_ptr<ApplovinWrapper> wrapper) {
  std::shared_ptr<ApplovinWrapper> earlier;
  {
    const std::lock_guard lock(mutex_);
    earlier = std::exchange(wrapper_, std::move(wrapper));
  }
  if (earlier) earlier->close();
}

}  // namespace detail

namespace startup {

void initRevenueCat(Lumora& /*facade*/, const LumoraKeys::RevenueCat& /*keys*/) {}

void initApplovin(Lumora& facade, const LumoraKeys::Applovin& keys) {
  LUMORA_LOG(LogLevel::debug, "LumoraAnalytics+Ads", "initApplovin(withKey:)",
             "initializing Applovin");
  const auto& members = detail::FacadeAccess::members(facade);
  const auto& p = members.pieces;
  ApplovinWrapper::Services services{p.adsClient, p.audienceNetwork, p.mainQueue};
  // The task holds the facade's slot and stores the wrapper there whenever
  // the client is up, whether or not the facade is still shared.
  p.backgroundPool->post([slot = members.apploving, keys, services = std::move(services)] {
    ApplovinWrapper::make(keys, services, [slot](std::shared_ptr<ApplovinWrapper> wrapper) {
      slot->store(std::move(wrapper));
    });
  });
}

}  // namespace startup
}  // namespace lumora
