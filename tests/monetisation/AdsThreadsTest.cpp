// The ad operations driven from several host threads at once, against the
// local ads client's own thread, the main queue's reloads, re-initialize and
// terminate. Its worth is in the ThreadSanitizer build, where an unguarded
// write in the wrapper or the facade's ads slot shows as a race.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "AdsTestSupport.h"
#include "lumora/Lumora.h"
#include "support/Fakes.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;

TEST(AdsThreadsTest, HostThreadsClientAnswersReloadsReinitializeAndTerminate) {
  constexpr int kHostThreads = 3;
  constexpr int kRounds = 400;
  constexpr auto kPace = 100us;

  test::FakePlatform platform;
  // The stand-ins keep no lines: the rounds would only fill memory.
  platform.ads->setRecording(false);
  platform.analytics->setRecording(false);
  platform.bundle->add("LumoraKeys.json", test::keysWithApplovin());
  const Configuration configuration(Configuration::Environment::sandbox, "LumoraKeys",
                                    LogLevel::error);
  Lumora::initialize(configuration);
  platform.backgroundPool->runPending();

  // A reward completion asks for the next ad; the gate keeps it from doing so
  // once the test has terminated the facade (calling in then would stop the
  // process, as for any operation after terminate).
  std::shared_mutex gate;
  bool terminated = false;
  const std::function<void()> askForTheNext = [&] {
    const std::shared_lock lock(gate);
    if (!terminated) Lumora::displayRewardedAd(nullptr);
  };

  std::mutex futuresMutex;
  std::vector<std::future<bool>> futures;
  std::latch begin(kHostThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kHostThreads; ++t) {
    threads.emplace_back([&, t] {
      begin.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        switch ((i + t) % 8) {
          case 0:
            Lumora::displayInterstitialAd();
            break;
          case 1:
            Lumora::displayRewardedAd(askForTheNext);
            break;
          case 2: {
            auto future = Lumora::displayRewardedAd();
            const std::lock_guard lock(futuresMutex);
            futures.push_back(std::move(future));
            break;
          }
          case 3:
            Lumora::setupfbAdProcessingOptions({true, true, false, true});
            Lumora::showMediationDebugger();
            break;
          // The stand-in's controls, and the main queue running the reloads.
          case 4:
            platform.ads->failNextAdLoads(1 + i % 3);
            break;
          case 5:
            if (i % 3 == 0) platform.ads->failNextAdDisplay();
            else platform.ads->closeNextAdWithoutReward();
            break;
          case 6:
            platform.mainQueue->advance(64s);
            break;
          default:
            // Thread 0 re-initializes on every third pass here.
            if (t == 0 && (i / 8) % 3 == 0) {
              Lumora::initialize(configuration);
              platform.backgroundPool->runPending();
            }
        }
        // Lets the client's thread keep up, so that ads load, show and reward
        // while requests still come.
        std::this_thread::sleep_for(kPace);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Terminate while the client still has answers to deliver.
  {
    const std::unique_lock lock(gate);
    terminated = true;
    Lumora::terminate();
  }
  platform.ads->drain();
  platform.mainQueue->advance(64s);
  platform.ads->drain();
  // Every rewarded request has ended, once.
  for (auto& future : futures) {
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    (void)future.get();
  }
}

}  // namespace
}  // namespace lumora
