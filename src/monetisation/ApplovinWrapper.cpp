#include "monetisation/ApplovinWrapper.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/KeysDecoder.h"
#include "core/Log.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "ApplovingWrapper";
constexpr std::string_view kNotInitialized =
    "Failed to load ad: Applovin is not initialized correctly";
constexpr std::string_view kFailedToLoad = "didFailToLoadAd(forAdUnitIdentifier:withError:)";

void logFailedLoad(const std::string& adUnitIdentifier) {
  LUMORA_LOG(LogLevel::error, kFile, kFailedToLoad,
             "Failed to load ad with unitId: " + adUnitIdentifier);
}

}  // namespace

// The delegate an ad is given: passes the ad's callbacks on to the wrapper,
// which it holds weakly, saying which of the two ads they are about.
class ApplovinWrapper::Relay final : public platform::ads::AdDelegate {
 public:
  Relay(std::weak_ptr<ApplovinWrapper> wrapper, bool rewarded)
      : wrapper_(std::move(wrapper)), rewarded_(rewarded) {}

  void didLoad(const std::shared_ptr<platform::ads::Ad>& ad) override {
    if (const auto wrapper = wrapper_.lock()) wrapper->didLoad(ad);
  }
  void didFailToLoadAd(const std::string& adUnitIdentifier,
                       const platform::ads::Error& error) override {
    if (const auto wrapper = wrapper_.lock()) wrapper->didFailToLoadAd(adUnitIdentifier, error);
  }
  void didDisplay(const std::shared_ptr<platform::ads::Ad>& /*ad*/) override {}
  void didClick(const std::shared_ptr<platform::ads::Ad>& /*ad*/) override {}
  void didHide(const std::shared_ptr<platform::ads::Ad>& /*ad*/) override {
    if (const auto wrapper = wrapper_.lock()) wrapper->afterShow(rewarded_);
  }
  void didFailToDisplay(const std::shared_ptr<platform::ads::Ad>& /*ad*/,
                        const platform::ads::Error& /*error*/) override {
    if (const auto wrapper = wrapper_.lock()) wrapper->afterShow(rewarded_);
  }
  void didRewardUser(const std::shared_ptr<platform::ads::Ad>& ad,
                     const platform::ads::Reward& reward) override {
    if (const auto wrapper = wrapper_.lock()) wrapper->didRewardUser(ad, reward);
  }

 private:
  const std::weak_ptr<ApplovinWrapper> wrapper_;
  const bool rewarded_;
};

// What the initialization's completion hands over, shared by every copy the
// client makes of it: the first answer takes it, later answers find it empty.
// The last copy dropped unanswered hands the wrapper over without a
// configuration; abandoning it empties it.
struct ApplovinWrapper::Handover {
  using Done = std::function<void(std::shared_ptr<ApplovinWrapper>)>;

  Handover(std::shared_ptr<ApplovinWrapper> w, Done d) : wrapper(std::move(w)), done(std::move(d)) {}
  ~Handover() { answer(nullptr); }
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  void answer(const platform::ads::Configuration* configuration) {
    std::shared_ptr<ApplovinWrapper> built;
    Done deliver;
    {
      const std::lock_guard lock(mutex);
      built = std::exchange(wrapper, nullptr);
      deliver = std::exchange(done, nullptr);
    }
    if (!built) return;
    if (configuration) {
      const std::lock_guard lock(built->mutex_);
      built->configuration_ = *configuration;
    }
    deliver(std::move(built));
  }
  void abandon() {
    std::shared_ptr<ApplovinWrapper> dropped;  // released outside the lock
    Done droppedDone;
    const std::lock_guard lock(mutex);
    dropped = std::exchange(wrapper, nullptr);
    droppedDone = std::exchange(done, nullptr);
  }

  std::mutex mutex;
  std::shared_ptr<ApplovinWrapper> wrapper;
  Done done;
};

ApplovinWrapper::ApplovinWrapper(std::string interstitialUnitId, std::string rewardedUnitId,
                                 Held held)
    : interstitialUnitId_(std::move(interstitialUnitId)),
      rewardedUnitId_(std::move(rewardedUnitId)),
      held_(std::move(held)) {}

ApplovinWrapper::~ApplovinWrapper() = default;

std::function<void()> ApplovinWrapper::make(
    const LumoraKeys::Applovin& key, Services services,
    std::function<void(std::shared_ptr<ApplovinWrapper>)> done) {
  using Access = detail::LumoraKeysAccess;
  std::shared_ptr<platform::ads::Sdk> sdk;
  if (services.client) sdk = services.client->sharedSdk(Access::sdkId(key));
  if (sdk) {
    sdk->setMediationProvider("max");
    sdk->setVerboseLogging(currentLogLevel() != LogLevel::error);
  }
  std::shared_ptr<ApplovinWrapper> wrapper(
      new ApplovinWrapper(Access::interstitialUnitId(key), Access::rewardedUnitId(key),
                          Held{std::move(services), sdk, nullptr, nullptr}));
  wrapper->held_->interstitialDelegate = std::make_shared<Relay>(wrapper, false);
  wrapper->held_->rewardedDelegate = std::make_shared<Relay>(wrapper, true);
  if (!sdk) {
    done(std::move(wrapper));
    return {};
  }
  auto handover = std::make_shared<Handover>(std::move(wrapper), std::move(done));
  sdk->initialize([handover](const platform::ads::Configuration& c) { handover->answer(&c); });
  return [weak = std::weak_ptr(handover)] {
    if (const auto live = weak.lock()) live->abandon();
  };
}

std::optional<ApplovinWrapper::Held> ApplovinWrapper::held() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

bool ApplovinWrapper::closed() const {
  const std::lock_guard lock(mutex_);
  return !held_;
}

void ApplovinWrapper::setupfbAdProcessingOptions(const FBAdProcessingOptions& options) {
  const auto held = this->held();
  const auto& settings = held ? held->services.audienceNetwork : nullptr;
  if (!settings) return;
  if (const auto c = configuration(); c && c->trackingAuthorizationStatus == 3) {
    settings->setAdvertiserTrackingEnabled(options.advertiserTrackingEnabled);
    if (closed()) return;
  }
  if (options.enableLDU) {
    settings->setDataProcessingOptions({"LDU"}, options.isCountryUS ? 1 : 0,
                                       options.isStateCalifornia ? 1000 : 0);
  } else {
    settings->setDataProcessingOptions({});
  }
}

// Each step checks again that the wrapper is open after every call into the
// client: the call may have ended the facade.

void ApplovinWrapper::createInterstitialAd() {
  const auto held = this->held();
  if (!held) return;
  const bool ready = held->sdk && held->sdk->isInitialized();
  if (closed()) return;
  if (!ready || !held->services.client) {
    LUMORA_LOG(LogLevel::error, kFile, "createInterstitialAd()", kNotInitialized);
    return;
  }
  const auto ad = held->services.client->newInterstitialAd(interstitialUnitId_, held->sdk);
  if (!ad || closed()) return;
  // The delegate is set before the ad is published: another thread's didLoad
  // may show it at once, and its answers must reach us.
  ad->setDelegate(held->interstitialDelegate);
  std::shared_ptr<platform::ads::Ad> replaced;
  {
    const std::lock_guard lock(mutex_);
    if (!held_) return;
    replaced = std::exchange(interstitialAd_, ad);
  }
  ad->load();
}

bool ApplovinWrapper::createRewardedAd(Completion completedVideo, Completion ended) {
  const auto held = this->held();
  if (!held) return false;
  const bool ready = held->sdk && held->sdk->isInitialized();
  if (closed()) return false;
  if (!ready || !held->services.client) {
    LUMORA_LOG(LogLevel::error, kFile, "createRewardedAd(completedVideo:)", kNotInitialized);
    return false;
  }
  const auto ad = held->services.client->sharedRewardedAd(rewardedUnitId_, held->sdk);
  if (closed()) return false;
  if (!ad) {
    // Nothing to load: the request ends as failed loads end it.
    logFailedLoad(rewardedUnitId_);
    return false;
  }
  ad->setDelegate(held->rewardedDelegate);
  Completion replacedCompletion;
  Completion replacedEnd;
  {
    const std::lock_guard lock(mutex_);
    if (!held_) return false;
    replacedCompletion = std::exchange(didCompleteRewardedVideo_, std::move(completedVideo));
    replacedEnd = std::exchange(ended_, std::move(ended));
    ++request_;
    rewardedFailures_ = 0;
    rewardedAd_ = ad;
  }
  if (replacedEnd) replacedEnd();
  if (!closed()) ad->load();
  return true;
}

bool ApplovinWrapper::showMediationDebugger() {
  const auto held = this->held();
  if (!held || !held->sdk) return false;
  held->sdk->showMediationDebugger();
  return true;
}

void ApplovinWrapper::close() {
  std::optional<Held> held;
  Completion end;
  // Dropped after the lock is released: the host's completion may capture
  // anything, and the ads may be the client's last references.
  Completion completion;
  std::shared_ptr<platform::ads::Ad> interstitial;
  std::shared_ptr<platform::ads::Ad> rewarded;
  {
    const std::lock_guard lock(mutex_);
    held = std::exchange(held_, std::nullopt);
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
    if (!held_) return;
    retryAttempt_ = 0;
    interstitial = std::exchange(interstitialAd_, nullptr);
    rewarded = std::exchange(rewardedAd_, nullptr);
    if (rewarded) {
      shownRequest_ = request_;
      rewardedFailures_ = 0;
    }
  }
  LUMORA_LOG(LogLevel::debug, kFile, "didLoad(_:)", "Ad ready to be shown");
  if (interstitial) interstitial->show();
  if (rewarded && !closed()) rewarded->show();
}

void ApplovinWrapper::didFailToLoadAd(const std::string& adUnitIdentifier,
                                      const platform::ads::Error& /*error*/) {
  double attempt = 0;
  std::shared_ptr<platform::Executor> queue;
  Completion end;
  // The request's ad and completion, dropped when the bound ends the request.
  std::shared_ptr<platform::ads::Ad> dropped;
  Completion droppedCompletion;
  {
    const std::lock_guard lock(mutex_);
    if (!held_) return;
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
    if (!reloadScheduled_ && (interstitialAd_ || rewardedAd_)) {
      reloadScheduled_ = true;
      queue = held_->services.mainQueue;
    }
  }
  logFailedLoad(adUnitIdentifier);
  if (end) end();
  if (!queue || closed()) return;
  // The reload holds the wrapper weakly: a reload due after the wrapper has
  // gone does nothing, and a closed wrapper is not kept alive until then. A
  // queue that drops the reload unrun (it threw, or stopped) leaves the
  // wrapper free to schedule the next one.
  struct Reload {
    std::weak_ptr<ApplovinWrapper> wrapper;
    std::atomic<bool> ran{false};
    ~Reload() {
      if (const auto self = ran ? nullptr : wrapper.lock()) self->reloadDropped();
    }
  };
  auto reload = std::make_shared<Reload>();
  reload->wrapper = weak_from_this();
  const auto seconds = std::pow(2.0, std::min(attempt, 6.0));
  queue->postAfter(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)),
                   [reload = std::move(reload)] {
                     reload->ran = true;
                     if (const auto self = reload->wrapper.lock()) self->reload();
                   });
}

void ApplovinWrapper::reloadDropped() {
  Completion end;
  std::shared_ptr<platform::ads::Ad> dropped;
  Completion droppedCompletion;
  {
    const std::lock_guard lock(mutex_);
    reloadScheduled_ = false;
    // A rewarded request waiting for this reload ends as failed loads end it.
    if (held_ && rewardedAd_ && ended_) {
      end = std::exchange(ended_, nullptr);
      dropped = std::exchange(rewardedAd_, nullptr);
      droppedCompletion = std::exchange(didCompleteRewardedVideo_, nullptr);
    }
  }
  if (end) end();
}

void ApplovinWrapper::reload() {
  std::shared_ptr<platform::ads::Ad> interstitial;
  std::shared_ptr<platform::ads::Ad> rewarded;
  {
    const std::lock_guard lock(mutex_);
    reloadScheduled_ = false;
    if (!held_) return;
    interstitial = interstitialAd_;
    rewarded = rewardedAd_;
  }
  if (interstitial) interstitial->load();
  if (rewarded && !closed()) rewarded->load();
}

void ApplovinWrapper::afterShow(bool rewardedGoes) {
  std::shared_ptr<platform::ads::Ad> interstitial;
  std::shared_ptr<platform::ads::Ad> rewarded;
  Completion end;
  {
    const std::lock_guard lock(mutex_);
    if (!held_) return;
    interstitial = interstitialAd_;
    rewarded = rewardedAd_;
    // A later request, already waiting for its own ad, is not ended by the
    // previous ad going away.
    if (rewardedGoes && shownRequest_ == request_) end = std::exchange(ended_, nullptr);
  }
  if (end) end();
  if (interstitial && !closed()) interstitial->load();
  if (rewarded && !closed()) rewarded->load();
}

void ApplovinWrapper::didDisplay(const std::shared_ptr<platform::ads::Ad>& /*ad*/) {}
void ApplovinWrapper::didClick(const std::shared_ptr<platform::ads::Ad>& /*ad*/) {}

void ApplovinWrapper::didHide(const std::shared_ptr<platform::ads::Ad>& /*ad*/) {
  afterShow(false);
}

void ApplovinWrapper::didFailToDisplay(const std::shared_ptr<platform::ads::Ad>& /*ad*/,
                                       const platform::ads::Error& /*error*/) {
  afterShow(false);
}

void ApplovinWrapper::didRewardUser(const std::shared_ptr<platform::ads::Ad>& /*ad*/,
                                    const platform::ads::Reward& /*reward*/) {
  Completion completion;
  {
    const std::lock_guard lock(mutex_);
    if (!held_) return;
    completion = didCompleteRewardedVideo_;
  }
  if (completion) completion();
}

}  // namespace lumora
