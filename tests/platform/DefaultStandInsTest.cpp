// A host that installs no clients of its own gets the local stand-ins, which
// must keep nothing per call: the process would otherwise grow with every
// event and purchase for as long as it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumora/Lumora.h"
#include "lumora/platform/local/LocalPurchasesClient.h"
#include "support/Fakes.h"

namespace lumora {
namespace {

using platform::Platform;

template <class StandIn, class Piece>
std::shared_ptr<StandIn> standIn(const std::shared_ptr<Piece>& piece) {
  return std::dynamic_pointer_cast<StandIn>(piece);
}

// The calls a default stand-in kept.
template <class StandIn, class Piece>
std::vector<std::string> callsOf(const std::shared_ptr<Piece>& piece) {
  const auto local = standIn<StandIn>(piece);
  return local ? local->calls() : std::vector<std::string>{"<not the default stand-in>"};
}

TEST(DefaultStandInsTest, KeepNothingOfTheCallsTheyReceive) {
  test::FakePlatform platform;
  platform.bundle->add("LumoraKeys.json", R"({"app_code": "t", "adjust": "token",
    "amplitude": "key", "revenue_cat": {"sdk_id": "rc", "observer_mode": false},
    "firebase": {"appId": "a", "senderId": "s", "apiKey": "k", "projectId": "p"},
    "applovin": {"sdk_id": "sdk", "interstitial_unit_id": "i", "rewarded_unit_id": "r"}})");
  platform.bundle->add("t-ios_cv_sequences_us_sess_1.json", "[{}]");
  Platform::setAttributionClient(nullptr);
  Platform::setAnalyticsService(nullptr);
  Platform::setRemoteConfigService(nullptr);
  Platform::setAdsClient(nullptr);
  Platform::setAudienceNetwork(nullptr);
  Platform::setPurchasesClient(nullptr);

  Lumora::initialize(Configuration(Configuration::Environment::sandbox, "LumoraKeys",
                                   LogLevel::error));
  for (int i = 0; i < 20; ++i) {
    Lumora::sendEvent(Event("level_up", {{"level", i}}));
    Lumora::setUserProperty("round", std::to_string(i));
  }
  auto restored = Lumora::restorePurchases("settings");
  auto remote = Lumora::remoteValue("k");
  // Background tasks can post further tasks, so the pool is run until a pass finds nothing
  // pending; only then are the restore and remote-value futures read.
  while (platform.backgroundPool->runPending() > 0) {
  }
  restored.get();
  remote.get();
  // The ads client is up once the start-up task has run and it has answered.
  const auto ads = standIn<platform::ads::LocalAdsClient>(Platform::adsClient());
  ASSERT_TRUE(ads);
  ads->drain();
  Lumora::setupfbAdProcessingOptions({true, true, true, true});
  Lumora::showMediationDebugger();
  Lumora::displayInterstitialAd();
  auto rewarded = Lumora::displayRewardedAd();
  ads->drain();
  EXPECT_TRUE(rewarded.get());
  Lumora::terminate();

  const auto analytics =
      standIn<platform::analytics::LocalAnalyticsService>(Platform::analyticsService());
  ASSERT_TRUE(analytics);
  EXPECT_TRUE(analytics->events().empty());
  EXPECT_TRUE(analytics->userProperties().empty());
  const auto attribution =
      standIn<platform::attribution::LocalAttributionClient>(Platform::attributionClient());
  ASSERT_TRUE(attribution);
  EXPECT_TRUE(attribution->postbacks().empty());

  const std::vector<std::pair<std::string, std::vector<std::string>>> standIns = {
      {"analytics", analytics->calls()},
      {"attribution", attribution->calls()},
      {"remote configuration",
       callsOf<platform::remoteconfig::LocalRemoteConfig>(Platform::remoteConfigService())},
      {"purchases", callsOf<platform::purchases::LocalPurchasesClient>(Platform::purchasesClient())},
      {"ads", callsOf<platform::ads::LocalAdsClient>(Platform::adsClient())},
      {"audience network",
       callsOf<platform::ads::LocalAudienceNetworkSettings>(Platform::audienceNetwork())}};
  for (const auto& [name, calls] : standIns) EXPECT_TRUE(calls.empty()) << name;
}

}  // namespace
}  // namespace lumora
