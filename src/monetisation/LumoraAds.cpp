// The facade's ad operations.
#include <future>
#include <memory>

#include "analytics/DefaultEvents.h"
#include "analytics/Dispatch.h"
#include "analytics/Reply.h"
#include "core/Facade.h"
#include "core/Log.h"

namespace lumora {
namespace {

// The source tag passed to this file's log lines.
constexpr std::string_view kFile = "LumoraAnalytics+Ads";

// The facade's current ads wrapper, which may be null; each operation below then skips the wrapper
// call.
std::shared_ptr<ApplovinWrapper> apploving(Lumora& facade) {
  return detail::FacadeAccess::members(facade).apploving->get();
}

}  // namespace

void Lumora::setupfbAdProcessingOptions(const FBAdProcessingOptions& options) {
  // The shared facade keeps itself alive for the whole call.
  const auto facade = shared();
  if (const auto wrapper = apploving(*facade)) wrapper->setupfbAdProcessingOptions(options);
}

void Lumora::showMediationDebugger() {
  const auto facade = shared();
  if (const auto wrapper = apploving(*facade)) wrapper->showMediationDebugger();
}

void Lumora::displayInterstitialAd() {
  const auto facade = shared();
  LUMORA_LOG(LogLevel::debug, kFile, "displayInterstitialAd()", "creating interstitial ad ");
  // The show event is dispatched before the request, whether or not a wrapper exists.
  dispatch(facade, DefaultEvents::adsInterstitialShow().event());
  if (const auto wrapper = apploving(*facade)) wrapper->createInterstitialAd();
}

void Lumora::displayRewardedAd(std::function<void()> andRewardCompletion) {
  const auto facade = shared();
  LUMORA_LOG(LogLevel::debug, kFile, "displayRewardedAd(andRewardCompletion:)",
             "creating rewarded ad");
  dispatch(facade, DefaultEvents::adsRewardedShow().event());
  if (const auto wrapper = apploving(*facade)) {
    // The request's success result is ignored and no end notice is asked for, so the caller hears
    // only of rewards.
    wrapper->createRewardedAd(std::move(andRewardCompletion));
  }
}

std::future<bool> Lumora::displayRewardedAd() {
  const auto facade = shared();
  LUMORA_LOG(LogLevel::debug, kFile, "displayRewardedAd()", "creating rewarded ad");
  dispatch(facade, DefaultEvents::adsRewardedShow().event());
  // False unless the reward comes first; whatever drops the request's
  // completions without calling them ends it false too.
  auto reply = std::make_shared<Reply<bool>>([] { return false; });
  auto future = reply->future();
  const auto wrapper = apploving(*facade);
  // A reward answers true; any end of the request answers false. Per the comment above, whichever
  // comes first decides.
  if (!wrapper || !wrapper->createRewardedAd([reply] { reply->set(true); },
                                             [reply] { reply->set(false); })) {
    // With no wrapper, or a request the wrapper refuses, the future resolves false at once.
    reply->set(false);
  }
  return future;
}

}  // namespace lumora
