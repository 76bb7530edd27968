// The ads client wrapper and the facade's ad operations, over the local ads
// client and a main queue stepped by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "AdsTestSupport.h"
#include "lumora/Lumora.h"
#include "monetisation/ApplovinWrapper.h"
#include "support/Fakes.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using platform::TrackingAuthorizationStatus;

using test::kApplovin;
using test::SteppedExecutor;

using test::countCalls;

// A stand-in that keeps the calls it receives, for the test to read back.
template <class StandIn, class... Args>
std::shared_ptr<StandIn> recording(Args&&... args) {
  auto standIn = std::make_shared<StandIn>(std::forward<Args>(args)...);
  standIn->setRecording(true);
  return standIn;
}

// A wrapper over the local ads client, built as the start-up builds it.
struct WrapperFixture : ::testing::Test {
  using Ads = platform::ads::LocalAdsClient;
  using Audience = platform::ads::LocalAudienceNetworkSettings;

  std::shared_ptr<platform::LocalDevice> device = std::make_shared<platform::LocalDevice>();
  // The ads client is built over this device; the processing-options test sets the device's
  // tracking status before each build.
  std::shared_ptr<Ads> ads = recording<Ads>(device);
  std::shared_ptr<Audience> audience = recording<Audience>();
  std::shared_ptr<SteppedExecutor> queue = std::make_shared<SteppedExecutor>();

  // make reports the wrapper through the callback; drain lets the client answer its initialization
  // so the promise is set, and get then returns without blocking.
  std::shared_ptr<ApplovinWrapper> build() {
    std::promise<std::shared_ptr<ApplovinWrapper>> built;
    ApplovinWrapper::make(*LumoraKeys::Applovin::decode(kApplovin), {ads, audience, queue},
                          [&](std::shared_ptr<ApplovinWrapper> w) { built.set_value(w); });
    ads->drain();
    return built.get_future().get();
  }
  // Runs the next reload and lets the client answer it; the reload's delay
  // in whole seconds.
  long long step() {
    // runNext gives the delay of the task it ran, or nothing when none waited, which becomes -1;
    // the drain lets the client answer the reload's loads, so a failure schedules the next reload
    // before the following step.
    const auto delay = queue->runNext();
    ads->drain();
    return delay ? std::chrono::duration_cast<std::chrono::seconds>(*delay).count() : -1;
  }
  ~WrapperFixture() override { ads->drain(); }
};

using AdsWrapperTest = WrapperFixture;

TEST_F(AdsWrapperTest, ReloadDelaysGrowToSixtyFourAndRestartAfterASuccess) {
  const auto wrapper = build();
  // The first load and six reloads fail, at 2, 4, 8, 16, 32 and 64 s as the delay doubles; the
  // next reload, after another 64 s, succeeds and the ad shows once.
  ads->failNextAdLoads(7);
  wrapper->createInterstitialAd();
  ads->drain();
  std::vector<long long> delays;
  while (queue->waiting() > 0) delays.push_back(step());
  EXPECT_EQ(delays, (std::vector<long long>{2, 4, 8, 16, 32, 64, 64}));
  EXPECT_EQ(countCalls(ads->calls(), "show unit=inter"), 1);

  // After a success the delay starts over: a single failure is retried after 2 s.
  ads->failNextAdLoads(1);
  wrapper->createInterstitialAd();
  ads->drain();
  ASSERT_EQ(queue->waiting(), 1u);
  EXPECT_EQ(step(), 2);
  EXPECT_EQ(countCalls(ads->calls(), "show unit=inter"), 2);
}

TEST_F(AdsWrapperTest, BothAdsFailingKeepAtMostOneReloadScheduled) {
  const auto wrapper = build();
  // Both first loads and the first nine reloads fail two at a time, 2 + 9 × 2 = 20, and the tenth
  // reload loads both ads.
  ads->failNextAdLoads(20);
  wrapper->createInterstitialAd();
  wrapper->createRewardedAd(nullptr);
  ads->drain();
  int reloads = 0;
  // The bound of 100 ends the loop if reloads never stop; the queue must never hold more than one
  // reload.
  while (queue->waiting() > 0 && reloads < 100) {
    ASSERT_LE(queue->waiting(), 1u);
    step();
    ++reloads;
  }
  const auto calls = ads->calls();
  EXPECT_EQ(countCalls(calls, "didFailToLoadAd"), 20);
  EXPECT_EQ(queue->mostWaiting(), 1u);
  // Each reload loads both pending ads: ten periods cover twenty failures.
  EXPECT_EQ(reloads, 10);
  EXPECT_EQ(countCalls(calls, "show unit=inter"), 1);
  EXPECT_EQ(countCalls(calls, "show unit=reward"), 1);
  EXPECT_FALSE(wrapper->reloadScheduled());
}

TEST_F(AdsWrapperTest, VerboseLoggingIsOffOnlyAtLevelError) {
  const std::vector<std::pair<LogLevel, std::string>> cases = {
      {LogLevel::verbose, "setVerboseLogging true"}, {LogLevel::debug, "setVerboseLogging true"},
      {LogLevel::info, "setVerboseLogging true"},    {LogLevel::warn, "setVerboseLogging true"},
      {LogLevel::error, "setVerboseLogging false"},
  };
  for (const auto& [level, expected] : cases) {
    // A fresh client per level, so its call log holds only this build's setVerboseLogging call.
    ads = recording<Ads>(device);
    setCurrentLogLevel(level);
    build();
    // The level is global; it goes back to info so it does not leak into later cases and tests.
    setCurrentLogLevel(LogLevel::info);
    const auto calls = ads->calls();
    EXPECT_EQ(countCalls(calls, "setVerboseLogging"), 1);
    EXPECT_EQ(countCalls(calls, expected), 1) << "level " << static_cast<int>(level);
  }
}

TEST_F(AdsWrapperTest, WithoutAnSdkObjectNothingIsCreated) {
  // Without an SDK object the wrapper has no configuration, creates no ads, and the two calls that
  // report an outcome return false.
  ads->setAdsSdkAvailable(false);
  const auto wrapper = build();
  EXPECT_FALSE(wrapper->configuration());
  wrapper->createInterstitialAd();
  EXPECT_FALSE(wrapper->createRewardedAd([] {}));
  EXPECT_FALSE(wrapper->showMediationDebugger());
  EXPECT_EQ(countCalls(ads->calls(), "newInterstitialAd"), 0);
  EXPECT_EQ(countCalls(ads->calls(), "sharedRewardedAd"), 0);
}

TEST_F(AdsWrapperTest, RewardsCallTheStoredCompletionUntilReplaced) {
  const auto wrapper = build();
  int first = 0;
  // The drain loads, shows and rewards the ad once; the direct didRewardUser then calls the same
  // stored completion again, giving 2.
  wrapper->createRewardedAd([&] { ++first; });
  ads->drain();
  wrapper->didRewardUser(nullptr, {});
  EXPECT_EQ(first, 2);
  // A request without a completion clears it.
  wrapper->createRewardedAd(nullptr);
  ads->drain();
  EXPECT_EQ(first, 2);
}

TEST_F(AdsWrapperTest, CallbacksTwiceOrAfterTheWrapperIsGoneDoNoHarm) {
  auto wrapper = build();
  int rewards = 0;
  wrapper->createInterstitialAd();
  wrapper->createRewardedAd([&] { ++rewards; });
  ads->drain();
  // Both ads have shown; a second load answer, a repeated hide and a late display failure show
  // nothing more and pay no second reward.
  wrapper->didLoad(nullptr);
  wrapper->didHide(nullptr);
  wrapper->didHide(nullptr);
  wrapper->didFailToDisplay(nullptr, {});
  EXPECT_EQ(countCalls(ads->calls(), "show unit="), 2);
  EXPECT_EQ(rewards, 1);

  // The ads hold the wrapper weakly: answers after it has gone reach nothing.
  const auto ad = ads->sharedRewardedAd("reward", nullptr);
  // setDelegate takes a weak_ptr, so after the reset the failed load schedules no reload and the
  // show rewards nobody.
  ad->setDelegate(wrapper);
  wrapper.reset();
  ads->failNextAdLoads(1);
  ad->load();
  ad->load();
  ad->show();
  ads->drain();
  EXPECT_EQ(queue->waiting(), 0u);
  EXPECT_EQ(rewards, 1);
}

// An ads client whose ads run a hook just before their delegate is set: the
// hook plays a load answer arriving from the client's thread at that moment.
class HookedAdsClient final : public platform::ads::AdsClient {
 public:
  // Forwards every call to the wrapped ad; only setDelegate adds the hook.
  class HookedAd final : public platform::ads::Ad {
   public:
    HookedAd(std::shared_ptr<platform::ads::Ad> inner, std::function<void()> hook)
        : inner_(std::move(inner)), hook_(std::move(hook)) {}
    void setDelegate(std::weak_ptr<platform::ads::AdDelegate> delegate) override {
      // exchange empties the hook before calling it, so it runs at most once per ad even if the
      // hook reaches setDelegate again.
      if (hook_) std::exchange(hook_, nullptr)();
      inner_->setDelegate(std::move(delegate));
    }
    void load() override { inner_->load(); }
    void show() override { inner_->show(); }

   private:
    std::shared_ptr<platform::ads::Ad> inner_;
    std::function<void()> hook_;
  };

  explicit HookedAdsClient(std::shared_ptr<platform::ads::AdsClient> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<platform::ads::Sdk> sharedSdk(const std::string& key) override {
    return inner_->sharedSdk(key);
  }
  std::shared_ptr<platform::ads::Ad> newInterstitialAd(const std::string& unit,
                                                       const std::shared_ptr<platform::ads::Sdk>& sdk) override {
    // Each ad copies the hook as it stands when the ad is made, so the test sets it after the
    // build and before the request.
    return std::make_shared<HookedAd>(inner_->newInterstitialAd(unit, sdk), hook);
  }
  std::shared_ptr<platform::ads::Ad> sharedRewardedAd(const std::string& unit,
                                                      const std::shared_ptr<platform::ads::Sdk>& sdk) override {
    return std::make_shared<HookedAd>(inner_->sharedRewardedAd(unit, sdk), hook);
  }
  std::function<void()> hook;

 private:
  std::shared_ptr<platform::ads::AdsClient> inner_;
};

TEST_F(AdsWrapperTest, AnAdShownBeforeItsRequestReturnsStillReportsToTheWrapper) {
  const auto hooked = std::make_shared<HookedAdsClient>(ads);
  std::promise<std::shared_ptr<ApplovinWrapper>> built;
  ApplovinWrapper::make(*LumoraKeys::Applovin::decode(kApplovin), {hooked, audience, queue},
                        [&](std::shared_ptr<ApplovinWrapper> w) { built.set_value(w); });
  // Built by hand so the wrapper uses the hooked client, while the fixture's ads still do the work
  // and are drained.
  ads->drain();
  const auto wrapper = built.get_future().get();

  int rewards = 0;
  // Inside the request, before the delegate is set, the wrapper hears the ad loaded and the
  // client's answers run; the reward must still reach the completion exactly once.
  hooked->hook = [&] {
    wrapper->didLoad(nullptr);
    ads->drain();
  };
  wrapper->createRewardedAd([&] { ++rewards; });
  ads->drain();
  EXPECT_EQ(rewards, 1);
  EXPECT_EQ(countCalls(ads->calls(), "didRewardUser"), 1);
}

TEST_F(AdsWrapperTest, ProcessingOptionsFollowTrackingAndTheFlags) {
  struct Case {
    TrackingAuthorizationStatus status;
    FBAdProcessingOptions options;
    std::vector<std::string> calls;
  };
  // Read off these cases: the first flag turns on LDU, the second sets country 1 instead of 0, the
  // third sets state 1000 instead of 0, and the fourth goes to setAdvertiserTrackingEnabled,
  // called only when tracking is authorized.
  const std::vector<Case> cases = {
      {TrackingAuthorizationStatus::authorized, {true, false, true, true},
       {"setAdvertiserTrackingEnabled true", "setDataProcessingOptions [LDU] country=0 state=1000"}},
      {TrackingAuthorizationStatus::denied, {true, true, false, true},
       {"setDataProcessingOptions [LDU] country=1 state=0"}},
      {TrackingAuthorizationStatus::notDetermined, {true, true, true, true},
       {"setDataProcessingOptions [LDU] country=1 state=1000"}},
      {TrackingAuthorizationStatus::restricted, {false, false, false, true},
       {"setDataProcessingOptions []"}},
      {TrackingAuthorizationStatus::authorized, {false, true, true, false},
       {"setAdvertiserTrackingEnabled false", "setDataProcessingOptions []"}},
  };
  for (const auto& c : cases) {
    device->setTrackingAuthorizationStatus(c.status);
    audience = recording<Audience>();
    build()->setupfbAdProcessingOptions(c.options);
    EXPECT_EQ(audience->calls(), c.calls);
  }
  // Without an SDK object there is no configuration: only the options are set.
  ads->setAdsSdkAvailable(false);
  audience = recording<Audience>();
  build()->setupfbAdProcessingOptions({false, false, false, true});
  EXPECT_EQ(audience->calls(), std::vector<std::string>{"setDataProcessingOptions []"});
}

// The facade over fake pieces with an "applovin" section in its keys file.
struct FacadeFixture : ::testing::Test {
  test::FakePlatform platform;

  // Writes the keys file, with the applovin section only when asked, and initializes; the ads
  // start-up then waits in the background pool until startAds.
  void start(bool withApplovin = true) {
    std::string keys = R"({"app_code": "demo", "adjust": "a", "amplitude": "b")";
    if (withApplovin) keys += R"(, "applovin": )" + std::string(kApplovin);
    platform.bundle->add("LumoraKeys.json", keys + "}");
    Lumora::initialize(
        Configuration(Configuration::Environment::sandbox, "LumoraKeys", LogLevel::info));
  }
  void startAds() {
    platform.backgroundPool->runPending();
    // Runs the start-up task and lets the local client answer its initialization, so the wrapper
    // exists afterwards.
    platform.ads->drain();
  }
  long long events(std::string_view name) const {
    const auto all = platform.analytics->events();
    return std::count_if(all.begin(), all.end(), [&](const auto& e) { return e.eventType == name; });
  }
  static bool ready(const std::future<bool>& f) { return f.wait_for(0s) == std::future_status::ready; }
  void TearDown() override {
    // The drain after terminate runs answers still queued in the client, which must then reach
    // nothing.
    Lumora::terminate();
    platform.ads->drain();
  }
};

using AdsFacadeTest = FacadeFixture;

TEST_F(AdsFacadeTest, TheRewardedFutureEndsInEveryCase) {
  struct Case {
    const char* name;
    std::function<void(FacadeFixture&)> before;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"reward", [](FacadeFixture& f) { f.startAds(); }, true},
      {"no wrapper yet", [](FacadeFixture&) {}, false},
      {"client without SDK object",
       [](FacadeFixture& f) {
         f.platform.ads->setAdsSdkAvailable(false);
         f.startAds();
       },
       false},
      {"closed without reward",
       [](FacadeFixture& f) {
         f.startAds();
         f.platform.ads->closeNextAdWithoutReward();
       },
       false},
      {"failed to display",
       [](FacadeFixture& f) {
         f.startAds();
         f.platform.ads->failNextAdDisplay();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have turned the SDK object off, so each case starts with it on.
    platform.ads->setAdsSdkAvailable(true);
    start();
    c.before(*this);
    // In every case the future must be ready once the client is drained, and true only when the
    // shown ad rewarded.
    auto reward = Lumora::displayRewardedAd();
    platform.ads->drain();
    ASSERT_TRUE(ready(reward));
    EXPECT_EQ(reward.get(), c.expected);
    Lumora::terminate();
  }
}

TEST_F(AdsFacadeTest, TheRewardedFutureEndsWhenReplacedTerminatedOrLoadsKeepFailing) {
  start();
  startAds();
  platform.ads->failNextAdLoads(1000);
  // Two requests in a row: the second replaces the first, which ends false at once, while every
  // load for the second keeps failing.
  auto replaced = Lumora::displayRewardedAd();
  auto failing = Lumora::displayRewardedAd();
  platform.ads->drain();
  ASSERT_TRUE(ready(replaced));
  EXPECT_FALSE(replaced.get());
  EXPECT_FALSE(ready(failing));
  int reloads = 0;
  // Delays stop growing at 64 s, so each advance runs at least one reload; the request must end in
  // fewer advances than kFailedLoadsEndingARequest.
  while (!ready(failing) && reloads < 10) {
    platform.mainQueue->advance(64s);
    platform.ads->drain();
    ++reloads;
  }
  ASSERT_TRUE(ready(failing));
  EXPECT_LT(reloads, ApplovinWrapper::kFailedLoadsEndingARequest);
  EXPECT_FALSE(failing.get());

  auto terminated = Lumora::displayRewardedAd();
  platform.ads->drain();
  // Terminating ends the still-pending request with false.
  Lumora::terminate();
  ASSERT_TRUE(ready(terminated));
  EXPECT_FALSE(terminated.get());
  // The closed wrapper's reload does nothing more.
  platform.mainQueue->advance(64s);
  platform.ads->drain();
}

TEST_F(AdsFacadeTest, EventsAreSentWithOrWithoutTheAdsClient) {
  start(false);
  Lumora::displayInterstitialAd();
  Lumora::displayRewardedAd(nullptr);
  (void)Lumora::displayRewardedAd().get();
  Lumora::setupfbAdProcessingOptions({true, true, true, true});
  Lumora::showMediationDebugger();
  EXPECT_EQ(events("ads_interstitial_show"), 1);
  EXPECT_EQ(events("ads_rewarded_show"), 2);
  EXPECT_TRUE(platform.ads->calls().empty());
  EXPECT_TRUE(platform.audienceNetwork->calls().empty());
  Lumora::terminate();

  start();
  startAds();
  Lumora::displayInterstitialAd();
  Lumora::showMediationDebugger();
  platform.ads->drain();
  EXPECT_EQ(events("ads_interstitial_show"), 2);
  const auto calls = platform.ads->calls();
  EXPECT_EQ(countCalls(calls, "show unit=inter"), 1);
  EXPECT_EQ(countCalls(calls, "showMediationDebugger"), 1);
}

TEST_F(AdsFacadeTest, PremiumUsersGetAdsToo) {
  // The premium flag in defaults stops no ad: both ads show and the reward future ends true.
  platform.defaults->set("LM_is_user_premium", platform::DefaultsValue(true));
  start();
  startAds();
  Lumora::displayInterstitialAd();
  auto reward = Lumora::displayRewardedAd();
  platform.ads->drain();
  const auto calls = platform.ads->calls();
  EXPECT_EQ(countCalls(calls, "show unit=inter"), 1);
  EXPECT_EQ(countCalls(calls, "show unit=reward"), 1);
  ASSERT_TRUE(ready(reward));
  EXPECT_TRUE(reward.get());
}

TEST_F(AdsFacadeTest, AskingForTheNextRewardedAdInsideTheRewardDoesNotDeadlock) {
  start();
  startAds();
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  // The completion runs inside the client's reward answer and asks for the next ad from there.
  Lumora::displayRewardedAd([&] {
    ++first;
    Lumora::displayRewardedAd([&] { ++second; });
  });
  platform.ads->drain();
  // The first reward asked for the next ad, which loaded, showed and called
  // the completion that replaced the first.
  EXPECT_EQ(first.load(), 1);
  EXPECT_EQ(second.load(), 1);
  EXPECT_EQ(countCalls(platform.ads->calls(), "show unit=reward"), 2);
}

TEST_F(AdsFacadeTest, TerminateBeforeTheClientIsUpStoresIntoTheOldFacade) {
  // The client's initialization answer is held until after terminate, so the first start-up's
  // completion arrives with its facade already gone.
  platform.ads->holdAdsInitialization();
  start();
  startAds();
  Lumora::terminate();
  platform.ads->completeAdsInitialization();
  platform.ads->drain();

  start();
  // The second start queues exactly one start-up task, whose wrapper then shows the interstitial
  // once.
  EXPECT_EQ(platform.backgroundPool->runPending(), 1u);
  platform.ads->drain();
  Lumora::displayInterstitialAd();
  platform.ads->drain();
  EXPECT_EQ(countCalls(platform.ads->calls(), "show unit=inter"), 1);
}

}  // namespace
}  // namespace lumora
