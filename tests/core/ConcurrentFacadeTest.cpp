// Host operations on some threads while others replace and drop the shared
// facade: every operation keeps the facade it took alive until it is done.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "core/Facade.h"
#include "lumora/Lumora.h"
#include "support/Fakes.h"

namespace lumora {
namespace {

using platform::TrackingAuthorizationStatus;

constexpr std::string_view kKeys = R"({"app_code": "demo", "adjust": "adjust-token",
    "amplitude": "amplitude-key", "firebase": {"appId": "1:1234:ios:abcd",
    "senderId": "1234", "apiKey": "firebase-key", "projectId": "demo-project"}})";

void initialize() {
  Lumora::initialize(
      Configuration(Configuration::Environment::sandbox, "LumoraKeys", LogLevel::error));
}

// Every host operation once. The asynchronous ones are left in flight: their
// futures and a flag for the completion go to the caller.
struct InFlight {
  std::vector<std::future<std::optional<RemoteConfigValue>>> reads;
  std::vector<std::future<TrackingAuthorizationStatus>> prompts;
  std::vector<std::shared_ptr<std::promise<void>>> completions;
};

void everyOperation(InFlight& inFlight) {
  Lumora::sendEvent(Event("tap", std::nullopt));
  Lumora::sendEvent(BasicEvent::acContentClick("Tips"));
  Lumora::setAmplitudeUserId("host-user");
  Lumora::setUserProperty("plan", "gold");
  auto completion = std::make_shared<std::promise<void>>();
  inFlight.completions.push_back(completion);
  Lumora::promptTrackingAuthorization([completion](auto) { completion->set_value(); });
  inFlight.prompts.push_back(Lumora::promptTrackingAuthorization());
  Lumora::setDefaultValues({{"color", "red"}});
  inFlight.reads.push_back(Lumora::remoteValue("color"));
  inFlight.reads.push_back(Lumora::abTestValue("paywall"));
}

void awaitAll(InFlight& inFlight) {
  for (auto& read : inFlight.reads) read.get();
  for (auto& prompt : inFlight.prompts) prompt.get();
  for (auto& completion : inFlight.completions) completion->get_future().get();
  inFlight = {};
}

TEST(ConcurrentFacadeTest, HostOperationsRaceReplacementAndTermination) {
  test::FakePlatform platform;
  platform.bundle->add("LumoraKeys.json", std::string(kKeys));
  platform.analytics->setRecording(false);
  platform.attribution->setRecording(false);
  platform.remoteConfig->setRecording(false);
  // The reads run on a real pool, so their completions race the facade too.
  platform::Platform::setBackgroundPool(nullptr);
  initialize();

  // While the facade is replaced again and again. (`terminate` cannot run
  // here: an operation that finds no facade stops the process.)
  std::atomic<bool> replaced{false};
  std::vector<std::thread> hosts;
  for (int t = 0; t < 3; ++t) {
    hosts.emplace_back([&replaced] {
      InFlight inFlight;
      while (!replaced) {
        everyOperation(inFlight);
        awaitAll(inFlight);
      }
    });
  }
  std::thread replacer([&replaced] {
    for (int i = 0; i < 2000; ++i) initialize();
    replaced = true;
  });
  replacer.join();
  for (auto& host : hosts) host.join();

  // While the facade is dropped under the completions still in flight.
  for (int round = 0; round < 50; ++round) {
    InFlight inFlight;
    everyOperation(inFlight);
    std::thread terminator([] { Lumora::terminate(); });
    awaitAll(inFlight);
    terminator.join();
    EXPECT_FALSE(Lumora::isInitialized());
    initialize();
  }
  Lumora::terminate();
}

// Threads that read the shared facade each keep their own reference to it
// while they use it; once they are done and the facade is dropped or
// replaced, nothing keeps it (its ads slot, which only it holds, goes).
TEST(ConcurrentFacadeTest, AFacadeUsedFromManyThreadsGoesWhenDroppedOrReplaced) {
  test::FakePlatform platform;
  platform.bundle->add("LumoraKeys.json", std::string(kKeys));
  for (const bool replace : {false, true}) {
    initialize();
    const std::weak_ptr<detail::AdsSlot> slot =
        detail::FacadeAccess::members(*Lumora::shared()).apploving;
    std::vector<std::thread> hosts;
    for (int t = 0; t < 20; ++t) {
      hosts.emplace_back([] {
        for (int i = 0; i < 50; ++i) Lumora::sendEvent(Event("tap", std::nullopt));
      });
    }
    for (auto& host : hosts) host.join();
    platform.mainQueue->runPending();
    platform.backgroundPool->runPending();
    EXPECT_FALSE(slot.expired());
    if (replace) {
      initialize();
    } else {
      Lumora::terminate();
    }
    EXPECT_TRUE(slot.expired()) << (replace ? "replaced" : "terminated");
  }
  Lumora::terminate();
}

}  // namespace
}  // namespace lumora
