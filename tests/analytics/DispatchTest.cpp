// The analytics start-up, the dispatcher and tracking authorization, through
// the public facade on a small rule-file bundle.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <latch>
#include <thread>

#include "core/Facade.h"
#include "lumora/Lumora.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using platform::DefaultsValue;
using platform::TrackingAuthorizationStatus;

constexpr std::string_view kKeys = R"({"app_code": "t", "adjust": "token", "amplitude": "key",
  "conversion_value": {"bottom_tier": {}, "top_tier": {}, "us_tier": {"pro.yearly": 30}}})";

// Each test runs on a store that keeps no change count and on one that does,
// with which the dispatcher keeps what it read and the checks it ran.
class DispatchTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      platform.defaults = std::make_shared<test::MemoryUserDefaults>(true);
      platform::Platform::setStandardUserDefaults(platform.defaults);
    }
    platform.bundle->add("LumoraKeys.json", std::string(kKeys));
    platform.bundle->add("t-ios_events_included.json",
                         R"({"a": true, "b": true, "c": true, "s1": true, "s2": true,
                             "s3": true, "s4": true, "s5": true})");
    platform.bundle->add("t-ios_cv_sequences_us_sess_1.json",
                         R"([{"a": {"cv": 3}, "a|b": {"cv": 5}, "c": {"cv": 1},
                              "s1": {"cv": 10}, "s2": {"cv": 11}, "s3": {"cv": 12},
                              "s4": {"cv": 13}, "s5": {"cv": 14}}])");
  }
  void TearDown() override { Lumora::terminate(); }

  static void initialize() {
    Lumora::initialize(Configuration(Configuration::Environment::sandbox, "LumoraKeys",
                                     LogLevel::info));
  }
  std::vector<std::string> trackedNames() const {
    std::vector<std::string> names;
    for (const auto& e : platform.analytics->events()) names.push_back(e.eventType);
    return names;
  }
  std::vector<std::int64_t> postbackValues() const {
    platform.attribution->drain();
    std::vector<std::int64_t> values;
    for (const auto& p : platform.attribution->postbacks()) values.push_back(p.value);
    return values;
  }
  std::optional<DefaultsValue> stored(std::string_view key) const {
    return platform.defaults->object(key);
  }
  // Updates from threads sending at once: some were sent, each higher than
  // the one before (stored order), and the last sent is the stored one.
  void expectUpdatesRiseToTheStoredValue() const {
    const auto values = postbackValues();
    ASSERT_FALSE(values.empty());
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LT(values[i - 1], values[i]);
    EXPECT_EQ(stored("LM_conversion_value"), DefaultsValue(values.back()));
  }

  test::FakePlatform platform;
};

TEST_P(DispatchTest, FirstAndSecondStartUp) {
  initialize();
  EXPECT_EQ(trackedNames(), std::vector<std::string>{"first_app_open"});
  EXPECT_FALSE(platform.analytics->events()[0].eventProperties->size());
  EXPECT_EQ(platform.analytics->userProperties().at("premium"), "no");
  const auto userId = stored("LM_amplitude_user_id");
  ASSERT_TRUE(userId);
  EXPECT_EQ(platform.analytics->userId(), std::get<std::string>(*userId));
  EXPECT_EQ(stored("LM_is_first_app_opening"), DefaultsValue(false));
  EXPECT_EQ(stored("LM_is_user_premium"), DefaultsValue(false));

  platform.analytics->clear();
  initialize();
  EXPECT_EQ(trackedNames(), std::vector<std::string>{"app_open"});
  EXPECT_TRUE(platform.analytics->userProperties().empty());
  EXPECT_EQ(stored("LM_amplitude_user_id"), userId);
  EXPECT_EQ(platform.analytics->userId(), std::get<std::string>(*userId));
}

TEST_P(DispatchTest, UnderTheTestVariableNoAppOpenIsSent) {
  platform.setEnvironment({{"XCTestConfigurationFilePath", ""}});
  initialize();
  EXPECT_TRUE(stored("LM_amplitude_user_id"));
  EXPECT_FALSE(stored("LM_is_first_app_opening"));
  EXPECT_TRUE(platform.analytics->events().empty());
}

TEST_P(DispatchTest, ValuesOfAnotherTypeStoredBySomeoneElse) {
  platform.defaults->set("LM_is_first_app_opening", DefaultsValue(std::string("yes")));
  platform.defaults->set("LM_amplitude_user_id", DefaultsValue(std::int64_t{42}));
  initialize();
  EXPECT_EQ(trackedNames(), std::vector<std::string>{"app_open"});  // a returning user
  EXPECT_EQ(platform.analytics->userId(), std::nullopt);
  EXPECT_EQ(stored("LM_amplitude_user_id"), DefaultsValue(std::int64_t{42}));
}

TEST_P(DispatchTest, TheSequencePathOnlyRaisesTheValue) {
  initialize();
  Lumora::sendEvent(Event("first_app_open", std::nullopt));  // first-launch rule: 0
  Lumora::sendEvent(Event("a", std::nullopt));               // 3
  Lumora::sendEvent(Event("zzz", std::nullopt));             // unlisted: tracked only
  Lumora::sendEvent(Event("b", std::nullopt));               // "a|b": 5
  Lumora::sendEvent(Event("c", std::nullopt));               // 1 < 5: nothing
  EXPECT_EQ(postbackValues(), (std::vector<std::int64_t>{0, 3, 5}));
  EXPECT_EQ(stored("LM_conversion_value"), DefaultsValue(std::int64_t{5}));
  const auto names = trackedNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "update_conversion_value"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "zzz"), 1);
  EXPECT_EQ(platform.attribution->postbacks().back().coarseValue, "low");
}

TEST_P(DispatchTest, CoarseValueFollowsTheStoredSubscription) {
  const std::pair<std::string, std::string> rows[] = {
      {"monthlySubscription", "medium"}, {"yearlySubscription", "high"}, {"other", "low"}};
  for (const auto& [subscription, coarse] : rows) {
    test::FakePlatform fresh;
    fresh.bundle->add("LumoraKeys.json", std::string(kKeys));
    fresh.defaults->set("LM_user_subscription", DefaultsValue(subscription));
    initialize();
    Lumora::sendEvent(Event("first_app_open", std::nullopt));
    fresh.attribution->drain();
    ASSERT_EQ(fresh.attribution->postbacks().size(), 1u);
    EXPECT_EQ(fresh.attribution->postbacks()[0].coarseValue, coarse) << subscription;
  }
}

TEST_P(DispatchTest, PremiumUsersAndOldInstallationsOnlyTrack) {
  initialize();
  platform.defaults->set("LM_is_user_premium", DefaultsValue(true));
  Lumora::sendEvent(Event("a", std::nullopt));
  EXPECT_TRUE(postbackValues().empty());
  EXPECT_EQ(detail::FacadeAccess::members(*Lumora::shared()).cvManager->eventsQueue.description(), "");

  platform.defaults->set("LM_is_user_premium", DefaultsValue(false));
  platform.clock->advance(std::chrono::hours(24 * 5));
  Lumora::sendEvent(Event("first_app_open", std::nullopt));
  EXPECT_TRUE(postbackValues().empty());
  const auto names = trackedNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "first_app_open"), 2);  // start-up + host
}

TEST_P(DispatchTest, BasicEventsAndUserOperations) {
  initialize();
  platform.analytics->clear();
  Lumora::sendEvent(BasicEvent::acContentClick("Tips"));
  const auto event = platform.analytics->events().at(0);
  EXPECT_EQ(event.eventType, "ac_content_click");
  EXPECT_EQ(*event.eventProperties->at("name").as<std::string>(), "Tips");
  EXPECT_EQ(*event.eventProperties->at("type").as<std::string>(), "todo");

  Lumora::setUserProperty("plan", "gold");
  EXPECT_EQ(platform.analytics->userProperties().at("plan"), "gold");
  Lumora::setAmplitudeUserId("host-user");
  EXPECT_EQ(platform.analytics->userId(), "host-user");
  EXPECT_EQ(stored("LM_amplitude_user_id"), DefaultsValue(std::string("host-user")));
}

TEST_P(DispatchTest, SetAmplitudeUserIdWithoutClientsIsKeptForTheNextStartUp) {
  platform.setEnvironment({{"XCTestConfigurationFilePath", ""}});
  initialize();
  Lumora::setAmplitudeUserId("kept");
  Lumora::setUserProperty("ignored", "x");
  platform.setEnvironment({});
  initialize();
  EXPECT_EQ(platform.analytics->userId(), "kept");
  EXPECT_FALSE(platform.analytics->userProperties().contains("ignored"));
}

TEST_P(DispatchTest, TrackingAuthorizationDispatchesTheSystemsAnswerFirst) {
  initialize();
  const std::pair<TrackingAuthorizationStatus, std::string> rows[] = {
      {TrackingAuthorizationStatus::authorized, "na_att_activate"},
      {TrackingAuthorizationStatus::denied, "na_att_deactivate"},
      {TrackingAuthorizationStatus::restricted, "na_att_deactivate"},
  };
  for (const auto& [status, name] : rows) {
    platform.device->setTrackingAuthorizationStatus(status);
    platform.analytics->clear();
    std::promise<std::vector<std::string>> seen;
    Lumora::promptTrackingAuthorization([&, status = status](TrackingAuthorizationStatus s) {
      EXPECT_EQ(s, status);
      seen.set_value(trackedNames());  // what had been sent when the host learned the status
    });
    const auto names = seen.get_future().get();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], name);
    EXPECT_EQ(*platform.analytics->events()[0].eventProperties->at("name").as<std::string>(),
              "att_prompt");
    EXPECT_EQ(Lumora::promptTrackingAuthorization().get(), status);
  }
}

TEST_P(DispatchTest, WithoutTheAttributionClientThePromptSendsNothing) {
  platform.setEnvironment({{"XCTestConfigurationFilePath", ""}});
  platform.device->setTrackingAuthorizationStatus(TrackingAuthorizationStatus::denied);
  initialize();
  bool called = false;
  Lumora::promptTrackingAuthorization([&](auto) { called = true; });
  EXPECT_EQ(Lumora::promptTrackingAuthorization().get(), TrackingAuthorizationStatus::denied);
  platform.attribution->drain();
  EXPECT_FALSE(called);
  EXPECT_TRUE(platform.analytics->events().empty());
}

// Whatever the client does with its completion, the prompt completes at most
// once (the future exactly once) and never throws on the client's thread: a
// second answer is ignored, and a dropped completion leaves the future the
// device's status at the moment it was dropped, without an event.
TEST_P(DispatchTest, TheTrackingPromptCompletesOnceWhateverTheClientDoes) {
  using Completion = test::HookedAttributionClient::Completion;
  struct Row {
    const char* name;
    std::function<void(Completion, std::vector<Completion>& kept)> request;
    TrackingAuthorizationStatus expected;
    int answers;  // calls of the host's completion, and events sent, per prompt
  };
  const Row rows[] = {
      {"answers twice",
       [](Completion c, auto&) {
         c(TrackingAuthorizationStatus::denied);
         c(TrackingAuthorizationStatus::authorized);
       },
       TrackingAuthorizationStatus::denied, 1},
      {"drops the completion", [](Completion, auto&) {}, TrackingAuthorizationStatus::denied, 0},
      {"drops the completion later",
       [](Completion c, auto& kept) { kept.push_back(std::move(c)); },
       TrackingAuthorizationStatus::authorized, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto hooked = std::make_shared<test::HookedAttributionClient>(platform.attribution);
    std::vector<Completion> kept;
    hooked->trackingRequest = [&](Completion c) { row.request(std::move(c), kept); };
    platform::Platform::setAttributionClient(hooked);
    initialize();
    platform.device->setTrackingAuthorizationStatus(TrackingAuthorizationStatus::denied);
    platform.analytics->clear();

    int called = 0;
    Lumora::promptTrackingAuthorization([&](auto) { ++called; });
    auto future = Lumora::promptTrackingAuthorization();
    platform.device->setTrackingAuthorizationStatus(TrackingAuthorizationStatus::authorized);
    kept.clear();

    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(future.get(), row.expected);
    EXPECT_EQ(called, row.answers);
    const auto names = trackedNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "na_att_deactivate"), 2 * row.answers);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(2 * row.answers));
    platform::Platform::setAttributionClient(platform.attribution);
  }
}

// The clients are called outside the dispatcher's serialisation: a client
// that calls back into the library from inside a call does not deadlock, and
// the updates it causes are sent after the one being sent, in the order stored.
TEST_P(DispatchTest, AClientMayCallBackIntoTheLibraryFromInsideACall) {
  initialize();
  platform.attribution->setTracer([](const std::string& line) {
    if (line.starts_with("[Attribution] updatePostbackConversionValue 3 ")) {
      Lumora::sendEvent(Event("b", std::nullopt));  // "a|b": 5
      Lumora::setUserProperty("seen", "3");
    }
  });
  platform.analytics->setTracer([](const std::string& line) {
    if (line.starts_with("[Analytics] track update_conversion_value {\"number\": 5}")) {
      Lumora::sendEvent(Event("s1", std::nullopt));  // 10
      Lumora::setAmplitudeUserId("called-back");
    }
  });
  Lumora::sendEvent(Event("first_app_open", std::nullopt));  // 0
  Lumora::sendEvent(Event("a", std::nullopt));               // 3, then the calls back
  EXPECT_EQ(postbackValues(), (std::vector<std::int64_t>{0, 3, 5, 10}));
  EXPECT_EQ(stored("LM_conversion_value"), DefaultsValue(std::int64_t{10}));
  EXPECT_EQ(platform.analytics->userProperties().at("seen"), "3");
  EXPECT_EQ(platform.analytics->userId(), "called-back");
  std::vector<std::int64_t> reported;
  for (const auto& e : platform.analytics->events()) {
    if (e.eventType == "update_conversion_value") {
      reported.push_back(*e.eventProperties->at("number").as<std::int64_t>());
    }
  }
  EXPECT_EQ(reported, (std::vector<std::int64_t>{0, 3, 5, 10}));
  platform.attribution->setTracer(nullptr);
  platform.analytics->setTracer(nullptr);
}

// Many senders, a concurrent re-initialize: the stored value only rises and
// every value sent is the value stored when it was sent.
TEST_P(DispatchTest, ConcurrentDispatchesNeverInterleave) {
  initialize();
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 6; ++t) {
    senders.emplace_back([t] {
      const char* tokens[] = {"s1", "s2", "s3", "s4", "s5", "a", "b", "c", "zzz"};
      for (int i = 0; i < 600; ++i) {
        Lumora::sendEvent(Event(tokens[(i * 7 + t) % 9], std::nullopt));
      }
    });
  }
  std::thread reinitializer([&] {
    for (int i = 0; i < 5 && !stop; ++i) initialize();
  });
  for (auto& s : senders) s.join();
  stop = true;
  reinitializer.join();

  expectUpdatesRiseToTheStoredValue();
}

// Many threads alive and sending at once: their events run in one order.
TEST_P(DispatchTest, MoreSendersThanPostingPlaces) {
  initialize();
  constexpr int kThreads = 80;
  constexpr int kEvents = 40;
  std::latch started(kThreads);
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([t, &started] {
      const char* tokens[] = {"s1", "s2", "s3", "s4", "s5", "a", "b", "c"};
      Lumora::sendEvent(Event(tokens[t % 8], std::nullopt));
      started.arrive_and_wait();  // every thread alive, and holding its place, at once
      for (int i = 1; i < kEvents; ++i) Lumora::sendEvent(Event(tokens[(i + t) % 8], std::nullopt));
    });
  }
  for (auto& s : senders) s.join();

  expectUpdatesRiseToTheStoredValue();
  const auto names = trackedNames();
  const auto sent = std::count_if(names.begin(), names.end(), [](const std::string& name) {
    return name.size() <= 2;  // the tokens above, not the start-up's or the updates' events
  });
  EXPECT_EQ(sent, kThreads * kEvents);
}

// The window follows the stored installation date, also one stored while the
// process runs.
TEST_P(DispatchTest, TheWindowFollowsTheStoredInstallationDate) {
  initialize();
  Lumora::sendEvent(Event("c", std::nullopt));  // 1
  platform.defaults->set("LM_app_installation_date",
                         DefaultsValue(platform.clock->now() - std::chrono::hours(24 * 6)));
  Lumora::sendEvent(Event("s1", std::nullopt));  // past the window: nothing
  platform.defaults->set("LM_app_installation_date", DefaultsValue(platform.clock->now()));
  Lumora::sendEvent(Event("s2", std::nullopt));  // 11
  EXPECT_EQ(postbackValues(), (std::vector<std::int64_t>{1, 11}));
}

// Each sendEvent sends its own update and no other thread's, however slow
// the attribution client: on the first launch every "first_app_open" earns 0,
// so every event of every thread is an update.
TEST_P(DispatchTest, EachSenderSendsItsOwnUpdates) {
  initialize();
  std::mutex mutex;
  std::map<std::thread::id, int> sentOn;
  platform.attribution->setTracer([&](const std::string& line) {
    if (!line.starts_with("[Attribution] updatePostbackConversionValue ")) return;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    const std::lock_guard lock(mutex);
    ++sentOn[std::this_thread::get_id()];
  });
  constexpr int kThreads = 4;
  constexpr int kEvents = 100;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([] {
      for (int i = 0; i < kEvents; ++i) Lumora::sendEvent(Event("first_app_open", std::nullopt));
    });
  }
  std::map<std::thread::id, int> expected;
  for (const auto& sender : senders) expected[sender.get_id()] = kEvents;
  for (auto& sender : senders) sender.join();
  platform.attribution->setTracer(nullptr);
  EXPECT_EQ(sentOn, expected);
  EXPECT_EQ(postbackValues(), std::vector<std::int64_t>(kThreads * kEvents, 0));
}

// A host's per-thread object that reports its end from its destructor, made
// before the thread's first event, so destroyed after everything the thread
// made later: events sent at thread exit, from threads by the thousand, a
// few alive at a time, run like any other.
struct SessionReport {
  bool open = false;
  ~SessionReport() {
    if (!open) return;
    for (const char* token : {"s3", "s4", "s5", "zzz"}) Lumora::sendEvent(Event(token, std::nullopt));
  }
};
thread_local SessionReport sessionReport;

TEST_P(DispatchTest, EventsSentFromAThreadLocalDestructorAtThreadExit) {
  initialize();
  constexpr int kRounds = 250;
  constexpr int kThreads = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        sessionReport.open = true;
        const char* tokens[] = {"s1", "s2", "a", "b"};
        for (int i = 0; i < 4; ++i) Lumora::sendEvent(Event(tokens[(i + t) % 4], std::nullopt));
      });
    }
    for (auto& thread : threads) thread.join();
  }
  expectUpdatesRiseToTheStoredValue();
  const auto names = trackedNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "zzz"), kRounds * kThreads);
  EXPECT_EQ(std::count(names.begin(), names.end(), "s5"), kRounds * kThreads);
}

INSTANTIATE_TEST_SUITE_P(Stores, DispatchTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Counted" : "Uncounted"; });

}  // namespace
}  // namespace lumora
