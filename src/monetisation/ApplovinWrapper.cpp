#include "monetisation/ApplovinWrapper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/KeysDecoder.h"
#include "core/Log.h"
#include "platform/ContainedClients.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "ApplovingWrapper";
constexpr std::string_view kNotInitialized =
    "Failed to load ad: Applovin is not initialized correctly";
// Every call into the ads client and its objects goes through `guarded`: a
// throw is logged once and ends that call as the client's failure would.
constexpr std::string_view kClient = "ads";
// The code of the error a load or show that threw fails with.
constexpr int kThrewCode = -1;

}  // namespace

ApplovinWrapper::ApplovinWrapper(std::string interstitialUnitId, std::string rewardedUnitId,
                                 Services services, std::shared_ptr<platform::ads::Sdk> sdk)
    : interstitialUnitId_(std::move(interstitialUnitId)),
      rewardedUnitId_(std::move(rewardedUnitId)),
      services_(std::move(services)),
      sdk_(std::move(sdk)) {}

ApplovinWrapper::~ApplovinWrapper() = default;

void ApplovinWrapper::make(const LumoraKeys::Applovin& key, Services services,
                           std::function<void(std::shared_ptr<ApplovinWrapper>)> done) {
  using Access = detail::LumoraKeysAccess;
  using platform::guarded;
  std::shared_ptr<platform::ads::Sdk> sdk;
  if (services.client) {
    guarded(kClient, "sharedSdk", [&] { sdk = services.client->sharedSdk(Access::sdkId(key)); });
  }
  if (sdk) {
    guarded(kClient, "setMediationProvider", [&] { sdk->setMediationProvider("max"); });
    const bool verbose = currentLogLevel() != LogLevel::error;
    guarded(kClient, "setVerboseLogging", [&] { sdk->setVerboseLogging(verbose); });
  }
  std::shared_ptr<ApplovinWrapper> wrapper(
      new ApplovinWrapper(Access::interstitialUnitId(key), Access::rewardedUnitId(key),
                          std::move(services), sdk));
  if (!sdk) {
    done(std::move(wrapper));
    return;
  }
  // What the initialization's completion hands over, shared by every copy the
  // client makes of it: the first answer takes it, later answers find it empty,
  // and a completion the client keeps holds nothing once it has answered.
  // An initialization that throws hands the wrapper over at once without a
  // configuration, unless the client answered before it threw; a later
  // answer then finds the handover empty.
  struct Handover {
    void answer(const platform::ads::Configuration* c) {
      std::shared_ptr<ApplovinWrapper> built;
      std::function<void(std::shared_ptr<ApplovinWrapper>)> deliver;
      {
        const std::lock_guard lock(mutex);
        built = std::exchange(wrapper, nullptr);
        deliver = std::exchange(done, nullptr);
      }
      if (!built) return;
      if (c) {
        const std::lock_guard lock(built->mutex_);
        built->configuration_ = *c;
      }
      deliver(std::move(built));
    }
    std::mutex mutex;
    std::shared_ptr<ApplovinWrapper> wrapper;
    std::function<void(std::shared_ptr<ApplovinWrapper>)> done;
  };
  auto handover = std::make_shared<Handover>();
  handover->wrapper = std::move(wrapper);
  handover->done = std::move(done);
  if (guarded(kClient, "initialize", [&] {
        sdk->initialize(
            [handover](const platform::ads::Configuration& c) { handover->answer(&c); });
      })) {
    handover->answer(nullptr);
  }
}

bool ApplovinWrapper::sdkReady() const {
  bool ready = false;
  if (sdk_) platform::guarded(kClient, "isInitialized", [&] { ready = sdk_->isInitialized(); });
  return ready;
}

void ApplovinWrapper::load(const std::shared_ptr<platform::ads::Ad>& ad,
                           const std::string& adUnitIdentifier) {
  if (const auto threw = platform::guarded(kClient, "load", [&] { ad->load(); })) {
    didFailToLoadAd(adUnitIdentifier, platform::ads::Error{kThrewCode, *threw});
  }
}

void ApplovinWrapper::show(const std::shared_ptr<platform::ads::Ad>& ad) {
  if (const auto threw = platform::guarded(kClient, "show", [&] { ad->show(); })) {
    didFailToDisplay(ad, platform::ads::Error{kThrewCode, *threw});
  }
}

bool ApplovinWrapper::adopt(const std::shared_ptr<platform::ads::Ad>& ad) {
  return !platform::guarded(kClient, "setDelegate", [&] { ad->setDelegate(weak_from_this()); });
}

bool ApplovinWrapper::closed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

void ApplovinWrapper::setupfbAdProcessingOptions(const FBAdProcessingOptions& options) {
  const auto& settings = services_.audienceNetwork;
  if (!settings || closed()) return;
  if (const auto c = configuration(); c && c->trackingAuthorizationStatus == 3) {
    settings->setAdvertiserTrackingEnabled(options.advertiserTrackingEnabled);
  }
  if (options.enableLDU) {
    settings->setDataProcessingOptions({"LDU"}, options.isCountryUS ? 1 : 0,
                                       options.isStateCalifornia ? 1000 : 0);
  } else {
    settings->setDataProcessingOptions({});
  }
}

void ApplovinWrapper::createInterstitialAd() {
  if (closed()) return;
  if (!sdkReady()) {
    LUMORA_LOG(LogLevel::error, kFile, "createInterstitialAd()", kNotInitialized);
    return;
  }
  std::shared_ptr<platform::ads::Ad> ad;
  platform::guarded(kClient, "newInterstitialAd",
                    [&] { ad = services_.client->newInterstitialAd(interstitialUnitId_, sdk_); });
  // The delegate is set before the ad is published: another thread's didLoad
  // may show it at once, and its answers must reach us.
  if (!ad || !adopt(ad)) return;
  std::shared_ptr<platform::ads::Ad> replaced;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    replaced = std::exchange(interstitialAd_, ad);
  }
  load(ad, interstitialUnitId_);
}

bool ApplovinWrapper::createRewardedAd(Completion completedVideo, Completion ended) {
  if (closed()) return false;
  if (!sdkReady()) {
    LUMORA_LOG(LogLevel::error, kFile, "createRewardedAd(completedVideo:)", kNotInitialized);
    return false;
  }
  std::shared_ptr<platform::ads::Ad> ad;
  // A client that throws here ends the request as one it cannot serve.
  if (platform::guarded(kClient, "sharedRewardedAd",
                        [&] { ad = services_.client->sharedRewardedAd(rewardedUnitId_, sdk_); }) ||
      (ad && !adopt(ad))) {
    return false;
  }
  Completion replacedCompletion;
  Completion replacedEnd;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    replacedCompletion = std::exchange(didCompleteRewardedVideo_, std::move(completedVideo));
    replacedEnd = std::exchange(ended_, std::move(ended));
    ++request_;
    rewardedFailures_ = 0;
    rewardedAd_ = ad;
    rewardedObject_ = ad;
  }
  if (replacedEnd) replacedEnd();
  if (ad) load(ad, rewardedUnitId_);
  return true;
}

bool ApplovinWrapper::showMediationDebugger() {
  if (!sdk_) return false;
  if (!closed()) {
    platform::guarded(kClient, "showMediationDebugger", [&] { sdk_->showMediationDebugger(); });
  }
  return true;
}

void ApplovinWrapper::close() {
  Completion end;
  // Dropped after the lock is released: the host's completion may capture
  // anything, and the ads may be the client's last references.
  Completion completion;
  std::shared_ptr<platform::ads::Ad> interstitial;
  std::shared_ptr<platform::ads::Ad> rewarded;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    end = std::exchange(ended_, nullptr);
    completion = std::exchange(didCompleteRewardedVideo_, nullptr);
    interstitial = std::exchange(interstitialAd_, nullptr);
    rewarded = std::exchange(rewardedAd_, nullptr);
  }
  if (end) end();
}

std::optional<platform::ads::Configuration> ApplovinWrapper::configuration() const {
  const std::lock_guard lock(mutex_);
  return configuration_;
}

bool ApplovinWrapper::reloadScheduled() const {
  const std::lock_guard lock(mutex_);
  return reloadScheduled_;
}

void ApplovinWrapper::didLoad(const std::shared_ptr<platform::ads::Ad>& /*ad*/) {
  std::shared_ptr<platform::ads::Ad> interstitial;
  std::shared_ptr<platform::ads::Ad> rewarded;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    retryAttempt_ = 0;
    interstitial = std::exchange(interstitialAd_, nullptr);
    rewarded = std::exchange(rewardedAd_, nullptr);
    if (rewarded) {
      shownRequest_ = request_;
      rewardedFailures_ = 0;
    }
  }
  LUMORA_LOG(LogLevel::debug, kFile, "didLoad(_:)", "Ad ready to be shown");
  if (interstitial) show(interstitial);
  if (rewarded) show(rewarded);
}

void ApplovinWrapper::didFailToLoadAd(const std::string& adUnitIdentifier,
                                      const platform::ads::Error& /*error*/) {
  double attempt = 0;
  bool schedule = false;
  Completion end;
  // The request's ad and completion, dropped when the bound ends the request.
  std::shared_ptr<platform::ads::Ad> dropped;
  Completion droppedCompletion;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    attempt = ++retryAttempt_;
    if (adUnitIdentifier == rewardedUnitId_ && rewardedAd_ && ended_ &&
        ++rewardedFailures_ >= kFailedLoadsEndingARequest) {
      // The request has ended without a reward: its ad is no longer wanted,
      // so it is neither reloaded nor shown later.
      end = std::exchange(ended_, nullptr);
      dropped = std::exchange(rewardedAd_, nullptr);
      droppedCompletion = std::exchange(didCompleteRewardedVideo_, nullptr);
    }
    // One reload at a time, and only while an ad is pending: it loads every
    // pending ad, so a failure while one is scheduled only counts.
    if (!reloadScheduled_ && (interstitialAd_ || rewardedAd_)) schedule = reloadScheduled_ = true;
  }
  LUMORA_LOG(LogLevel::error, kFile,
             "didFailToLoadAd(forAdUnitIdentifier:withError:)",
             "Failed to load ad with unitId: " + adUnitIdentifier);
  if (end) end();
  if (!schedule) return;
  const auto seconds = std::pow(2.0, std::min(attempt, 6.0));
  // The queue holds the wrapper weakly: a reload due after the wrapper has
  // gone does nothing, and a closed wrapper is not kept alive until then.
  services_.mainQueue->postAfter(
      std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)),
      [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->reload();
      });
}

void ApplovinWrapper::reload() {
  std::shared_ptr<platform::ads::Ad> interstitial;
  std::shared_ptr<platform::ads::Ad> rewarded;
  {
    const std::lock_guard lock(mutex_);
    reloadScheduled_ = false;
    if (closed_) return;
    interstitial = interstitialAd_;
    rewarded = rewardedAd_;
  }
  if (interstitial) load(interstitial, interstitialUnitId_);
  if (rewarded) load(rewarded, rewardedUnitId_);
}

void ApplovinWrapper::afterShow(const std::shared_ptr<platform::ads::Ad>& ad) {
  std::shared_ptr<platform::ads::Ad> interstitial;
  std::shared_ptr<platform::ads::Ad> rewarded;
  Completion end;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    interstitial = interstitialAd_;
    rewarded = rewardedAd_;
    // A later request, already waiting for its own ad, is not ended by the
    // previous ad going away.
    if (ad && ad == rewardedObject_.lock() && shownRequest_ == request_) {
      end = std::exchange(ended_, nullptr);
    }
  }
  if (end) end();
  if (interstitial) load(interstitial, interstitialUnitId_);
  if (rewarded) load(rewarded, rewardedUnitId_);
}

void ApplovinWrapper::didDisplay(const std::shared_ptr<platform::ads::Ad>& /*ad*/) {}
void ApplovinWrapper::didClick(const std::shared_ptr<platform::ads::Ad>& /*ad*/) {}

void ApplovinWrapper::didHide(const std::shared_ptr<platform::ads::Ad>& ad) { afterShow(ad); }

void ApplovinWrapper::didFailToDisplay(const std::shared_ptr<platform::ads::Ad>& ad,
                                       const platform::ads::Error& /*error*/) {
  afterShow(ad);
}

void ApplovinWrapper::didRewardUser(const std::shared_ptr<platform::ads::Ad>& /*ad*/,
                                    const platform::ads::Reward& /*reward*/) {
  Completion completion;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    completion = didCompleteRewardedVideo_;
  }
  if (completion) completion();
}

}  // namespace lumora
