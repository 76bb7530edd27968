// Pieces shared by the ads tests: a main queue stepped by hand and an ads
// client that answers only when the test says so.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora/platform/AdsClient.h"
#include "lumora/platform/Executor.h"

namespace lumora::test {

inline constexpr std::string_view kApplovin =
    R"({"sdk_id": "sdk", "interstitial_unit_id": "inter", "rewarded_unit_id": "reward"})";

// A keys file with the three required entries and an "applovin" section.
inline std::string keysWithApplovin() {
  return R"({"app_code": "demo", "adjust": "a", "amplitude": "b", "applovin": )" +
         std::string(kApplovin) + "}";
}

// A main queue whose delayed tasks run one at a time when the test says so.
class SteppedQueue final : public platform::Executor {
 public:
  void post(Task task) override { postAfter(std::chrono::milliseconds(0), std::move(task)); }
  void postAfter(std::chrono::milliseconds delay, Task task) override {
    const std::lock_guard lock(mutex_);
    tasks_.push_back({delay, std::move(task)});
    most_ = std::max(most_, tasks_.size());
  }
  std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  std::size_t most() const {
    const std::lock_guard lock(mutex_);
    return most_;
  }
  // Runs the oldest task; its delay in whole seconds.
  long long runNext() {
    Entry entry;
    {
      const std::lock_guard lock(mutex_);
      entry = std::move(tasks_.front());
      tasks_.pop_front();
    }
    entry.task();
    return std::chrono::duration_cast<std::chrono::seconds>(entry.delay).count();
  }

 private:
  struct Entry {
    std::chrono::milliseconds delay{};
    Task task;
  };
  mutable std::mutex mutex_;
  std::deque<Entry> tasks_;
  std::size_t most_ = 0;
};

inline long long countCalls(const std::vector<std::string>& calls, std::string_view prefix) {
  return std::count_if(calls.begin(), calls.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// An ads client that answers nothing by itself, as a host's own client may
// behave: it keeps every initialization completion, and the test answers
// through it (or a copy of it) as often and as late as it likes, and delivers
// ad callbacks to the delegate an ad holds.
class HandAdsClient final : public platform::ads::AdsClient {
 public:
  using InitCompletion = std::function<void(const platform::ads::Configuration&)>;

  class HandAd final : public platform::ads::Ad {
   public:
    void setDelegate(std::weak_ptr<platform::ads::AdDelegate> delegate) override {
      const std::lock_guard lock(mutex_);
      delegate_ = std::move(delegate);
    }
    void load() override { ++loads; }
    void show() override { ++shows; }
    // The delegate, if it still lives.
    std::shared_ptr<platform::ads::AdDelegate> delegate() const {
      const std::lock_guard lock(mutex_);
      return delegate_.lock();
    }
    std::atomic<int> loads{0};
    std::atomic<int> shows{0};

   private:
    mutable std::mutex mutex_;
    std::weak_ptr<platform::ads::AdDelegate> delegate_;
  };

  class HandSdk final : public platform::ads::Sdk {
   public:
    void setMediationProvider(const std::string& /*provider*/) override {}
    void setVerboseLogging(bool /*verbose*/) override {}
    void initialize(InitCompletion completion) override {
      const std::lock_guard lock(mutex);
      completions.push_back(std::move(completion));
    }
    bool isInitialized() override { return initialized; }
    void showMediationDebugger() override {}

    std::mutex mutex;
    std::vector<InitCompletion> completions;
    std::atomic<bool> initialized{false};
  };

  std::shared_ptr<platform::ads::Sdk> sharedSdk(const std::string& /*key*/) override { return sdk; }
  std::shared_ptr<platform::ads::Ad> newInterstitialAd(
      const std::string& /*unit*/, const std::shared_ptr<platform::ads::Sdk>& /*sdk*/) override {
    const std::lock_guard lock(mutex_);
    interstitial_ = std::make_shared<HandAd>();
    return interstitial_;
  }
  std::shared_ptr<platform::ads::Ad> sharedRewardedAd(
      const std::string& /*unit*/, const std::shared_ptr<platform::ads::Sdk>& /*sdk*/) override {
    return rewarded_;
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

  const std::shared_ptr<HandSdk> sdk = std::make_shared<HandSdk>();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<HandAd> interstitial_;
  const std::shared_ptr<HandAd> rewarded_ = std::make_shared<HandAd>();
};

}  // namespace lumora::test
