// What the host's ending of a facade does to its ads and purchases clients,
// over clients driven by hand as a host's own may behave: they keep their
// completions, answer late, on a worker of their own or never, throw, and
// end the facade from inside a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AdsTestSupport.h"
#include "lumora/Lumora.h"
#include "monetisation/ClientObjects.h"
#include "monetisation/PurchasesAccess.h"
#include "monetisation/RevenueCatWrapper.h"
#include "platform/TaskThreads.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::HandAdsClient;
namespace client = platform::purchases;

template <class T>
bool ready(const std::future<T>& f) {
  return f.wait_for(0s) == std::future_status::ready;
}

std::string keysWithAdsAndPurchases() {
  return R"({"app_code": "demo", "adjust": "a", "amplitude": "b", "applovin": )" +
         std::string(test::kApplovin) +
         R"(, "revenue_cat": {"sdk_id": "rc", "observer_mode": false}})";
}

std::shared_ptr<Package> monthly() {
  return detail::PurchasesAccess::package(
      test::clientPackage("monthly", 5, client::SubscriptionPeriod{1, test::kMonth}));
}

client::PurchaseResult bought() {
  return {std::nullopt, client::CustomerInfo{}, false};
}

// A purchases client that keeps every completion and answers a purchase only
// when the test says so.
class KeepingPurchases final : public client::PurchasesClient {
 public:
  void setLogLevel(std::int64_t /*rawValue*/) override {}
  void configure(const client::Configuration& /*configuration*/) override {}
  void logIn(const std::string& /*id*/, client::Completion<client::LogInResult> c) override {
    keep(std::move(c));
  }
  void getOfferings(client::Completion<client::Offerings> c) override { keep(std::move(c)); }
  void purchase(const std::shared_ptr<const client::Package>& /*package*/,
                client::Completion<client::PurchaseResult> c) override {
    const std::lock_guard lock(mutex_);
    purchases_.push_back(std::move(c));
  }
  void restorePurchases(client::Completion<client::CustomerInfo> c) override { keep(std::move(c)); }
  void getCustomerInfo(client::Completion<client::CustomerInfo> c) override { keep(std::move(c)); }
  void setAttributes(const std::map<std::string, std::string>& /*attributes*/) override {}
  void setAdjustID(const std::string& /*id*/) override {}

  // Answers the earliest kept purchase with a success; the client keeps its
  // completion.
  void answerPurchase() {
    client::Completion<client::PurchaseResult>* kept = nullptr;
    {
      const std::lock_guard lock(mutex_);
      kept = &purchases_.front();
    }
    (*kept)(bought());
  }

 private:
  template <class Completion>
  void keep(Completion c) {
    const std::lock_guard lock(mutex_);
    kept_.emplace_back([c = std::move(c)] {});
  }
  std::mutex mutex_;
  std::deque<client::Completion<client::PurchaseResult>> purchases_;
  std::vector<std::function<void()>> kept_;
};

struct FacadeEndTest : ::testing::Test {
  test::FakePlatform platform;
  std::shared_ptr<HandAdsClient> ads = std::make_shared<HandAdsClient>();
  std::shared_ptr<KeepingPurchases> purchases = std::make_shared<KeepingPurchases>();

  FacadeEndTest() { platform.bundle->add("LumoraKeys.json", keysWithAdsAndPurchases()); }
  // Installs the clients, initializes and runs the ads start-up task.
  void start() {
    platform::Platform::setAdsClient(ads);
    platform::Platform::setPurchasesClient(purchases);
    Lumora::initialize(
        Configuration(Configuration::Environment::sandbox, "LumoraKeys", LogLevel::info));
    platform.backgroundPool->runPending();
  }
  void startAds() {
    start();
    ads->answerInitialization(3, /*keep=*/true);
  }
  long long events(std::string_view name) const {
    const auto all = platform.analytics->events();
    return std::count_if(all.begin(), all.end(), [&](const auto& e) { return e.eventType == name; });
  }
  void TearDown() override {
    Lumora::terminate();
    platform::drainOffThread();
  }
};

TEST_F(FacadeEndTest, TerminateEndsTheAdsWhateverStillHoldsTheFacade) {
  struct Case {
    const char* name;
    bool purchase;  // else a log-in queued on the background pool holds the facade
  };
  for (const Case c : {Case{"a purchase whose completion the client keeps", true},
                       Case{"a log-in queued on the background pool", false}}) {
    SCOPED_TRACE(c.name);
    ads = std::make_shared<HandAdsClient>();
    purchases = std::make_shared<KeepingPurchases>();
    startAds();
    std::future<std::optional<PurchaseResultData>> purchase;
    if (c.purchase) {
      purchase = Lumora::purchase(*monthly(), "paywall");
      platform.backgroundPool->runPending();
    } else {
      Lumora::setRevenueCatUserId("user");
    }
    Lumora::displayInterstitialAd();
    auto reward = Lumora::displayRewardedAd();
    const auto interstitial = ads->interstitial();
    const auto rewarded = ads->rewarded();
    interstitial->delegate()->didFailToLoadAd("inter", {});  // a reload waits
    auto late = rewarded->delegate();
    Lumora::terminate();

    ASSERT_TRUE(ready(reward));
    EXPECT_FALSE(reward.get());
    late->didLoad(rewarded);
    late->didRewardUser(rewarded, {});
    late->didFailToLoadAd("reward", {});
    late.reset();
    platform.mainQueue->advance(64s);
    EXPECT_EQ(interstitial->loads + rewarded->loads, 2);
    EXPECT_EQ(interstitial->shows + rewarded->shows, 0);
    EXPECT_FALSE(interstitial->delegate());
    EXPECT_FALSE(rewarded->delegate());

    if (c.purchase) {
      // A late purchase answer still does the purchase's own work.
      purchases->answerPurchase();
      ASSERT_TRUE(ready(purchase));
      EXPECT_TRUE(purchase.get());
      EXPECT_EQ(events("payment_finish"), 1);
      EXPECT_EQ(platform.defaults->object("LM_is_user_premium"), platform::DefaultsValue(true));
    }
    platform.backgroundPool->dropPending();
  }
}

TEST_F(FacadeEndTest, ClientsThatNeverAnswerAreReleasedOnceTheHostEndsTheFacade) {
  std::vector<std::weak_ptr<void>> clients;
  for (int round = 0; round < 200; ++round) {
    ads = std::make_shared<HandAdsClient>();
    purchases = std::make_shared<KeepingPurchases>();
    start();  // the ads client keeps its initialization's completion
    static_cast<void>(Lumora::purchase(*monthly(), "paywall"));
    platform.backgroundPool->runPending();  // the purchases client keeps the purchase's
    Lumora::terminate();
    platform::Platform::setAdsClient(nullptr);
    platform::Platform::setPurchasesClient(nullptr);
    clients.push_back(std::exchange(ads, nullptr));
    clients.push_back(std::exchange(purchases, nullptr));
  }
  platform::drainOffThread();
  EXPECT_EQ(std::count_if(clients.begin(), clients.end(), [](auto& c) { return !c.expired(); }),
            0);
}

// A purchases client answering on a worker thread of its own, which its
// destructor joins (or, on that very thread, lets go and reports).
class WorkerPurchases final : public client::PurchasesClient {
 public:
  struct Probe {
    std::atomic<bool> destroyedOnItsWorker{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;  // the worker answers once open, or when stopping
  };

  explicit WorkerPurchases(std::shared_ptr<Probe> probe)
      : probe_(std::move(probe)), worker_([this] { work(); }) {}
  ~WorkerPurchases() override {
    {
      const std::lock_guard lock(probe_->mutex);
      stopping_ = true;
    }
    probe_->changed.notify_all();
    if (std::this_thread::get_id() == worker_.get_id()) {
      probe_->destroyedOnItsWorker = true;
      worker_.detach();
    } else {
      worker_.join();
    }
  }

  void setLogLevel(std::int64_t /*rawValue*/) override {}
  void configure(const client::Configuration& /*configuration*/) override {}
  void logIn(const std::string& /*id*/, client::Completion<client::LogInResult> /*c*/) override {}
  void getOfferings(client::Completion<client::Offerings> /*c*/) override {}
  void purchase(const std::shared_ptr<const client::Package>& /*package*/,
                client::Completion<client::PurchaseResult> c) override {
    {
      const std::lock_guard lock(probe_->mutex);
      answers_.push_back([c = std::move(c)] { c(bought()); });
    }
    probe_->changed.notify_all();
  }
  void restorePurchases(client::Completion<client::CustomerInfo> /*c*/) override {}
  void getCustomerInfo(client::Completion<client::CustomerInfo> /*c*/) override {}
  void setAttributes(const std::map<std::string, std::string>& /*attributes*/) override {}
  void setAdjustID(const std::string& /*id*/) override {}

 private:
  // Delivers the answers once open; those still queued when stopping first.
  void work() {
    std::unique_lock lock(probe_->mutex);
    for (;;) {
      probe_->changed.wait(lock, [&] { return stopping_ || (probe_->open && !answers_.empty()); });
      if (answers_.empty()) return;
      auto answer = std::move(answers_.front());
      answers_.pop_front();
      lock.unlock();
      answer();
      answer = nullptr;
      lock.lock();
    }
  }

  const std::shared_ptr<Probe> probe_;
  bool stopping_ = false;
  std::deque<std::function<void()>> answers_;
  std::thread worker_;  // last: started once the rest is built
};

TEST_F(FacadeEndTest, AClientIsNeverDestroyedOnItsOwnWorker) {
  const auto probe = std::make_shared<WorkerPurchases::Probe>();
  auto worker = std::make_shared<WorkerPurchases>(probe);
  const std::weak_ptr<WorkerPurchases> watched = worker;
  platform::Platform::setPurchasesClient(worker);
  platform::Platform::setAdsClient(ads);
  Lumora::initialize(
      Configuration(Configuration::Environment::sandbox, "LumoraKeys", LogLevel::info));
  auto purchase = Lumora::purchase(*monthly(), "paywall");
  platform.backgroundPool->runPending();  // the purchase waits on the worker

  // The host ends the facade with the purchase in flight and drops its
  // references; then the worker answers.
  Lumora::terminate();
  platform::Platform::setPurchasesClient(nullptr);
  worker.reset();
  {
    const std::lock_guard lock(probe->mutex);
    probe->open = true;
  }
  probe->changed.notify_all();

  ASSERT_EQ(purchase.wait_for(10s), std::future_status::ready);
  for (int i = 0; i < 1000 && !watched.expired(); ++i) std::this_thread::sleep_for(10ms);
  platform::drainOffThread();
  EXPECT_TRUE(watched.expired());
  EXPECT_FALSE(probe->destroyedOnItsWorker);
  EXPECT_TRUE(purchase.get());
}

// An executor over the fake's stepped one whose next calls throw.
class ThrowingExecutor final : public platform::Executor {
 public:
  explicit ThrowingExecutor(std::shared_ptr<test::SteppedExecutor> inner)
      : inner_(std::move(inner)) {}
  void post(Task task) override {
    check();
    inner_->post(std::move(task));
  }
  void postAfter(std::chrono::milliseconds delay, Task task) override {
    check();
    inner_->postAfter(delay, std::move(task));
  }
  std::atomic<int> throwing{0};  // how many calls still throw

 private:
  void check() {
    if (throwing > 0) {
      --throwing;
      throw std::runtime_error("down");
    }
  }
  std::shared_ptr<test::SteppedExecutor> inner_;
};

TEST_F(FacadeEndTest, AThrowingMainQueueEndsTheRequestAndTheNextFailureReloads) {
  const auto queue = std::make_shared<ThrowingExecutor>(platform.mainQueue);
  platform::Platform::setMainQueue(queue);
  const test::LogCapture log(LogLevel::error);
  startAds();
  auto first = Lumora::displayRewardedAd();
  const auto ad = ads->rewarded();
  const auto delegate = ad->delegate();
  queue->throwing = 1;
  EXPECT_NO_THROW(delegate->didFailToLoadAd("reward", {}));
  ASSERT_TRUE(ready(first));
  EXPECT_FALSE(first.get());
  const auto messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "The main queue threw from postAfter: down"),
            1);

  // With the queue working again, the next failed load is reloaded.
  auto second = Lumora::displayRewardedAd();
  delegate->didFailToLoadAd("reward", {});
  const int loads = ad->loads;
  platform.mainQueue->advance(64s);
  EXPECT_EQ(ad->loads, loads + 1);
  EXPECT_FALSE(ready(second));
}

TEST_F(FacadeEndTest, AThrowingBackgroundPoolEndsTheRequestAsUnanswered) {
  const auto pool = std::make_shared<ThrowingExecutor>(platform.backgroundPool);
  pool->throwing = 1000;
  platform::Platform::setBackgroundPool(pool);
  const test::LogCapture log(LogLevel::error);
  start();
  std::future<std::optional<PurchaseResultData>> purchase;
  EXPECT_NO_THROW(purchase = Lumora::purchase(*monthly(), "paywall"));
  ASSERT_TRUE(ready(purchase));
  try {
    purchase.get();
    ADD_FAILURE() << "no error";
  } catch (const PurchasesError& e) {
    EXPECT_EQ(e.code(), kNoAnswerCode);
  }
  EXPECT_TRUE(log.contains("The background pool threw from post: down"));
}

TEST_F(FacadeEndTest, AWrapperClosedInsideItsOwnStepCallsNoHostCodeAfter) {
  using Ad = HandAdsClient::HandAd;
  struct Case {
    const char* step;
    // Sets the first ad's hook that ends the facade, then runs the step.
    std::function<void(FacadeEndTest&, Ad& first, Ad& second)> run;
    int secondLoads;  // what the second ad counts after the step
    int secondShows;
  };
  const auto terminate = [] { Lumora::terminate(); };
  const std::vector<Case> cases = {
      {"a reload",
       [&](FacadeEndTest& f, Ad& first, Ad&) {
         first.delegate()->didFailToLoadAd("inter", {});
         first.onLoad = terminate;
         f.platform.mainQueue->advance(64s);
       },
       1, 0},
      {"a load's success",
       [&](FacadeEndTest&, Ad& first, Ad&) {
         first.onShow = terminate;
         first.delegate()->didLoad(nullptr);
       },
       1, 0},
      {"an ad going away",
       [&](FacadeEndTest&, Ad& first, Ad&) {
         first.onLoad = terminate;
         first.delegate()->didHide(nullptr);
       },
       1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    ads = std::make_shared<HandAdsClient>();
    startAds();
    Lumora::displayInterstitialAd();
    Lumora::displayRewardedAd(nullptr);
    const auto first = ads->interstitial();
    const auto second = ads->rewarded();
    c.run(*this, *first, *second);
    EXPECT_FALSE(Lumora::isInitialized());
    EXPECT_EQ(second->loads, c.secondLoads);
    EXPECT_EQ(second->shows, c.secondShows);
  }
}

TEST_F(FacadeEndTest, ANullRewardedAdEndsTheRequestAsFailedLoadsDo) {
  ads->noRewardedAd = true;
  const test::LogCapture log(LogLevel::error);
  startAds();
  auto reward = Lumora::displayRewardedAd();
  ASSERT_TRUE(ready(reward));
  EXPECT_FALSE(reward.get());
  EXPECT_TRUE(log.contains("Failed to load ad with unitId: reward"));
}

}  // namespace
}  // namespace lumora
