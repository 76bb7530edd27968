/*
 * Imitates an ads SDK inside the process. Each call is traced to a call log, and the answers a
 * real SDK would give later are queued on one answer thread, so delegates and completions never
 * run on the caller's thread. LocalAdsClient owns a shared Impl that holds the log, the controls
 * and that thread. The SDK and ad objects it hands out keep only weak pointers to the Impl, so
 * they go quiet once it is gone. Controls such as failNextAdLoads or holdAdsInitialization are
 * read and consumed under the Impl mutex by the next call they affect.
 */
#include "lumora/platform/local/LocalAdsClient.h"
#include "platform/local/CallLog.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "platform/local/AnswerThread.h"

namespace lumora::platform::ads {

AdDelegate::~AdDelegate() = default;
Ad::~Ad() = default;
Sdk::~Sdk() = default;
AdsClient::~AdsClient() = default;

struct LocalAdsClient::Impl {
  explicit Impl(std::shared_ptr<Device> d) : device(std::move(d)) {}

  void record(const std::string& line) { log.record(line); }

  // Answers go nowhere once the client is going.
  void post(std::function<void()> task) {
    // The worker is checked under the mutex because the destructor takes it out under the same
    // lock; a post after that finds null and the task is dropped.
    const std::lock_guard lock(mutex);
    if (worker) worker->post(std::move(task));
  }

  // May be null; initialize then reports status 0.
  const std::shared_ptr<Device> device;
  mutable std::mutex mutex;
  CallLog log{"Ads"};
  // How many more loads fail; each load while it is positive uses up one.
  int failLoads = 0;
  // This flag and the next three act once: the call that reads them resets them, except available
  // and holdInitialization's setter, which stay until changed.
  bool closeWithoutReward = false;
  bool failDisplay = false;
  bool available = true;
  bool holdInitialization = false;
  // Answers of initializations that were held back, kept until completeAdsInitialization posts
  // them.
  std::vector<std::function<void()>> heldInitializations;
  // One SDK per key, created on first request and returned again for the same key.
  std::map<std::string, std::shared_ptr<Sdk>> sdks;
  // Rewarded ads are shared per unit identifier; interstitials are not kept here.
  std::map<std::string, std::shared_ptr<Ad>> rewardedAds;
  std::unique_ptr<AnswerThread> worker = std::make_unique<AnswerThread>();
};

namespace {

// Traces only the length: a 32-character key appears as "<32 characters>".
std::string masked(const std::string& secret) {
  return std::string("<").append(std::to_string(secret.size())).append(" characters>");
}

class LocalSdk final : public Sdk {
 public:
  explicit LocalSdk(std::weak_ptr<LocalAdsClient::Impl> client) : client_(std::move(client)) {}

  void setMediationProvider(const std::string& provider) override {
    if (auto c = client_.lock()) c->record("setMediationProvider " + provider);
  }
  void setVerboseLogging(bool verbose) override {
    if (auto c = client_.lock()) c->record(std::string("setVerboseLogging ") + (verbose ? "true" : "false"));
  }
  void initialize(std::function<void(const Configuration&)> completion) override {
    const auto c = client_.lock();
    if (!c) return;
    bool held = false;
    {
      const std::lock_guard lock(c->mutex);
      held = std::exchange(c->holdInitialization, false);
    }
    c->record(std::string("initialize") + (held ? " (held)" : ""));
    const int status = c->device ? static_cast<int>(c->device->trackingAuthorizationStatus()) : 0;
    // The flag is captured by shared pointer, so the answer can still set it if this LocalSdk is
    // destroyed before the answer runs.
    auto answer = [weakClient = client_, initialized = initialized_, status,
                   completion = std::move(completion)] {
      // Set before the completion runs, so a completion that asks isInitialized gets true.
      initialized->store(true);
      if (auto client = weakClient.lock()) {
        client->record("initialized trackingAuthorizationStatus=" + std::to_string(status));
      }
      if (completion) completion(Configuration{status});
    };
    // A held answer is stored, not posted; it waits for completeAdsInitialization.
    if (held) {
      const std::lock_guard lock(c->mutex);
      c->heldInitializations.push_back(std::move(answer));
    } else {
      c->post(std::move(answer));
    }
  }
  bool isInitialized() override {
    const bool initialized = initialized_->load();
    if (auto c = client_.lock()) c->record(std::string("isInitialized -> ") + (initialized ? "true" : "false"));
    return initialized;
  }
  void showMediationDebugger() override {
    if (auto c = client_.lock()) c->record("showMediationDebugger");
  }

 private:
  // Weak, because the Impl's sdks map owns this object and a strong pointer back would keep both
  // alive forever.
  std::weak_ptr<LocalAdsClient::Impl> client_;
  std::shared_ptr<std::atomic<bool>> initialized_ = std::make_shared<std::atomic<bool>>(false);
};

// Tasks capture shared_from_this, so the ad lives until its queued answers have run; this needs
// every LocalAd to be owned by a shared_ptr, as both factories below ensure.
class LocalAd final : public Ad, public std::enable_shared_from_this<LocalAd> {
 public:
  LocalAd(std::weak_ptr<LocalAdsClient::Impl> client, std::string unit, bool rewarded)
      : client_(std::move(client)), unit_(std::move(unit)), rewarded_(rewarded) {}

  void setDelegate(std::weak_ptr<AdDelegate> delegate) override {
    if (auto c = client_.lock()) c->record("setDelegate unit=" + unit_);
    const std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
  }

  void load() override {
    const auto c = client_.lock();
    if (!c) return;
    bool fail = false;
    {
      const std::lock_guard lock(c->mutex);
      // After failNextAdLoads(2), the next two loads fail with 204 "no fill" and the third one
      // loads.
      if (c->failLoads > 0) {
        --c->failLoads;
        fail = true;
      }
    }
    c->record("load unit=" + unit_);
    // The outcome is decided now, under the lock, so controls changed after this call do not
    // affect the queued answer.
    c->post([self = shared_from_this(), fail] {
      if (fail) {
        self->answer("didFailToLoadAd", [&](AdDelegate& d) {
          d.didFailToLoadAd(self->unit_, Error{204, "no fill"});
        });
      } else {
        self->answer("didLoad", [&](AdDelegate& d) { d.didLoad(self); });
      }
    });
  }

  void show() override {
    const auto c = client_.lock();
    if (!c) return;
    bool failDisplay = false;
    bool reward = rewarded_;
    {
      const std::lock_guard lock(c->mutex);
      failDisplay = std::exchange(c->failDisplay, false);
      // A display failure wins over everything else. The short-circuit consumes closeWithoutReward
      // only when a rewarded ad really displays, so an interstitial show or a failed display
      // leaves it set for a later show.
      if (!failDisplay && rewarded_ && std::exchange(c->closeWithoutReward, false)) reward = false;
    }
    c->record("show unit=" + unit_);
    // A failed display delivers only didFailToDisplay. A success delivers didDisplay, then
    // didRewardUser if a reward is due, then didHide.
    c->post([self = shared_from_this(), failDisplay, reward] {
      if (failDisplay) {
        self->answer("didFailToDisplay", [&](AdDelegate& d) {
          d.didFailToDisplay(self, Error{-1, "display failed"});
        });
        return;
      }
      self->answer("didDisplay", [&](AdDelegate& d) { d.didDisplay(self); });
      if (reward) {
        self->answer("didRewardUser", [&](AdDelegate& d) { d.didRewardUser(self, Reward{"coins", 1}); });
      }
      self->answer("didHide", [&](AdDelegate& d) { d.didHide(self); });
    });
  }

 private:
  // Traces the callback and delivers it to the delegate, if it still lives.
  template <class F>
  void answer(const char* name, F&& deliver) {
    if (auto c = client_.lock()) c->record(std::string(name) + " unit=" + unit_);
    std::shared_ptr<AdDelegate> delegate;
    {
      const std::lock_guard lock(mutex_);
      // The delegate is copied under the lock and called outside it; a delegate that calls
      // setDelegate, which takes mutex_, would otherwise deadlock.
      delegate = delegate_.lock();
    }
    if (delegate) deliver(*delegate);
  }

  std::weak_ptr<LocalAdsClient::Impl> client_;
  const std::string unit_;
  const bool rewarded_;
  std::mutex mutex_;
  std::weak_ptr<AdDelegate> delegate_;
};

}  // namespace

LocalAdsClient::LocalAdsClient(std::shared_ptr<Device> device)
    : impl_(std::make_shared<Impl>(std::move(device))) {}

// The answer thread stops first, while everything its tasks may reach is alive.
LocalAdsClient::~LocalAdsClient() {
  std::unique_ptr<AnswerThread> worker;
  {
    const std::lock_guard lock(impl_->mutex);
    // The worker is moved out under the lock so that post and drain see null from then on. It is
    // reset outside the lock, because tasks can reach code that takes this mutex, for example a
    // delegate that calls load.
    worker = std::move(impl_->worker);
  }
  worker.reset();
}

std::shared_ptr<Sdk> LocalAdsClient::sharedSdk(const std::string& sdkKey) {
  std::shared_ptr<Sdk> sdk;
  {
    const std::lock_guard lock(impl_->mutex);
    // Gives no SDK while the SDK is marked unavailable or when the key is empty; the trace then
    // ends in "-> none".
    if (impl_->available && !sdkKey.empty()) {
      auto& slot = impl_->sdks[sdkKey];
      if (!slot) slot = std::make_shared<LocalSdk>(impl_);
      sdk = slot;
    }
  }
  impl_->record("sharedSdk key=" + masked(sdkKey) + (sdk ? "" : " -> none"));
  return sdk;
}

// Each call makes a new interstitial, which only the caller keeps.
std::shared_ptr<Ad> LocalAdsClient::newInterstitialAd(const std::string& adUnitIdentifier,
                                                      const std::shared_ptr<Sdk>& /*sdk*/) {
  impl_->record("newInterstitialAd unit=" + adUnitIdentifier);
  return std::make_shared<LocalAd>(impl_, adUnitIdentifier, false);
}

std::shared_ptr<Ad> LocalAdsClient::sharedRewardedAd(const std::string& adUnitIdentifier,
                                                     const std::shared_ptr<Sdk>& /*sdk*/) {
  impl_->record("sharedRewardedAd unit=" + adUnitIdentifier);
  const std::lock_guard lock(impl_->mutex);
  auto& slot = impl_->rewardedAds[adUnitIdentifier];
  if (!slot) slot = std::make_shared<LocalAd>(impl_, adUnitIdentifier, true);
  return slot;
}

void LocalAdsClient::failNextAdLoads(int count) {
  const std::lock_guard lock(impl_->mutex);
  // A negative count is stored as zero.
  impl_->failLoads = count < 0 ? 0 : count;
}

void LocalAdsClient::closeNextAdWithoutReward() {
  const std::lock_guard lock(impl_->mutex);
  impl_->closeWithoutReward = true;
}

void LocalAdsClient::failNextAdDisplay() {
  const std::lock_guard lock(impl_->mutex);
  impl_->failDisplay = true;
}

void LocalAdsClient::setAdsSdkAvailable(bool available) {
  const std::lock_guard lock(impl_->mutex);
  impl_->available = available;
}

void LocalAdsClient::holdAdsInitialization() {
  const std::lock_guard lock(impl_->mutex);
  impl_->holdInitialization = true;
}

void LocalAdsClient::completeAdsInitialization() {
  std::vector<std::function<void()>> held;
  {
    const std::lock_guard lock(impl_->mutex);
    // Takes every held answer and empties the list in one step. The answers are posted after the
    // lock is released, because post takes the same mutex itself.
    held = std::exchange(impl_->heldInitializations, {});
  }
  for (auto& answer : held) impl_->post(std::move(answer));
}

void LocalAdsClient::drain() {
  AnswerThread* worker = nullptr;
  {
    const std::lock_guard lock(impl_->mutex);
    worker = impl_->worker.get();
  }
  // The drain runs outside the lock, since queued answers may call methods that take it.
  if (worker) worker->drain();
}

void LocalAdsClient::setTracer(Tracer tracer) { impl_->log.setTracer(std::move(tracer)); }

void LocalAdsClient::setRecording(bool recording) { impl_->log.setRecording(recording); }

std::vector<std::string> LocalAdsClient::calls() const { return impl_->log.lines(); }

}  // namespace lumora::platform::ads
