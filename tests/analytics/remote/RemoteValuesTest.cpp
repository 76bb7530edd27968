// Remote values through the facade: the start-up stage, the defaults, the
// fetching read and the sticky A/B read, driven over the local stand-in.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "core/Facade.h"
#include "lumora/Lumora.h"
#include "lumora/platform/local/LocalRemoteConfig.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Future = std::future<std::optional<RemoteConfigValue>>;
namespace remote = platform::remoteconfig;

constexpr std::string_view kKeys = R"({"app_code": "demo", "adjust": "adjust-token",
    "amplitude": "amplitude-key", "firebase": {"appId": "1:1234:ios:abcd",
    "senderId": "1234", "apiKey": "secret-firebase-key", "projectId": "demo-project"}})";

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A remote-configuration client whose fetches wait until the test answers
// them; the value of a key is the key in capitals.
class HeldRemoteConfig final : public remote::RemoteConfigService,
                               public remote::RemoteConfigClient,
                               public std::enable_shared_from_this<HeldRemoteConfig> {
 public:
  void configure(const remote::AppOptions&) override {}
  void setAnalyticsCollectionEnabled(bool) override {}
  std::shared_ptr<remote::RemoteConfigClient> remoteConfig() override {
    return shared_from_this();
  }
  void ensureInitialized(ErrorCompletion completion) override { completion(std::nullopt); }
  void fetchAndActivate(FetchCompletion completion) override {
    const std::lock_guard lock(mutex_);
    held_.push_back(std::move(completion));
  }
  std::vector<std::string> remoteKeys() override { return {}; }
  Bytes configValue(const std::string& key) override {
    std::string value = key;
    for (auto& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return bytes(value);
  }
  void setDefaults(const std::optional<remote::Defaults>&) override {}

  /// Answers the oldest fetch still held, on the calling thread.
  void answerNext() {
    FetchCompletion next;
    {
      const std::lock_guard lock(mutex_);
      if (held_.empty()) return;
      next = std::move(held_.front());
      held_.pop_front();
    }
    next(remote::FetchStatus::successFetchedFromRemote, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::deque<FetchCompletion> held_;
};

// User defaults over another store that run a hook once, just after the next
// read of a key, and let a test wait for a write.
class HookedUserDefaults final : public platform::UserDefaults {
 public:
  explicit HookedUserDefaults(std::shared_ptr<platform::UserDefaults> store)
      : store_(std::move(store)) {}

  std::optional<platform::DefaultsValue> object(std::string_view key) override {
    std::function<void()> hook;
    {
      const std::lock_guard lock(mutex_);
      if (key == hookKey_) hook = std::exchange(hook_, nullptr);
    }
    auto value = store_->object(key);
    if (hook) hook();  // after the read: what the reader found may be outdated now
    return value;
  }
  void set(std::string_view key, const std::optional<platform::DefaultsValue>& value) override {
    store_->set(key, value);
    {
      const std::lock_guard lock(mutex_);
      written_.emplace(key);
    }
    wrote_.notify_all();
  }
  void removeObject(std::string_view key) override { store_->removeObject(key); }

  void onNextRead(std::string key, std::function<void()> hook) {
    const std::lock_guard lock(mutex_);
    hookKey_ = std::move(key);
    hook_ = std::move(hook);
  }
  /// Whether the key was written within the time given.
  bool waitForWrite(const std::string& key, std::chrono::milliseconds within) {
    std::unique_lock lock(mutex_);
    return wrote_.wait_for(lock, within, [&] { return written_.contains(key); });
  }

 private:
  std::shared_ptr<platform::UserDefaults> store_;
  std::mutex mutex_;
  std::condition_variable wrote_;
  std::string hookKey_;
  std::function<void()> hook_;
  std::set<std::string, std::less<>> written_;
};

class RemoteValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform.bundle->add("LumoraKeys.json", std::string(kKeys)); }
  void TearDown() override { Lumora::terminate(); }

  void initialize() {
    Lumora::initialize(Configuration(Configuration::Environment::sandbox, "LumoraKeys",
                                     LogLevel::verbose));
  }

  // Runs the read's task on the background pool, then waits for the client's answer.
  std::optional<RemoteConfigValue> await(Future future) {
    platform.backgroundPool->runPending();
    return future.get();
  }

  std::optional<std::string> text(Future future) {
    auto value = await(std::move(future));
    if (!value) return std::nullopt;
    return value->value.value_or("<no text>");
  }

  std::optional<std::string> abTestVersion() const {
    const auto properties = platform.analytics->userProperties();
    const auto it = properties.find("ab_test_version");
    if (it == properties.end()) return std::nullopt;
    return it->second;
  }

  std::optional<platform::DefaultsValue> stored(std::string_view key) const {
    const auto all = platform.defaults->snapshot();
    const auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return it->second;
  }

  // The messages the wrapper wrote, in order.
  static std::vector<std::string> wrapperLines(const test::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
      if (line.file == "FirebaseWrapper") out.push_back(line.message);
    }
    return out;
  }

  test::FakePlatform platform;
};

TEST_F(RemoteValuesTest, StartUpConfiguresTheFirebaseClients) {
  platform.bundle->add("LumoraKeys.json",
                       R"({"app_code": "demo", "adjust": "a", "amplitude": "b",
                           "firebase": {"appId": "1:1234:ios:abcd", "senderId": "1234",
                                        "apiKey": "secret-firebase-key"}})");
  test::LogCapture capture;
  std::vector<std::string> traced;
  platform.remoteConfig->setTracer([&traced](const std::string& line) { traced.push_back(line); });
  initialize();

  const auto options = platform.remoteConfig->configuredOptions();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->googleAppID, "1:1234:ios:abcd");
  EXPECT_EQ(options->gcmSenderID, "1234");
  EXPECT_EQ(options->apiKey, "secret-firebase-key");
  EXPECT_EQ(options->projectID, "");  // missing from the map
  EXPECT_EQ(platform.remoteConfig->analyticsCollectionEnabled(), true);
  EXPECT_TRUE(detail::FacadeAccess::members(*Lumora::shared()).firebase);
  const auto lines = capture.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      test::LogLine{LogLevel::debug, "initializing Firebase",
                                    "LumoraAnalytics+Firebase", "initFriebase(withKeys:)"}),
            lines.end());

  // The API key reaches the client and nothing else.
  platform.remoteConfig->setRemoteValue("k", bytes("v"));
  ASSERT_TRUE(await(Lumora::remoteValue("k")));
  for (const auto& line : capture.messages()) {
    EXPECT_EQ(line.find("secret-firebase-key"), std::string::npos) << line;
  }
  ASSERT_FALSE(traced.empty());
  for (const auto& line : traced) {
    EXPECT_EQ(line.find("secret-firebase-key"), std::string::npos) << line;
  }
}

TEST_F(RemoteValuesTest, WithoutTheClientNothingIsReadAndTheVersionIsZero) {
  for (const bool underTests : {false, true}) {
    test::FakePlatform fresh;
    fresh.bundle->add("LumoraKeys.json", underTests ? std::string(kKeys)
                                                    : std::string(test::kMinimalKeys));
    if (underTests) fresh.setEnvironment({{"XCTestConfigurationFilePath", ""}});
    initialize();
    EXPECT_FALSE(fresh.remoteConfig->configuredOptions());

    Lumora::setDefaultValues({{"color", "red"}});
    EXPECT_EQ(fresh.remoteConfig->setDefaultsCalls(), 0);
    // Both reads answer at once, without the pool.
    auto plain = Lumora::remoteValue("k");
    auto ab = Lumora::abTestValue("k");
    ASSERT_EQ(plain.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    ASSERT_EQ(ab.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(plain.get());
    EXPECT_FALSE(ab.get());
    const auto properties = fresh.analytics->userProperties();
    if (underTests) {
      EXPECT_FALSE(properties.contains("ab_test_version"));  // no analytics client either
    } else {
      EXPECT_EQ(properties.at("ab_test_version"), "0");
    }
    EXPECT_EQ(fresh.remoteConfig->fetches(), 0);
  }
}

TEST_F(RemoteValuesTest, ARemoteReadFetchesOnThePoolThenReadsTheClient) {
  platform.remoteConfig->setRemoteValue("paywall", bytes("B"));
  platform.remoteConfig->setRemoteValue("other", bytes("x"));
  test::LogCapture capture;
  initialize();
  capture.clear();

  auto future = Lumora::remoteValue("paywall");
  // Nothing has run on the calling thread.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(platform.remoteConfig->fetches(), 0);
  EXPECT_EQ(text(std::move(future)), "B");
  EXPECT_EQ(wrapperLines(capture),
            (std::vector<std::string>{
                "\U0001F6F0\uFE0F Remote config activated: successFetchedFromRemote",
                "\U0001F6F0\uFE0F Found remote config keys: [other,paywall]",
                "\U0001F6F0\uFE0F initialization complete",
                "\U0001F6F0\uFE0F Retrieved value B for key: paywall"}));

  // Every read fetches again; a key without a value gives the empty value.
  capture.clear();
  auto empty = await(Lumora::remoteValue("missing"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->value, "");
  EXPECT_TRUE(empty->dataValue.empty());
  EXPECT_EQ(platform.remoteConfig->fetches(), 2);
  EXPECT_EQ(wrapperLines(capture),
            (std::vector<std::string>{
                "\U0001F6F0\uFE0F Remote config activated: successUsingPreFetchedData",
                "\U0001F6F0\uFE0F Found remote config keys: [other,paywall]",
                "\U0001F6F0\uFE0F initialization complete",
                "\U0001F6F0\uFE0F Retrieved value  for key: missing"}));
  EXPECT_FALSE(abTestVersion());  // only the A/B read reports
}

TEST_F(RemoteValuesTest, FetchFailuresAreLoggedAndTheHeldValueIsReturned) {
  struct Row {
    const char* name;
    std::function<void(remote::LocalRemoteConfig&)> fail;
    std::vector<std::string> lines;
  };
  const std::string initialized = "\U0001F6F0\uFE0F initialization complete";
  const std::string retrieved = "\U0001F6F0\uFE0F Retrieved value A for key: paywall";
  const Row rows[] = {
      {"initialisation", [](auto& c) { c.failNextInitialization("client offline"); },
       {"\u274C Got an error fetching remote values client offline", initialized, retrieved}},
      {"fetch", [](auto& c) { c.failNextFetch("throttled"); },
       {"\u274C Got an error fetching remote values throttled", initialized, retrieved}},
      {"status", [](auto& c) { c.failNextFetch(std::nullopt); },
       {"\U0001F6F0\uFE0F Remote config activated: error",
        "\u274C Got an error fetching remote values remoteValueFetchError", initialized,
        retrieved}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::FakePlatform fresh;
    fresh.bundle->add("LumoraKeys.json", std::string(kKeys));
    test::LogCapture capture;
    initialize();
    fresh.remoteConfig->setRemoteValue("paywall", bytes("A"));
    fresh.backgroundPool->runPending();
    auto first = Lumora::remoteValue("paywall");
    fresh.backgroundPool->runPending();
    ASSERT_EQ(first.get()->value, "A");

    // The remote side changes, but the failed fetch activates nothing.
    fresh.remoteConfig->setRemoteValue("paywall", bytes("B"));
    row.fail(*fresh.remoteConfig);
    capture.clear();
    auto second = Lumora::remoteValue("paywall");
    fresh.backgroundPool->runPending();
    EXPECT_EQ(second.get()->value, "A");
    EXPECT_EQ(wrapperLines(capture), row.lines);
    const auto lines = capture.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) { return l.level == LogLevel::error; }),
              1);
  }
}

TEST_F(RemoteValuesTest, TheFirstAbValueStaysForItsKeyAndBlocksEveryOther) {
  platform.remoteConfig->setRemoteValue("paywall", bytes("B"));
  platform.remoteConfig->setRemoteValue("onboarding", bytes("long"));
  test::LogCapture capture;
  initialize();

  EXPECT_EQ(text(Lumora::abTestValue("paywall")), "B");
  EXPECT_EQ(abTestVersion(), "B");
  EXPECT_EQ(stored("LM_ab_experiment_key"), platform::DefaultsValue(std::string("paywall")));
  EXPECT_EQ(stored("LM_ab_experiment_value"), platform::DefaultsValue(bytes("B")));

  // The remote side changes: the stored value stays, without a fetch.
  platform.remoteConfig->setRemoteValue("paywall", bytes("C"));
  const int fetches = platform.remoteConfig->fetches();
  capture.clear();
  EXPECT_EQ(text(Lumora::abTestValue("paywall")), "B");
  EXPECT_EQ(platform.remoteConfig->fetches(), fetches);
  EXPECT_EQ(wrapperLines(capture),
            std::vector<std::string>{
                "\U0001F6F0\uFE0F Fetched AB Experiment value from local storage"});

  capture.clear();
  EXPECT_EQ(text(Lumora::abTestValue("onboarding")), std::nullopt);
  EXPECT_EQ(abTestVersion(), "0");
  EXPECT_EQ(wrapperLines(capture),
            std::vector<std::string>{"\U0001F6F0\uFE0F User already partecipated in a different "
                                     "experiment with paywall"});

  // The plain read refuses the A/B key before fetching, and leaves the user
  // property alone; other keys read as before.
  platform.analytics->clear();
  auto refused = Lumora::remoteValue("paywall");
  platform.backgroundPool->runPending();
  try {
    refused.get();
    ADD_FAILURE() << "no error";
  } catch (const LumoraError& error) {
    EXPECT_EQ(error, LumoraError::remoteValueAlreadyUsedForABTest);
  }
  EXPECT_EQ(platform.remoteConfig->fetches(), fetches);
  EXPECT_EQ(text(Lumora::remoteValue("onboarding")), "long");
  EXPECT_FALSE(abTestVersion());

  // The experiment outlives the facade.
  Lumora::terminate();
  initialize();
  EXPECT_EQ(text(Lumora::abTestValue("paywall")), "B");
  EXPECT_EQ(text(Lumora::abTestValue("onboarding")), std::nullopt);
}

TEST_F(RemoteValuesTest, AnyAbValueIsStoredAndReportedByItsText) {
  struct Row {
    Bytes remote;
    std::string version;
  };
  const Row rows[] = {
      {bytes(""), ""},       // stored although empty
      {{0xFF, 0x41}, "0"},   // no text
      {bytes("7"), "7"},
  };
  for (const auto& row : rows) {
    test::FakePlatform fresh;
    fresh.bundle->add("LumoraKeys.json", std::string(kKeys));
    initialize();
    fresh.remoteConfig->setRemoteValue("exp", row.remote);
    auto first = Lumora::abTestValue("exp");
    fresh.backgroundPool->runPending();
    EXPECT_EQ(first.get()->dataValue, row.remote);
    EXPECT_EQ(fresh.analytics->userProperties().at("ab_test_version"), row.version);

    fresh.remoteConfig->setRemoteValue("exp", bytes("changed"));
    auto again = Lumora::abTestValue("exp");
    fresh.backgroundPool->runPending();
    EXPECT_EQ(again.get()->dataValue, row.remote);
  }
}

TEST_F(RemoteValuesTest, StoredEntriesOfAnotherTypeCountAsAbsent) {
  using platform::DefaultsValue;
  struct Row {
    const char* name;
    std::optional<DefaultsValue> key, value;
    std::optional<std::string> expected;  // for "paywall", remote value "fresh"
    bool fetched;
  };
  const Row rows[] = {
      {"key a number", DefaultsValue(std::int64_t{5}), std::nullopt, "fresh", true},
      {"value a text", DefaultsValue(std::string("paywall")), DefaultsValue(std::string("old")),
       "fresh", true},
      // No key of the right type: the stored bytes serve any key.
      {"key bytes, value bytes", DefaultsValue(bytes("paywall")), DefaultsValue(bytes("old")),
       "old", false},
      {"key a Boolean", DefaultsValue(true), std::nullopt, "fresh", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::FakePlatform fresh;
    fresh.bundle->add("LumoraKeys.json", std::string(kKeys));
    if (row.key) fresh.defaults->set("LM_ab_experiment_key", row.key);
    if (row.value) fresh.defaults->set("LM_ab_experiment_value", row.value);
    initialize();
    fresh.remoteConfig->setRemoteValue("paywall", bytes("fresh"));

    if (!std::holds_alternative<std::string>(*row.key)) {
      // A key of another type never refuses the plain read.
      auto plain = Lumora::remoteValue("paywall");
      fresh.backgroundPool->runPending();
      EXPECT_EQ(plain.get()->value, "fresh");
    }

    const int fetches = fresh.remoteConfig->fetches();
    auto ab = Lumora::abTestValue("paywall");
    fresh.backgroundPool->runPending();
    const auto value = ab.get();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->value, row.expected);
    EXPECT_EQ(fresh.remoteConfig->fetches() > fetches, row.fetched);
    if (row.fetched) {
      const auto snapshot = fresh.defaults->snapshot();
      EXPECT_EQ(snapshot.at("LM_ab_experiment_key"), DefaultsValue(std::string("paywall")));
      EXPECT_EQ(snapshot.at("LM_ab_experiment_value"), DefaultsValue(bytes("fresh")));
    }
  }
}

TEST_F(RemoteValuesTest, TwoFirstAbReadsInFlightStoreOneExperiment) {
  platform.remoteConfig->setRemoteValue("a", bytes("A"));
  platform.remoteConfig->setRemoteValue("b", bytes("B"));
  initialize();
  auto first = Lumora::abTestValue("a");
  auto second = Lumora::abTestValue("b");
  platform.backgroundPool->runPending();
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_NE(a.has_value(), b.has_value()) << "exactly one read gets an experiment";
  const std::string winner = a ? "a" : "b";
  EXPECT_EQ(stored("LM_ab_experiment_key"), platform::DefaultsValue(winner));
  // The winner stays the experiment on later reads.
  EXPECT_TRUE(await(Lumora::abTestValue(winner)));
  EXPECT_FALSE(await(Lumora::abTestValue(winner == "a" ? "b" : "a")));
}

// A first A/B read decides from one consistent look at the stored experiment:
// an experiment stored by another read while this one looks at the store is
// either wholly seen or not at all, so a read never returns another key's
// value. Here the other read's store is let loose while this read looks at
// the stored key; it cannot finish until this read has decided.
TEST_F(RemoteValuesTest, AFirstAbReadNeverPairsAnotherExperimentsValueWithItsKey) {
  auto held = std::make_shared<HeldRemoteConfig>();
  platform::Platform::setRemoteConfigService(held);
  auto defaults = std::make_shared<HookedUserDefaults>(platform.defaults);
  platform::Platform::setStandardUserDefaults(defaults);
  initialize();

  auto first = Lumora::abTestValue("a");
  platform.backgroundPool->runPending();  // nothing stored: "a" fetches, and waits

  std::thread answering;
  defaults->onNextRead("LM_ab_experiment_key", [&] {
    answering = std::thread([&] { held->answerNext(); });  // "a" arrives and stores
    // The store could finish here only if it did not wait for this read's decision.
    defaults->waitForWrite("LM_ab_experiment_value", std::chrono::milliseconds(500));
  });
  auto second = Lumora::abTestValue("b");
  platform.backgroundPool->runPending();
  answering.join();
  held->answerNext();  // the fetch of "b", which finds "a" stored

  EXPECT_EQ(text(std::move(first)), "A");
  EXPECT_EQ(text(std::move(second)), std::nullopt);
  EXPECT_EQ(stored("LM_ab_experiment_key"), platform::DefaultsValue(std::string("a")));
  EXPECT_EQ(stored("LM_ab_experiment_value"), platform::DefaultsValue(bytes("A")));
}

TEST_F(RemoteValuesTest, DefaultValuesReachTheClientOnlyWhenEveryOneConverts) {
  initialize();
  Lumora::setDefaultValues({{"color", "red"}, {"limit", 3}, {"enabled", true}});
  EXPECT_EQ(platform.remoteConfig->defaults(),
            (remote::Defaults{{"color", std::string("red")},
                              {"limit", std::int64_t{3}},
                              {"enabled", true}}));
  // A key without a remote value reads its default.
  EXPECT_EQ(text(Lumora::remoteValue("limit")), "3");

  struct Unconvertible {};
  Lumora::setDefaultValues({{"color", "red"}, {"odd", Unconvertible{}}});
  EXPECT_EQ(platform.remoteConfig->setDefaultsCalls(), 2);
  EXPECT_FALSE(platform.remoteConfig->defaults());  // no map, not the other entries
  EXPECT_EQ(text(Lumora::remoteValue("color")), "");
}

TEST_F(RemoteValuesTest, AReadOutlivesTheFacadeAndNeverBreaksItsPromise) {
  platform.remoteConfig->setRemoteValue("paywall", bytes("B"));
  initialize();
  auto future = Lumora::abTestValue("paywall");
  Lumora::terminate();
  EXPECT_EQ(text(std::move(future)), "B");
  EXPECT_FALSE(abTestVersion());  // no facade to report to

  // A pool that drops the task: the read gives none instead of an error. The
  // facade keeps the pool it was built with until it goes.
  auto dropping = std::make_shared<test::SteppedExecutor>();
  platform::Platform::setBackgroundPool(dropping);
  initialize();
  platform::Platform::setBackgroundPool(platform.backgroundPool);
  auto dropped = Lumora::remoteValue("paywall");
  Lumora::terminate();
  dropping.reset();
  ASSERT_EQ(dropped.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(dropped.get());
}

TEST(LocalRemoteConfigTest, TheRemoteSideStartsWithTheBundleFile) {
  auto fetchAll = [](remote::LocalRemoteConfig& client) {
    std::promise<remote::FetchStatus> done;
    client.fetchAndActivate([&done](remote::FetchStatus status, const auto&) {
      done.set_value(status);
    });
    return done.get_future().get();
  };
  auto bundle = std::make_shared<test::MemoryBundle>();
  bundle->add("RemoteConfigValues.json",
              R"({"text": "B", "number": 1.25, "flag": true, "object": {"a": [1, 2]}})");
  remote::LocalRemoteConfig client(bundle);
  EXPECT_EQ(client.configValue("text"), Bytes{});  // nothing is active before a fetch
  EXPECT_EQ(fetchAll(client), remote::FetchStatus::successFetchedFromRemote);
  EXPECT_EQ(client.remoteKeys(), (std::vector<std::string>{"flag", "number", "object", "text"}));
  EXPECT_EQ(client.configValue("text"), bytes("B"));
  EXPECT_EQ(client.configValue("number"), bytes("1.25"));
  EXPECT_EQ(client.configValue("flag"), bytes("true"));
  EXPECT_EQ(client.configValue("object"), bytes(R"({"a":[1,2]})"));
  EXPECT_EQ(fetchAll(client), remote::FetchStatus::successUsingPreFetchedData);

  for (const char* broken : {"[1, 2]", "{\"a\": ", ""}) {
    bundle->add("RemoteConfigValues.json", broken);
    remote::LocalRemoteConfig empty(bundle);
    fetchAll(empty);
    EXPECT_TRUE(empty.remoteKeys().empty()) << broken;
  }
}

}  // namespace
}  // namespace lumora
