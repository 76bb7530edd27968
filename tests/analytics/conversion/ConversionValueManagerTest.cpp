/*
 * Tests a conversion value manager built straight from decoded keys, a region, a Storage over fake
 * user defaults, the fake bundle and the fake clock. The fixture fills the bundle with an events
 * list and the first-session and day-0 sequence files for the US region. Each `launch` builds a
 * fresh manager, and each construction counts as an app launch in the stored open count. The tests
 * then check the logged lines, the stored defaults, the sequence window chosen, the fine and
 * coarse conversion values and the events queue. The last test runs only when
 * LUMORA_EXAMPLE_BUNDLE is defined and reads that directory's real rule files.
 */
#include <gtest/gtest.h>

#include "analytics/conversion/ConversionValueManager.h"
#include "core/Facade.h"
#include "core/KeysDecoder.h"
#include "lumora/Lumora.h"
#include "lumora/platform/linux/DirectoryBundle.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using platform::DefaultsValue;

// Tier maps of product values. Region "US" uses us_tier, which is how a yearly purchase earns 40
// in FirstLaunchRule; the "de" and "XX" launches below read the top_tier and bottom_tier sequence
// files.
constexpr std::string_view kKeys = R"({
  "app_code": "MyApp", "adjust": "a", "amplitude": "b",
  "conversion_value": {
    "bottom_tier": {"yearly_pro": 10},
    "top_tier": {"yearly_pro": 20},
    "us_tier": {"yearly_pro": 40, "Monthly Pro": 30}
  }
})";

// An event with no parameters, whose token is its bare name.
Event named(std::string name) { return Event(std::move(name), std::nullopt); }

class ConversionValueManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The events list is looked up under the lowercased app code, while the sequence files use the
    // code as written. Tokens such as "page_view__home" are what a named event with that parameter
    // turns into, as the "Home" page view earning 0 shows.
    platform.bundle->add("myapp-ios_events_included.json",
                         R"({"a": true, "b": true, "c": true, "page_view__home": true,
                             "payment_finish__365": true})");
    // The sess_1 file serves the first launch and the D0 file later launches on day 0. A key such
    // as "a|b" matches the queued events joined with "|".
    platform.bundle->add("MyApp-ios_cv_sequences_us_sess_1.json",
                         R"([{"a": {"cv": 1}, "a|b": {"cv": 12}, "c": {"cv": 13},
                              "payment_finish__365": {"cv": 5}, "page_view__home": {"cv": 0}}])");
    platform.bundle->add("MyApp-ios_cv_sequences_us_D0.json", R"([{"a": {"cv": 2}}])");
  }

  // Keys are dereferenced after decoding, so every keys text passed here must decode.
  ConversionValueManager launch(std::string_view keys = kKeys,
                                std::optional<std::string> region = "US") {
    return ConversionValueManager(*decodeLumoraKeys(keys), region, storage, platform.bundle,
                                  platform.clock);
  }

  // Reads the fake defaults directly, not through Storage, so checking a value never goes through
  // the manager's own reads.
  std::optional<DefaultsValue> stored(std::string_view key) {
    const auto all = platform.defaults->snapshot();
    if (auto it = all.find(key); it != all.end()) return it->second;
    return std::nullopt;
  }

  test::FakePlatform platform;
  Storage storage = Storage::userDefaults(platform.defaults);
};

// A fresh install with no stored count or date.
TEST_F(ConversionValueManagerTest, FirstLaunchOnAFreshInstall) {
  test::LogCapture capture;
  auto manager = launch();
  const std::vector<test::LogLine> expected = {
      {LogLevel::info, "\U0001F4CD appOpenedCount: 0 - daysSinceInstall: 0",
       "ConversionValueManager", "history()"},
      {LogLevel::info, "Loading file: MyApp-ios_cv_sequences_us_sess_1", "EventsSequence",
       "default(appCode:locale:history:)"},
      {LogLevel::info, "Loading events file: Optional(\"myapp-ios_events_included.json\")",
       "EventsList", "implementation(fileUrls:)"},
      {LogLevel::info, "Loading events file: nil", "EventsList", "implementation(fileUrls:)"},
      {LogLevel::debug, "Correctly loaded Events List", "ConversionValueManager", "loadEvents()"},
      {LogLevel::debug, "Correctly loaded Events Sequence", "ConversionValueManager",
       "loadEventsSequence()"},
  };
  // Lines from Storage are dropped because the expected list covers only the manager, the sequence
  // and the list.
  std::vector<test::LogLine> lines;
  for (auto& line : capture.lines()) {
    if (line.file != "Storage") lines.push_back(line);
  }
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(stored("LM_app_opened_count"), DefaultsValue(std::int64_t{1}));
  EXPECT_EQ(stored("LM_app_installation_date"), DefaultsValue(platform.clock->now()));
  // The count is already stored as 1, yet history() still reports 0 for this launch.
  EXPECT_EQ(manager.history(), 0);  // the launch is counted now
  EXPECT_EQ(manager.eventsQueue.maxSize, 5);
  EXPECT_EQ(manager.eventsQueue.description(), "");
}

// A launch placed anywhere from the first session to day 5 sees its window.
TEST_F(ConversionValueManagerTest, LaterLaunchesMoveThroughTheWindows) {
  // Empty rule files for days 1 to 3 let those windows load; from day 4 on there is no window.
  for (const auto* window : {"D1", "D2", "D3"}) {
    platform.bundle->add("MyApp-ios_cv_sequences_us_" + std::string(window) + ".json", "[{}]");
  }
  launch();
  struct Case {
    std::chrono::seconds advance;
    std::int64_t history;
    std::string expectedLine;
  };
  // Advances add up: 1h, 23h, 24h, 72h, 96h and 120h after install. 24 hours gives day 1, and 96
  // hours gives day 4, which is out of bound.
  const std::vector<Case> cases = {
      {1h, 0, "Loading file: MyApp-ios_cv_sequences_us_D0"},
      {22h, 0, "Loading file: MyApp-ios_cv_sequences_us_D0"},  // 23 hours: still day 0
      {1h, 1, "Loading file: MyApp-ios_cv_sequences_us_D1"},
      {48h, 3, "Loading file: MyApp-ios_cv_sequences_us_D3"},
      {24h, 4, "Timeframe out of bound"},
      {24h, 5, "Timeframe out of bound"},
  };
  for (const auto& [advance, history, line] : cases) {
    platform.clock->advance(advance);
    test::LogCapture capture;
    auto manager = launch();
    EXPECT_TRUE(capture.contains(line)) << history;
    // Out of bound still logs a correct load but leaves no sequence.
    EXPECT_EQ(manager.eventsSequence.has_value(), history < 4);
    EXPECT_EQ(manager.daysSinceInstall(), history);
    EXPECT_TRUE(capture.contains("Correctly loaded Events Sequence"));
    EXPECT_FALSE(capture.contains("Failed to load Events Sequence"));
  }
  // The fixture's first launch plus the six in the loop.
  EXPECT_EQ(stored("LM_app_opened_count"), DefaultsValue(std::int64_t{7}));
}

TEST_F(ConversionValueManagerTest, AMissingOrBrokenSequenceFileIsReported) {
  // An empty file, an empty array and a fractional cv each fail to load. Removing the count makes
  // every launch a first launch, so the sess_1 file is the one read.
  for (const auto* contents : {"", "[]", R"([{"a": {"cv": 1.5}}])"}) {
    platform.bundle->add("MyApp-ios_cv_sequences_top_tier_sess_1.json", contents);
    platform.defaults->removeObject("LM_app_opened_count");
    test::LogCapture capture;
    auto manager = launch(kKeys, "de");
    EXPECT_TRUE(capture.contains("Failed to load Events Sequence")) << contents;
    EXPECT_FALSE(capture.contains("Correctly loaded Events Sequence"));
    // The count is raised to 2 before asking. Without a sequence no value comes back, yet the
    // event still enters the queue.
    platform.defaults->set("LM_app_opened_count", DefaultsValue(std::int64_t{2}));
    EXPECT_EQ(manager.conversionValue(named("a")), std::nullopt);
    EXPECT_EQ(manager.eventsQueue.description(), "a");
  }
  test::LogCapture capture;
  // No bottom_tier file exists, so an error-level line names the manager's loadEventsSequence().
  launch(kKeys, "XX");  // bottom tier: no such file
  const auto lines = capture.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      test::LogLine{LogLevel::error, "Failed to load Events Sequence",
                                    "ConversionValueManager", "loadEventsSequence()"}),
            lines.end());
}

TEST_F(ConversionValueManagerTest, FirstLaunchRule) {
  auto manager = launch();
  // A stored 30 does not stop either first-launch answer below.
  platform.defaults->set("LM_conversion_value", DefaultsValue(std::int64_t{30}));
  EXPECT_EQ(manager.conversionValue(named("first_app_open")), 0);
  // "Yearly Pro" is normalised to yearly_pro and takes us_tier's 40. The purchase also stores the
  // user as premium.
  EXPECT_EQ(manager.conversionValue(Event("payment_finish", {{"product_id", "Yearly Pro"},
                                                             {"name", 365}})),
            40);
  EXPECT_EQ(stored("LM_is_user_premium"), DefaultsValue(true));
  EXPECT_TRUE(manager.isUserPremium());
  EXPECT_EQ(manager.conversionValue(Event("payment_finish", {{"product_id", "Monthly Pro"}})),
            std::nullopt);  // the map's key is not in the normalised form
  EXPECT_EQ(manager.eventsQueue.description(), "");
}

// A payment with no product id skips the tier map. Its token payment_finish__365 earns 5 from the
// sequence, and premium is not stored.
TEST_F(ConversionValueManagerTest, FirstLaunchPaymentWithoutAValueTakesTheNormalPath) {
  auto manager = launch();
  EXPECT_EQ(manager.conversionValue(Event("payment_finish", {{"name", 365}})), 5);
  EXPECT_EQ(stored("LM_is_user_premium"), std::nullopt);

  // A product the tier map lacks also falls back to the sequence's 5, but the purchase still
  // stores premium.
  EXPECT_EQ(manager.conversionValue(Event("payment_finish", {{"product_id", "other"},
                                                             {"name", 365}})),
            5);
  EXPECT_EQ(stored("LM_is_user_premium"), DefaultsValue(true));
  EXPECT_EQ(manager.eventsQueue.description(), "payment_finish__365|payment_finish__365");

  // Without a region or a conversion-value section there is no tier map.
  for (const auto& [keys, region] :
       std::vector<std::pair<std::string_view, std::optional<std::string>>>{
           {kKeys, std::nullopt}, {test::kMinimalKeys, "US"}}) {
    // Each case is reset to a first launch by a user not yet premium.
    platform.defaults->removeObject("LM_app_opened_count");
    platform.defaults->removeObject("LM_is_user_premium");
    auto other = launch(keys, region);
    EXPECT_FALSE(other.hardcodedTier);
    EXPECT_EQ(other.conversionValue(Event("payment_finish", {{"product_id", "yearly_pro"}})),
              std::nullopt);
    EXPECT_EQ(stored("LM_is_user_premium"), DefaultsValue(true));
  }
}

TEST_F(ConversionValueManagerTest, SequenceValuesOnlyRaiseTheStoredValue) {
  auto manager = launch();
  launch();  // a second launch: the first-launch rule no longer applies
  EXPECT_EQ(manager.conversionValue(named("first_app_open")), std::nullopt);
  EXPECT_EQ(manager.conversionValue(named("page_view")), std::nullopt);  // not listed
  EXPECT_EQ(manager.eventsQueue.description(), "");
  // The "Home" parameter makes the listed token page_view__home. Its 0 comes back because nothing
  // is stored yet.
  EXPECT_EQ(manager.conversionValue(Event("page_view", {{"name", "Home"}})), 0);  // none stored

  struct Case {
    std::int64_t stored;
    std::string event;
    std::optional<std::int64_t> expected;
  };
  // A value comes back only when it is above the stored one, as stored 12 against "c"'s 13 and
  // stored 0 against "a"'s 1 show.
  for (const auto& [value, event, expected] : std::vector<Case>{
           {12, "a", std::nullopt}, {12, "b", std::nullopt}, {12, "c", 13}, {5, "a", std::nullopt},
           {0, "a", 1}}) {
    platform.defaults->set("LM_conversion_value", DefaultsValue(value));
    EXPECT_EQ(manager.conversionValue(named(event)), expected) << value << " " << event;
  }
  // The dispatcher, not the manager, stores values.
  EXPECT_EQ(stored("LM_conversion_value"), DefaultsValue(std::int64_t{0}));
  // A string where a number is expected reads as no stored value, so "a" earns 1 again.
  platform.defaults->set("LM_conversion_value", DefaultsValue(std::string("12")));
  EXPECT_EQ(manager.conversionValue(named("a")), 1);
}

// Wrong-typed values: the count reads as 0, the date as no date and the integer premium flag as
// not premium.
TEST_F(ConversionValueManagerTest, StoredValuesOfAnotherTypeReadAsFallbacks) {
  platform.defaults->set("LM_app_opened_count", DefaultsValue(std::string("three")));
  platform.defaults->set("LM_app_installation_date", DefaultsValue(std::string("yesterday")));
  platform.defaults->set("LM_is_user_premium", DefaultsValue(std::int64_t{1}));
  test::LogCapture capture;
  auto manager = launch();
  EXPECT_TRUE(capture.contains("\U0001F4CD appOpenedCount: 0 - daysSinceInstall: 0"));
  EXPECT_TRUE(capture.contains("Loading file: MyApp-ios_cv_sequences_us_sess_1"));
  EXPECT_EQ(stored("LM_app_opened_count"), DefaultsValue(std::int64_t{1}));
  EXPECT_EQ(manager.conversionValue(named("first_app_open")), 0);
  EXPECT_FALSE(manager.isUserPremium());
  EXPECT_EQ(manager.daysSinceInstall(), 0);

  // At INT64_MAX another launch leaves the count there rather than wrapping it.
  platform.defaults->set("LM_app_opened_count", DefaultsValue(INT64_MAX));
  launch();
  EXPECT_EQ(stored("LM_app_opened_count"), DefaultsValue(INT64_MAX));
}

// Reading the coarse value first stores "notSubscribed".
TEST_F(ConversionValueManagerTest, CoarseValueFollowsTheSubscriptionKind) {
  auto manager = launch();
  EXPECT_EQ(manager.coarseConversionValue(), 0);
  EXPECT_EQ(stored("LM_user_subscription"), DefaultsValue(std::string("notSubscribed")));
  // Kinds match case-sensitively, and a non-string value gives 0.
  const std::vector<std::pair<DefaultsValue, int>> cases = {
      {std::string("monthlySubscription"), 1}, {std::string("yearlySubscription"), 2},
      {std::string("YearlySubscription"), 0},  {std::string("notSubscribed"), 0},
      {std::int64_t{2}, 0},
  };
  for (const auto& [value, level] : cases) {
    platform.defaults->set("LM_user_subscription", value);
    EXPECT_EQ(manager.coarseConversionValue(), level) << platform::describe(value);
  }
}

TEST_F(ConversionValueManagerTest, CopiesShareTheListsButNotTheQueue) {
  auto manager = launch();
  // A second launch ends the first-launch rule, so "a" earns its sequence value.
  launch();
  // The copy's queue is its own: queuing "a" there leaves the original's queue empty.
  ConversionValueManager copy = manager;
  EXPECT_EQ(copy.conversionValue(named("a")), 1);
  EXPECT_EQ(manager.eventsQueue.description(), "");
  EXPECT_EQ(copy.eventsQueue.description(), "a");
}

TEST_F(ConversionValueManagerTest, StartUpBuildsTheManagerUnderTheTestVariable) {
  // The test variable is present though empty. With no region the manager is built without a tier
  // map.
  platform.setEnvironment({{"XCTestConfigurationFilePath", ""}});
  platform.bundle->add("LumoraKeys.json", std::string(kKeys));
  platform.setRegion(std::nullopt);
  Lumora::initialize(Configuration(Configuration::Environment::test, "LumoraKeys", LogLevel::error));
  auto& members = detail::FacadeAccess::members(*Lumora::shared());
  ASSERT_TRUE(members.cvManager);
  EXPECT_FALSE(members.cvManager->hardcodedTier);
  EXPECT_EQ(stored("LM_app_opened_count"), DefaultsValue(std::int64_t{1}));
  // This fixture has no TearDown, so the facade is ended here.
  Lumora::terminate();
}

#ifdef LUMORA_EXAMPLE_BUNDLE
// The example bundle lists the tokens of the events a host sends.
TEST(ExampleBundleTest, RuleFilesLoadAndNameRealTokens) {
  test::FakePlatform platform;
  const auto bundle = std::make_shared<platform::DirectoryBundle>(LUMORA_EXAMPLE_BUNDLE);
  const auto keys = bundle->contentsOf(*bundle->url("LumoraKeys", "json"));
  const Storage storage = Storage::userDefaults(platform.defaults);
  // US reads the "us" files and BR the bottom_tier files, sess_1 on the first launch and D0 on the
  // second.
  for (const auto* region : {"US", "BR"}) {
    for (int launchIndex = 0; launchIndex < 2; ++launchIndex) {
      test::LogCapture capture(LogLevel::info);
      ConversionValueManager manager(*decodeLumoraKeys(*keys), std::string(region), storage,
                                     bundle, platform.clock);
      EXPECT_FALSE(capture.contains("Failed to load Events Sequence")) << region;
      EXPECT_FALSE(capture.contains("Loading events file: nil"));
      EXPECT_TRUE(capture.contains(launchIndex == 0 ? "Loading file: Demo-ios_cv_sequences_" +
                                                            std::string(region == std::string("US") ? "us" : "bottom_tier") + "_sess_1"
                                                      : "Loading file: Demo-ios_cv_sequences_" +
                                                            std::string(region == std::string("US") ? "us" : "bottom_tier") + "_D0"));
      for (const Event& event : {
               Event("page_view", {{"name", "Home"}}),
               Event("page_view_paywall", {{"source", "onboarding"}}),
               Event("level_up", {{"level", 5}}),
               Event("level_end", {{"world", "Forest Zone"}, {"result", "win"}}),
               Event("shop_open", {{"item", "Gold Pack"}, {"price", 4.99}}),
               Event("payment_finish", {{"source", "paywall"}, {"name", 7}, {"product_id", "demo.monthly"}}),
               Event("ads_rewarded_show", std::nullopt),
           }) {
        // Each host-style event's token must be in the loaded events list.
        ASSERT_TRUE(manager.eventsList->containsEvent(event.description())) << event.description();
      }
    }
    // Clearing the count makes the next region's first manager a first launch again.
    platform.defaults->removeObject("LM_app_opened_count");
  }
}
#endif

}  // namespace
}  // namespace lumora
