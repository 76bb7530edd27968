// The ad operations over an ads client driven by hand, as a host's own client
// may behave: it keeps or copies its completions, answers twice, late or never.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "AdsTestSupport.h"
#include "lumora/Lumora.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::HandAdsClient;

struct HostAdsClientTest : ::testing::Test {
  test::FakePlatform platform;
  std::shared_ptr<HandAdsClient> client = std::make_shared<HandAdsClient>();

  HostAdsClientTest() {
    platform::Platform::setAdsClient(client);
    platform.bundle->add("LumoraKeys.json", test::keysWithApplovin());
  }
  // Initializes the facade and runs the ads start-up task: the client now
  // holds the initialization's completion.
  void start() {
    Lumora::initialize(
        Configuration(Configuration::Environment::sandbox, "LumoraKeys", LogLevel::info));
    platform.backgroundPool->runPending();
  }
  // The same, with the initialization answered; the client keeps its
  // completion when `keep`.
  void startAds(bool keep = false) {
    start();
    client->answerInitialization(3, keep);
  }
  static bool ready(const std::future<bool>& f) {
    return f.wait_for(0s) == std::future_status::ready;
  }
  // The rewarded ad loads, shows and rewards the user: `request` ends true.
  static void expectRewarded(platform::ads::AdDelegate& delegate,
                             const std::shared_ptr<platform::ads::Ad>& ad,
                             std::future<bool>& request) {
    delegate.didLoad(ad);
    delegate.didRewardUser(ad, {});
    ASSERT_TRUE(ready(request));
    EXPECT_TRUE(request.get());
  }
  void TearDown() override { Lumora::terminate(); }
};

TEST_F(HostAdsClientTest, TerminateClosesTheWrapperThoughTheClientKeepsItsCompletion) {
  using Delegate = platform::ads::AdDelegate;
  struct Case {
    const char* name;
    // Where the rewarded request stands when the facade goes.
    std::function<void(Delegate&, const std::shared_ptr<platform::ads::Ad>&)> before;
  };
  const std::vector<Case> cases = {
      {"a failed load, its reload scheduled",
       [](Delegate& d, const auto&) { d.didFailToLoadAd("reward", {}); }},
      {"no answer to its load", [](Delegate&, const auto&) {}},
      {"its ad showing", [](Delegate& d, const auto& ad) { d.didLoad(ad); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client = std::make_shared<HandAdsClient>();
    platform::Platform::setAdsClient(client);
    startAds(/*keep=*/true);
    auto reward = Lumora::displayRewardedAd();
    const auto ad = client->rewarded();
    ASSERT_EQ(ad->loads, 1);
    auto late = ad->delegate();
    c.before(*late, ad);
    Lumora::terminate();
    ASSERT_TRUE(ready(reward));
    EXPECT_FALSE(reward.get());
    // Answers after the end change nothing, and no reload runs.
    late->didRewardUser(ad, {});
    late->didHide(ad);
    late.reset();
    platform.mainQueue->advance(64s);
    EXPECT_EQ(ad->loads, 1);
    // Nothing the kept completion captured keeps the wrapper alive.
    EXPECT_FALSE(ad->delegate());
  }
}

TEST_F(HostAdsClientTest, OnlyTheFirstInitializationAnswerCounts) {
  struct Case {
    const char* name;
    // Answers the initialization a second time, with status 0.
    std::function<void(HandAdsClient&, const HandAdsClient::InitCompletion& copy)> again;
  };
  const std::vector<Case> cases = {
      {"the same completion", [](HandAdsClient& c, auto&) { c.answerInitialization(0, true); }},
      {"a copy made before the first answer", [](HandAdsClient&, auto& copy) { copy({0}); }},
      {"a copy made after the first answer",
       [](HandAdsClient& c, auto&) { c.initialization()({0}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client = std::make_shared<HandAdsClient>();
    platform::Platform::setAdsClient(client);
    platform.audienceNetwork = std::make_shared<platform::ads::LocalAudienceNetworkSettings>();
    platform.audienceNetwork->setRecording(true);
    platform::Platform::setAudienceNetwork(platform.audienceNetwork);
    start();
    const auto copy = client->initialization();
    client->answerInitialization(3, true);
    c.again(*client, copy);

    // The first answer's configuration holds: tracking is authorized.
    Lumora::setupfbAdProcessingOptions({false, false, false, true});
    EXPECT_EQ(platform.audienceNetwork->calls(),
              (std::vector<std::string>{"setAdvertiserTrackingEnabled true",
                                        "setDataProcessingOptions []"}));
    // The wrapper is still open: a failed load is reloaded.
    Lumora::displayInterstitialAd();
    const auto ad = client->interstitial();
    ASSERT_TRUE(ad);
    ad->delegate()->didFailToLoadAd("inter", {});
    platform.mainQueue->advance(2s);
    EXPECT_EQ(ad->loads, 2);
    Lumora::terminate();
  }
}

TEST_F(HostAdsClientTest, AClosedWrapperShowsCallsAndSchedulesNothing) {
  startAds();
  int rewards = 0;
  Lumora::displayInterstitialAd();
  Lumora::displayRewardedAd([&] { ++rewards; });
  const auto interstitial = client->interstitial();
  const auto rewarded = client->rewarded();
  interstitial->delegate()->didFailToLoadAd("inter", {});
  // A callback already under way when the facade goes holds the wrapper.
  auto late = rewarded->delegate();
  Lumora::terminate();

  late->didLoad(rewarded);
  late->didRewardUser(rewarded, {});
  late->didHide(rewarded);
  late->didFailToDisplay(rewarded, {});
  late->didFailToLoadAd("reward", {});
  EXPECT_EQ(interstitial->shows + rewarded->shows, 0);
  EXPECT_EQ(rewards, 0);
  EXPECT_EQ(interstitial->loads + rewarded->loads, 2);

  // The scheduled reload does not keep the closed wrapper alive, and does
  // nothing when it comes due.
  late.reset();
  EXPECT_FALSE(interstitial->delegate());
  platform.mainQueue->advance(64s);
  EXPECT_EQ(interstitial->loads + rewarded->loads, 2);
}

TEST_F(HostAdsClientTest, SixFailedLoadsEndTheRequestAndDropItsAd) {
  startAds();
  auto reward = Lumora::displayRewardedAd();
  const auto ad = client->rewarded();
  const auto delegate = ad->delegate();
  for (int failure = 1; failure <= 5; ++failure) {
    delegate->didFailToLoadAd("reward", {});
    platform.mainQueue->advance(64s);
    ASSERT_EQ(ad->loads, failure + 1);
    ASSERT_FALSE(ready(reward)) << "after " << failure << " failures";
  }
  delegate->didFailToLoadAd("reward", {});
  ASSERT_TRUE(ready(reward));
  EXPECT_FALSE(reward.get());

  // The ended request's ad is neither reloaded nor shown by a late success.
  platform.mainQueue->advance(64s);
  EXPECT_EQ(ad->loads, 6);
  delegate->didLoad(ad);
  EXPECT_EQ(ad->shows, 0);

  // The next request starts afresh.
  auto next = Lumora::displayRewardedAd();
  expectRewarded(*delegate, ad, next);
  EXPECT_EQ(ad->shows, 1);
}

TEST_F(HostAdsClientTest, ALaterRequestOutlivesTheCloseOfTheEarlierAd) {
  startAds();
  auto first = Lumora::displayRewardedAd();
  const auto ad = client->rewarded();
  const auto delegate = ad->delegate();
  delegate->didLoad(ad);
  auto second = Lumora::displayRewardedAd();
  ASSERT_TRUE(ready(first));
  EXPECT_FALSE(first.get());

  delegate->didHide(ad);  // the first ad goes away without a reward
  EXPECT_FALSE(ready(second));
  expectRewarded(*delegate, ad, second);
  EXPECT_EQ(ad->shows, 2);
}

TEST_F(HostAdsClientTest, AnAdGoingAwayLoadsThePendingAdsAtOnce) {
  struct Case {
    const char* name;
    std::function<void(platform::ads::AdDelegate&, const std::shared_ptr<platform::ads::Ad>&)> away;
  };
  const std::vector<Case> cases = {
      {"hidden", [](auto& d, const auto& ad) { d.didHide(ad); }},
      {"failed to display", [](auto& d, const auto& ad) { d.didFailToDisplay(ad, {}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startAds();
    Lumora::displayInterstitialAd();
    const auto shown = client->interstitial();
    shown->delegate()->didLoad(shown);
    ASSERT_EQ(shown->shows, 1);

    Lumora::displayInterstitialAd();
    Lumora::displayRewardedAd(nullptr);
    const auto interstitial = client->interstitial();
    const auto rewarded = client->rewarded();
    const int rewardedLoads = rewarded->loads;
    c.away(*shown->delegate(), shown);
    // Loaded again at once, without waiting for a reload.
    EXPECT_EQ(interstitial->loads, 2);
    EXPECT_EQ(rewarded->loads, rewardedLoads + 1);
    Lumora::terminate();
  }
}

TEST_F(HostAdsClientTest, AThrowingClientEndsWhatItWasAskedAndTheHostStaysUp) {
  struct Case {
    const char* call;  // the one call that throws
    bool interstitialShown;
    bool rewarded;  // how the rewarded request ends
  };
  const std::vector<Case> cases = {
      {"sharedSdk", false, false},  // as a client that gives no SDK object
      {"setMediationProvider", true, true},
      {"setVerboseLogging", true, true},
      // Handed over at once without a configuration; the client never came up.
      {"initialize", false, false},
      {"isInitialized", false, false},
      {"newInterstitialAd", false, true},
      {"sharedRewardedAd", true, false},
      {"setDelegate", false, false},
      // Each load fails as a failed load: reloaded until the bound ends the request.
      {"load", false, false},
      {"show", false, false},  // as a failed display
      {"showMediationDebugger", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const test::LogCapture log(LogLevel::error);
    client = std::make_shared<HandAdsClient>(c.call);
    platform::Platform::setAdsClient(client);
    start();
    if (client->initializing()) client->answerInitialization(3, false);
    Lumora::showMediationDebugger();
    Lumora::displayInterstitialAd();
    auto reward = Lumora::displayRewardedAd();
    // The client answers the loads it took; a shown rewarded ad rewards.
    const auto interstitial = client->interstitial();
    const auto rewarded = client->rewarded();
    for (const auto& ad : {interstitial, rewarded}) {
      const auto delegate = ad ? ad->delegate() : nullptr;
      if (delegate && ad->loads > 0) delegate->didLoad(ad);
    }
    if (rewarded->shows > 0) rewarded->delegate()->didRewardUser(rewarded, {});
    for (int reload = 0; reload < 6; ++reload) platform.mainQueue->advance(64s);

    ASSERT_TRUE(ready(reward));
    EXPECT_EQ(reward.get(), c.rewarded);
    EXPECT_EQ(interstitial && interstitial->shows > 0, c.interstitialShown);
    EXPECT_TRUE(log.contains(std::string("The ads client threw from ") + c.call + ": boom"));
    Lumora::terminate();
  }
}

}  // namespace
}  // namespace lumora
