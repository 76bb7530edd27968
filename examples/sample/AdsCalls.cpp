// The ad operations as script calls, the ads stand-in's controls, and the
// sample's background pool.
#include <lumora/Lumora.h>

#include <cstdio>

#include "Script.h"

namespace sample {

// Delayed tasks go to the pool without being counted in `running_`, so `drain` does not wait for
// them.
void CountingPool::postAfter(std::chrono::milliseconds delay, Task task) {
  pool_.postAfter(delay, std::move(task));
}

// The count rises before the task reaches the pool. A `drain` called right after `post` therefore
// already sees the task, even if no pool thread has picked it up yet.
void CountingPool::post(Task task) {
  {
    const std::lock_guard lock(mutex_);
    ++running_;
  }
  // The wrapper runs the task, then lowers the count under the lock. When the count reaches zero
  // it wakes every thread blocked in `drain`.
  pool_.post([this, task = std::move(task)] {
    task();
    const std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  });
}

// Blocks until no counted task is left. A task that posts another raises the count before its own
// decrement, so the count never passes through zero between them. For example, task A posts B: the
// count goes 1, 2, 1, 0, and `drain` waits for B as well.
void CountingPool::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

namespace {

// `get` returns an error code, and a non-zero code means failure. A missing member fails the same
// way as a non-boolean one, so every flag is required.
bool flag(Object options, std::string_view name) {
  bool value = false;
  if (options[name].get(value)) throw ScriptError("argument \"" + std::string(name) + "\" must be a boolean");
  return value;
}

// The line and its newline go out in one `fwrite` and are flushed at once.
void print(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

// The lambdas hold `host` by reference, so it must outlive both tables.
void addAdsCalls(CallTable& calls, CallTable& controls, HostPlatform& host) {
  using lumora::Lumora;
  calls["displayInterstitialAd"] = {{}, [](Object) -> Result {
    Lumora::displayInterstitialAd();
    return std::nullopt;
  }};
  // There are three forms. With no completion member, a future is kept in `pendingRewards`. With
  // null, no completion is passed. With true, the completion prints "reward completion".
  calls["displayRewardedAd"] = {{"andRewardCompletion"}, [&host](Object args) -> Result {
    const auto completion = optionalMember(args, "andRewardCompletion");
    if (!completion) {
      // The future form: its answer prints when it ends, after this line or
      // a later one (see main.cpp).
      host.pendingRewards.push_back(Lumora::displayRewardedAd());
      return std::nullopt;
    }
    if (completion->is_null()) {
      Lumora::displayRewardedAd(nullptr);
    } else {
      bool wanted = false;
      // A non-boolean value and `false` are both rejected, so only `true` reaches the printing
      // completion.
      if (completion->get(wanted) || !wanted) {
        throw ScriptError("argument \"andRewardCompletion\" must be true or null");
      }
      Lumora::displayRewardedAd([] { print("reward completion"); });
    }
    return std::nullopt;
  }};
  calls["setupfbAdProcessingOptions"] = {{"options"}, [](Object args) -> Result {
    // Unknown members are rejected first, and then each of the four flags must be present as a
    // boolean.
    const Object o = object(member(args, "options"), "options");
    onlyMembers(o, {"enableLDU", "isCountryUS", "isStateCalifornia", "advertiserTrackingEnabled"},
                "options");
    Lumora::setupfbAdProcessingOptions(lumora::FBAdProcessingOptions{
        flag(o, "enableLDU"), flag(o, "isCountryUS"), flag(o, "isStateCalifornia"),
        flag(o, "advertiserTrackingEnabled")});
    return std::nullopt;
  }};
  calls["showMediationDebugger"] = {{}, [](Object) -> Result {
    Lumora::showMediationDebugger();
    return std::nullopt;
  }};

  controls["failNextAdLoads"] = {{"count"}, [&host](Object args) -> Result {
    // The bound keeps the count within the range of `int` before the cast.
    const auto n = integer(member(args, "count"), "count");
    if (n < 0 || n > 1000000) throw ScriptError("argument \"count\" must be 0 to 1000000");
    host.ads->failNextAdLoads(static_cast<int>(n));
    return std::nullopt;
  }};
  controls["closeNextAdWithoutReward"] = {{}, [&host](Object) -> Result {
    host.ads->closeNextAdWithoutReward();
    return std::nullopt;
  }};
  controls["failNextAdDisplay"] = {{}, [&host](Object) -> Result {
    host.ads->failNextAdDisplay();
    return std::nullopt;
  }};
  controls["setAdsSdkAvailable"] = {{"available"}, [&host](Object args) -> Result {
    // A missing member fails `get` as well, so "available" is required.
    bool available = false;
    if (member(args, "available").get(available)) {
      throw ScriptError("argument \"available\" must be a boolean");
    }
    host.ads->setAdsSdkAvailable(available);
    return std::nullopt;
  }};
  controls["holdAdsInitialization"] = {{}, [&host](Object) -> Result {
    host.ads->holdAdsInitialization();
    return std::nullopt;
  }};
  controls["completeAdsInitialization"] = {{}, [&host](Object) -> Result {
    host.ads->completeAdsInitialization();
    return std::nullopt;
  }};
}

}  // namespace sample
