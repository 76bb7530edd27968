// Pieces shared by the ads tests: an ads client that answers only when the
// test says so.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora/platform/AdsClient.h"

namespace lumora::test {

inline constexpr std::string_view kApplovin =
    R"({"sdk_id": "sdk", "interstitial_unit_id": "inter", "rewarded_unit_id": "reward"})";

// A keys file with the three required entries and an "applovin" section.
inline std::string keysWithApplovin() {
  return R"({"app_code": "demo", "adjust": "a", "amplitude": "b", "applovin": )" +
         std::string(kApplovin) + "}";
}

inline long long countCalls(const std::vector<std::string>& calls, std::string_view prefix) {
  return std::count_if(calls.begin(), calls.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// The one call of a hand-driven ads client that throws, by name ("load",
// "initialize", ...); none when empty. Set before the client is used.
struct ThrowingCall {
  void check(std::string_view call) const {
    if (call == name) throw std::runtime_error("boom");
  }
  std::string name;
};

// An ads client that answers nothing by itself, as a host's own client may
// behave: it keeps every initialization completion, and the test answers
// through it (or a copy of it) as often and as late as it likes, and delivers
// ad callbacks to the delegate an ad holds. The call `throwing` names throws.
class HandAdsClient final : public platform::ads::AdsClient {
  // First of the members: the SDK object and the ads share it.
  const std::shared_ptr<const ThrowingCall> throwing_;

 public:
  using InitCompletion = std::function<void(const platform::ads::Configuration&)>;
  using Throwing = std::shared_ptr<const ThrowingCall>;

  class HandAd final : public platform::ads::Ad {
   public:
    explicit HandAd(Throwing throwing) : throwing_(std::move(throwing)) {}
    void setDelegate(std::weak_ptr<platform::ads::AdDelegate> delegate) override {
      throwing_->check("setDelegate");
      const std::lock_guard lock(mutex_);
      delegate_ = std::move(delegate);
    }
    // Counts the calls that did not throw, then runs the hook, if set.
    void load() override {
      throwing_->check("load");
      ++loads;
      if (onLoad) onLoad();
    }
    void show() override {
      throwing_->check("show");
      ++shows;
      if (onShow) onShow();
    }
    // The delegate, if it still lives.
    std::shared_ptr<platform::ads::AdDelegate> delegate() const {
      const std::lock_guard lock(mutex_);
      return delegate_.lock();
    }
    std::atomic<int> loads{0};
    std::atomic<int> shows{0};
    // Set before the ad is used: host code running inside a load or show.
    std::function<void()> onLoad;
    std::function<void()> onShow;

   private:
    const Throwing throwing_;
    mutable std::mutex mutex_;
    std::weak_ptr<platform::ads::AdDelegate> delegate_;
  };

  class HandSdk final : public platform::ads::Sdk {
   public:
    explicit HandSdk(Throwing t) : throwing(std::move(t)) {}
    void setMediationProvider(const std::string& /*provider*/) override {
      throwing->check("setMediationProvider");
    }
    void setVerboseLogging(bool /*verbose*/) override { throwing->check("setVerboseLogging"); }
    void initialize(InitCompletion completion) override {
      throwing->check("initialize");
      const std::lock_guard lock(mutex);
      completions.push_back(std::move(completion));
    }
    bool isInitialized() override {
      throwing->check("isInitialized");
      return initialized;
    }
    void showMediationDebugger() override {
      throwing->check("showMediationDebugger");
      ++debuggerShows;
    }

    const Throwing throwing;
    std::mutex mutex;
    std::vector<InitCompletion> completions;
    std::atomic<bool> initialized{false};
    std::atomic<int> debuggerShows{0};
  };

  explicit HandAdsClient(std::string throwingCall = {})
      : throwing_(std::make_shared<ThrowingCall>(ThrowingCall{std::move(throwingCall)})) {}

  std::shared_ptr<platform::ads::Sdk> sharedSdk(const std::string& /*key*/) override {
    throwing_->check("sharedSdk");
    return sdk;
  }
  std::shared_ptr<platform::ads::Ad> newInterstitialAd(
      const std::string& /*unit*/, const std::shared_ptr<platform::ads::Sdk>& /*sdk*/) override {
    throwing_->check("newInterstitialAd");
    const std::lock_guard lock(mutex_);
    interstitial_ = std::make_shared<HandAd>(throwing_);
    return interstitial_;
  }
  std::shared_ptr<platform::ads::Ad> sharedRewardedAd(
      const std::string& /*unit*/, const std::shared_ptr<platform::ads::Sdk>& /*sdk*/) override {
    throwing_->check("sharedRewardedAd");
    return noRewardedAd ? nullptr : rewarded_;
  }

  // The latest interstitial ad object, and the one rewarded ad object.
  std::shared_ptr<HandAd> interstitial() const {
    const std::lock_guard lock(mutex_);
    return interstitial_;
  }
  std::shared_ptr<HandAd> rewarded() const { return rewarded_; }

  // A copy of the latest initialization completion.
  InitCompletion initialization() const {
    const std::lock_guard lock(sdk->mutex);
    return sdk->completions.back();
  }
  // Answers the latest initialization through the completion the client
  // holds, which it then keeps (to call again, or never) or drops.
  void answerInitialization(int trackingStatus, bool keep) {
    sdk->initialized = true;
    if (keep) {
      InitCompletion* kept = nullptr;
      {
        const std::lock_guard lock(sdk->mutex);
        kept = &sdk->completions.back();
      }
      (*kept)(platform::ads::Configuration{trackingStatus});
      return;
    }
    InitCompletion taken;
    {
      const std::lock_guard lock(sdk->mutex);
      taken = std::move(sdk->completions.back());
      sdk->completions.pop_back();
    }
    taken(platform::ads::Configuration{trackingStatus});
  }

  // Whether the client holds an initialization completion.
  bool initializing() const {
    const std::lock_guard lock(sdk->mutex);
    return !sdk->completions.empty();
  }

  const std::shared_ptr<HandSdk> sdk = std::make_shared<HandSdk>(throwing_);
  // Set before use: `sharedRewardedAd` gives none.
  bool noRewardedAd = false;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<HandAd> interstitial_;
  const std::shared_ptr<HandAd> rewarded_ = std::make_shared<HandAd>(throwing_);
};

}  // namespace lumora::test
