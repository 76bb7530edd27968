// On the SQLite user defaults, the dispatcher keeps the stored values it read
// while the store is unchanged. A value stored between two events, by another
// `Storage` over the same file, straight into the user defaults or by another
// facade, must decide the next event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "analytics/Dispatch.h"
#include "core/Facade.h"
#include "lumora/Lumora.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"
#include "support/DiskBundle.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using platform::DefaultsValue;

constexpr std::string_view kKeys = R"({"app_code": "t", "adjust": "token", "amplitude": "key"})";

class SharedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.bundle->add("LumoraKeys.json", std::string(kKeys));
    platform.bundle->add("t-ios_events_included.json", R"({"a": true, "b": true, "c": true})");
    platform.bundle->add("t-ios_cv_sequences_us_sess_1.json",
                         R"([{"a": {"cv": 3}, "a|b": {"cv": 5}, "c": {"cv": 1}}])");
    platform.bundle->add("t-ios_cv_sequences_us_D0.json",
                         R"([{"a": {"cv": 3}, "a|b": {"cv": 5}, "c": {"cv": 1}}])");
    platform::Platform::setStandardUserDefaults(defaults);
  }
  void TearDown() override { Lumora::terminate(); }

  static void initialize() {
    Lumora::initialize(Configuration(Configuration::Environment::sandbox, "LumoraKeys",
                                     LogLevel::error));
  }
  std::vector<std::int64_t> postbackValues() const {
    platform.attribution->drain();
    std::vector<std::int64_t> values;
    for (const auto& p : platform.attribution->postbacks()) values.push_back(p.value);
    return values;
  }
  std::filesystem::path file() const { return directory.path() / "defaults.sqlite"; }

  test::FakePlatform platform;
  test::TempDirectory directory;
  std::shared_ptr<platform::SqliteUserDefaults> defaults =
      platform::SqliteUserDefaults::open(file());
};

// A host's decorator around the SQLite store, forwarding every call (the
// change count included); the decorators below change one call each.
class Forwarding : public platform::UserDefaults {
 public:
  explicit Forwarding(std::shared_ptr<platform::UserDefaults> inner) : inner_(std::move(inner)) {}
  std::optional<DefaultsValue> object(std::string_view key) override { return inner_->object(key); }
  void set(std::string_view key, const std::optional<DefaultsValue>& value) override {
    inner_->set(key, value);
  }
  void removeObject(std::string_view key) override { inner_->removeObject(key); }
  std::optional<std::uint64_t> changeCount() const noexcept override {
    return inner_->changeCount();
  }

 private:
  std::shared_ptr<platform::UserDefaults> inner_;
};

TEST_F(SharedStoreTest, AValueStoredBetweenTwoEventsDecidesTheNext) {
  initialize();
  Lumora::sendEvent(Event("a", std::nullopt));
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>{3});

  // Premium, as another Storage over the same file stores it: only tracked.
  Storage::userDefaults(platform::SqliteUserDefaults::open(file()))
      .persistToStorage(StorageKeys::isUserPremium, true);
  Lumora::sendEvent(Event("b", std::nullopt));
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>{3});

  // No longer premium, straight in the user defaults: "a|b" earns 5.
  defaults->set("LM_is_user_premium", DefaultsValue(false));
  Lumora::sendEvent(Event("b", std::nullopt));
  EXPECT_EQ(postbackValues(), (std::vector<std::int64_t>{3, 5}));

  // A stored value above what "a|b" earns, then removed again.
  defaults->set("LM_conversion_value", DefaultsValue(std::int64_t{9}));
  Lumora::sendEvent(Event("a", std::nullopt));
  Lumora::sendEvent(Event("b", std::nullopt));
  EXPECT_EQ(postbackValues(), (std::vector<std::int64_t>{3, 5}));
  defaults->removeObject("LM_conversion_value");
  Lumora::sendEvent(Event("c", std::nullopt));
  EXPECT_EQ(postbackValues(), (std::vector<std::int64_t>{3, 5, 1}));
}

TEST_F(SharedStoreTest, AnotherFacadesWritesDecideTheFirstFacadesEvents) {
  initialize();
  const auto first = Lumora::shared();
  initialize();  // a second facade over the same store
  Lumora::sendEvent(Event("a", std::nullopt));
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>{3});

  // The first facade sees the value the second one stored: "a" earns no more.
  dispatch(first, Event("a", std::nullopt));
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>{3});

  // Nor anything once the second facade has stored the user as premium.
  detail::FacadeAccess::members(*Lumora::shared())
      .storage.persistToStorage(StorageKeys::isUserPremium, true);
  dispatch(first, Event("b", std::nullopt));
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>{3});
  EXPECT_EQ(detail::FacadeAccess::members(*first).cvManager->eventsQueue.description(), "a");
}

// A host's decorator around the SQLite store that forwards the change count
// keeps the reads cached: unchanged values are not asked for again. It still
// sees every write, its own included.
class CountingDecorator final : public Forwarding {
 public:
  using Forwarding::Forwarding;
  std::optional<DefaultsValue> object(std::string_view key) override {
    ++reads;
    return Forwarding::object(key);
  }

  std::atomic<int> reads{0};
};

TEST_F(SharedStoreTest, ADecoratorForwardingTheChangeCountKeepsTheCache) {
  auto decorator = std::make_shared<CountingDecorator>(defaults);
  platform::Platform::setStandardUserDefaults(decorator);
  initialize();
  Lumora::sendEvent(Event("c", std::nullopt));
  Lumora::sendEvent(Event("unlisted", std::nullopt));
  decorator->reads = 0;
  for (int i = 0; i < 20; ++i) Lumora::sendEvent(Event("unlisted", std::nullopt));
  EXPECT_EQ(decorator->reads, 0);

  decorator->set("LM_is_user_premium", DefaultsValue(true));
  Lumora::sendEvent(Event("a", std::nullopt));
  EXPECT_GT(decorator->reads, 0);
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>{1});
}

// While the store is unchanged, events are decided by the checks kept from
// the last ones that ran; they still follow the clock, and the two names that
// earn a value on the first launch though no events list holds them.
TEST_F(SharedStoreTest, KeptChecksFollowTheClockAndTheFirstLaunchNames) {
  initialize();
  Lumora::sendEvent(Event("unlisted", std::nullopt));  // the checks are kept
  platform.attribution->drain();
  const auto before = postbackValues().size();

  Lumora::sendEvent(Event("first_app_open", std::nullopt));  // earns 0 on the first launch
  auto values = postbackValues();
  ASSERT_EQ(values.size(), before + 1);
  EXPECT_EQ(values.back(), 0);

  Lumora::sendEvent(Event("unlisted", std::nullopt));
  platform.clock->advance(std::chrono::hours(24 * 6));  // past the window
  Lumora::sendEvent(Event("c", std::nullopt));
  EXPECT_EQ(postbackValues().size(), before + 1);

  platform.clock->advance(-std::chrono::hours(24 * 6));  // back within it
  Lumora::sendEvent(Event("c", std::nullopt));
  values = postbackValues();
  ASSERT_EQ(values.size(), before + 2);
  EXPECT_EQ(values.back(), 1);

  // Payment on the first launch, not listed either: the user becomes premium.
  Lumora::sendEvent(Event("payment_finish", {{"product_id", "p"}}));
  EXPECT_EQ(defaults->object("LM_is_user_premium"), DefaultsValue(true));
}

// Threads sending at once while the store changes under them: each event is
// decided on the store as it is, the values sent only rise, and the last one
// sent is the one stored.
TEST_F(SharedStoreTest, ThreadsSendingWhileTheStoreChanges) {
  initialize();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([t] {
      const char* names[] = {"a", "b", "c", "unlisted"};
      for (int i = 0; i < 400; ++i) Lumora::sendEvent(Event(names[(i + t) % 4], std::nullopt));
    });
  }
  for (int i = 0; i < 50; ++i) defaults->set("LM_is_user_premium", DefaultsValue(i % 2 == 0));
  defaults->set("LM_is_user_premium", DefaultsValue(false));
  for (auto& s : senders) s.join();
  Lumora::sendEvent(Event("b", std::nullopt));  // "a|b": 5, unless a higher value was sent

  const auto values = postbackValues();
  ASSERT_FALSE(values.empty());
  for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LE(values[i - 1], values[i]);
  EXPECT_EQ(defaults->object("LM_conversion_value"), DefaultsValue(values.back()));
}

// A store whose writes of the conversion value throw: each event's failure
// is logged once and goes no further, nothing is stored or sent, sendEvent
// returns normally on every thread, and the path goes on working once the
// store does.
class ThrowingWrites final : public Forwarding {
 public:
  using Forwarding::Forwarding;
  void set(std::string_view key, const std::optional<DefaultsValue>& value) override {
    if (throwing && key == "LM_conversion_value") throw std::runtime_error("disk full");
    Forwarding::set(key, value);
  }

  std::atomic<bool> throwing{true};
};

TEST_F(SharedStoreTest, AStoreThatThrowsIsContained) {
  auto store = std::make_shared<ThrowingWrites>(defaults);
  platform::Platform::setStandardUserDefaults(store);
  initialize();
  test::LogCapture log(LogLevel::error);
  constexpr int kEvents = 200;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([] {
      for (int i = 0; i < kEvents; ++i) Lumora::sendEvent(Event("a", std::nullopt));  // earns 3
    });
  }
  for (auto& s : senders) s.join();
  const test::LogLine line{LogLevel::error,
                           "The user defaults store threw from "
                           "persistToStorage(conversionValue): disk full",
                           "ContainedClients", "persistToStorage(conversionValue)"};
  EXPECT_EQ(log.lines(), std::vector<test::LogLine>(4 * kEvents, line));
  EXPECT_TRUE(postbackValues().empty());
  EXPECT_FALSE(defaults->object("LM_conversion_value"));

  store->throwing = false;
  Lumora::sendEvent(Event("a", std::nullopt));
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>{3});
}

// The checks kept from before the mutex stand only while the store keeps the
// change count they ran at: a user stored premium while an event waits for
// the mutex stores no value after the premium flag.
class PremiumWhileWaiting final : public Forwarding {
 public:
  using Forwarding::Forwarding;
  std::optional<std::uint64_t> changeCount() const noexcept override {
    if (std::this_thread::get_id() == waiting) ++waitingReads;
    return Forwarding::changeCount();
  }
  void set(std::string_view key, const std::optional<DefaultsValue>& value) override {
    if (key == "LM_conversion_value" && armed.exchange(false)) {
      // Inside the first sender's serialised part: the second one reads its
      // checks, still current, then waits for the mutex.
      go.set_value();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (waitingReads == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Forwarding::set(key, value);
      Forwarding::set("LM_is_user_premium", DefaultsValue(true));
      return;
    }
    Forwarding::set(key, value);
  }

  std::atomic<bool> armed{false};
  std::promise<void> go;
  std::atomic<std::thread::id> waiting;
  mutable std::atomic<int> waitingReads{0};
};

TEST_F(SharedStoreTest, NoValueIsStoredAfterThePremiumFlag) {
  auto store = std::make_shared<PremiumWhileWaiting>(defaults);
  platform::Platform::setStandardUserDefaults(store);
  initialize();
  Lumora::sendEvent(Event("unlisted", std::nullopt));  // the checks are kept
  store->armed = true;
  std::thread first([] { Lumora::sendEvent(Event("a", std::nullopt)); });  // 3
  store->go.get_future().wait();
  std::thread second([&store] {
    store->waiting = std::this_thread::get_id();
    Lumora::sendEvent(Event("b", std::nullopt));  // "a|b" would earn 5
  });
  first.join();
  second.join();
  EXPECT_EQ(defaults->object("LM_conversion_value"), DefaultsValue(std::int64_t{3}));
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>{3});
}

// A host's store that sends an event of its own when the conversion value is
// written: the write runs inside the dispatcher's serialised part, and the
// event sent from there runs at once on the same thread instead of waiting
// for that part to be free (which it never would be).
class SendingOnWrite final : public Forwarding {
 public:
  using Forwarding::Forwarding;
  void set(std::string_view key, const std::optional<DefaultsValue>& value) override {
    Forwarding::set(key, value);
    if (key == "LM_conversion_value" && !sent.exchange(true)) {
      Lumora::sendEvent(Event("b", std::nullopt));  // after "a": "a|b" earns 5
      if (thenThrow) throw std::runtime_error("disk full");
    }
  }

  std::atomic<bool> sent{false};
  bool thenThrow = false;
};

TEST_F(SharedStoreTest, AnEventSentFromInsideAWriteRunsAtOnce) {
  auto store = std::make_shared<SendingOnWrite>(defaults);
  platform::Platform::setStandardUserDefaults(store);
  initialize();
  auto sender = std::async(std::launch::async, [] { Lumora::sendEvent(Event("a", std::nullopt)); });
  ASSERT_EQ(sender.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  sender.get();
  // Stored 3, then 5 from inside that write; both sent, in that order.
  EXPECT_EQ(postbackValues(), (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(defaults->object("LM_conversion_value"), DefaultsValue(std::int64_t{5}));
  EXPECT_EQ(detail::FacadeAccess::members(*Lumora::shared()).cvManager->eventsQueue.description(),
            "a|b");
}

// The same store throwing after the event it sent: the inner event's value
// was stored, so it is sent; the outer one is not.
TEST_F(SharedStoreTest, AnUpdateStoredFromInsideAWriteThatThrowsIsSent) {
  auto store = std::make_shared<SendingOnWrite>(defaults);
  store->thenThrow = true;
  platform::Platform::setStandardUserDefaults(store);
  initialize();
  Lumora::sendEvent(Event("a", std::nullopt));  // earns 3; its write throws
  EXPECT_EQ(defaults->object("LM_conversion_value"), DefaultsValue(std::int64_t{5}));
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>{5});
}

}  // namespace
}  // namespace lumora
