// The attribution and analytics client wrappers, driven through the facade's
// start-up and the local stand-ins.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "analytics/AdjustWrapper.h"
#include "analytics/AmplitudeWrapper.h"
#include "core/Facade.h"
#include "lumora/Lumora.h"
#include "lumora/platform/local/LocalDevice.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using platform::TrackingAuthorizationStatus;
namespace attribution = platform::attribution;
namespace client = platform::analytics;

// Each test gets its own FakePlatform, whose fake clients the tests inspect, and TearDown
// terminates the facade so the next test starts from nothing.
class ClientWrappersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keys carry the word "secret" so ServiceKeysNeverReachTheLog can search the log and the
    // client traces for it; the analytics test also expects this API key to reach its client.
    platform.bundle->add("LumoraKeys.json",
                         R"({"app_code": "demo", "adjust": "secret-app-token",
                             "amplitude": "secret-api-key"})");
  }
  void TearDown() override { Lumora::terminate(); }

  void initialize(Configuration::Environment environment = Configuration::Environment::sandbox,
                  LogLevel level = LogLevel::verbose) {
    // "LumoraKeys" names the bundle file added in SetUp, read together with its ".json" extension.
    Lumora::initialize(Configuration(environment, "LumoraKeys", level));
  }
  // Reaches the facade's internal members; usable only while a facade exists, between initialize
  // and terminate.
  auto& members() { return detail::FacadeAccess::members(*Lumora::shared()); }

  test::FakePlatform platform;
};

// Each row gets a fresh platform with the minimal keys, so the expected app token "adjust-token"
// comes from kMinimalKeys rather than from the fixture's file. The test environment row expects
// the client to be started without any configuration.
TEST_F(ClientWrappersTest, StartUpConfiguresAndStartsTheAttributionClient) {
  struct Row {
    Configuration::Environment environment;
    LogLevel level;
    std::optional<attribution::Environment> clientEnvironment;  // none: refused, started without
    int clientLevel;
  };
  const Row rows[] = {
      {Configuration::Environment::production, LogLevel::error, attribution::Environment::production, 5},
      {Configuration::Environment::sandbox, LogLevel::verbose, attribution::Environment::sandbox, 1},
      {Configuration::Environment::test, LogLevel::info, std::nullopt, 0},
  };
  for (const auto& row : rows) {
    // Every row builds a new platform, and the assertions below read its clients rather than the
    // fixture's; rows call initialize again with no terminate between them.
    test::FakePlatform fresh;
    fresh.bundle->add("LumoraKeys.json", std::string(test::kMinimalKeys));
    initialize(row.environment, row.level);
    // Exactly one start in every row, also in the row where the configuration is refused.
    ASSERT_EQ(fresh.attribution->starts(), 1);
    const auto config = fresh.attribution->startedConfig();
    ASSERT_EQ(config.has_value(), row.clientEnvironment.has_value());
    if (config) {
      EXPECT_EQ(config->environment, *row.clientEnvironment);
      EXPECT_EQ(config->appToken, "adjust-token");
      EXPECT_EQ(config->logLevel, row.clientLevel);
      EXPECT_EQ(config->delayStart, 2.5);
      // The client holds its delegate weakly, and that delegate must be the facade's own
      // attribution wrapper.
      EXPECT_EQ(config->delegate.lock(), members().adjust);
    }
    // The wrapper exists even when the client was started without a configuration.
    EXPECT_TRUE(members().adjust);
  }
}

TEST_F(ClientWrappersTest, AttributionChangesReachTheAnalyticsClientWhileTheFacadeLives) {
  test::LogCapture capture;
  initialize();
  capture.clear();
  platform.analytics->clear();

  // An attribution without an id and no attribution at all both leave the analytics client
  // untouched and log nothing.
  platform.attribution->deliverAttribution(attribution::Attribution{std::nullopt});
  platform.attribution->deliverAttribution(std::nullopt);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_TRUE(platform.analytics->userProperties().empty());

  platform.attribution->deliverAttribution(attribution::Attribution{"abc"});
  EXPECT_EQ(platform.analytics->userProperties().at("adid"), "abc");
  // front() is the first line logged after the clear above, so the log's first line is the one
  // about forwarding this change.
  EXPECT_EQ(capture.lines().front(),
            (test::LogLine{LogLevel::debug, "Setting attribution", "LumoraAnalytics+Adjust",
                           "initAdjust(withKey:)"}));

  // Kept alive here past the facade (the client holds its delegate weakly),
  // the wrapper's callback finds no facade and does nothing.
  auto wrapper = members().adjust;
  // From here members() may not be called; the copy taken above is all that keeps the wrapper
  // alive.
  Lumora::terminate();
  capture.clear();
  platform.analytics->clear();
  // The callback still logs its message, but finding no facade it sets no user property.
  wrapper->attributionChanged(attribution::Attribution{"def"});
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"Setting attribution"});
  EXPECT_TRUE(platform.analytics->userProperties().empty());
}

// A client may deliver an attribution change on its own thread while the
// start-up is still building the facade. The callback must not reach the
// half-built facade (under TSan, a race with the analytics stage), and the
// change is not lost: the finished facade receives it.
TEST_F(ClientWrappersTest, AnAttributionChangeDuringStartUpReachesOnlyTheFinishedFacade) {
  struct Row {
    const char* name;
    // Installs the delivery of {"late"} into the start-up on `fresh`.
    std::function<void(test::FakePlatform& fresh, std::thread& deliverer)> install;
  };
  const Row rows[] = {
      {"from the client's thread, while the analytics client is being set up",
       [](test::FakePlatform& fresh, std::thread& deliverer) {
         // Wraps the row's fake client so code can run around its calls while deliveries still go
         // to fresh.attribution.
         auto hooked = std::make_shared<test::HookedAttributionClient>(fresh.attribution);
         auto delivered = std::make_shared<std::promise<void>>();
         // fresh and deliverer are captured by reference; this is sound only because the loop
         // joins the deliverer before either leaves scope.
         hooked->afterStart = [&fresh, &deliverer, delivered] {
           deliverer = std::thread([&fresh, delivered] {
             fresh.attribution->deliverAttribution(attribution::Attribution{"late"});
             delivered->set_value();
           });
         };
         // The analytics stage reads the attribution once its client is
         // built: by then the change has been delivered.
         auto waited = std::make_shared<bool>(false);
         // Only the first call waits: a second get_future on the same promise would throw, and
         // later reads need no wait.
         hooked->beforeAttribution = [delivered, waited] {
           if (!std::exchange(*waited, true)) delivered->get_future().wait();
         };
         // Installed before initialize, so the start-up below talks to the hooked client.
         platform::Platform::setAttributionClient(hooked);
       }},
      {"after the analytics stage has read the attribution",
       [](test::FakePlatform& fresh, std::thread&) {
         // A firebase section makes start-up configure remote config, whose trace line marks a
         // point after the analytics stage.
         fresh.bundle->add("LumoraKeys.json",
                           R"({"app_code": "demo", "adjust": "a", "amplitude": "b",
                               "firebase": {"appId": "1:1:ios:1", "senderId": "1"}})");
         fresh.remoteConfig->setTracer([&fresh](const std::string& line) {
           // Delivered on the start-up thread itself, so this row starts no deliverer and the join
           // below is skipped.
           if (line.starts_with("[RemoteConfig] configure ")) {
             fresh.attribution->deliverAttribution(attribution::Attribution{"late"});
           }
         });
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::FakePlatform fresh;
    fresh.bundle->add("LumoraKeys.json", std::string(test::kMinimalKeys));
    std::thread deliverer;
    row.install(fresh, deliverer);
    initialize();
    if (deliverer.joinable()) deliverer.join();
    const auto properties = fresh.analytics->userProperties();
    EXPECT_EQ(properties.contains("adid") ? properties.at("adid") : "<none>", "late");
    // Cleared before fresh is destroyed at the end of the iteration, because the tracer refers to
    // it.
    fresh.remoteConfig->setTracer(nullptr);
    Lumora::terminate();
  }
}

TEST_F(ClientWrappersTest, AnAttributionPresentAtStartUpSetsAdid) {
  // Delivered before initialize, so start-up finds the attribution already present in the client.
  platform.attribution->deliverAttribution(attribution::Attribution{"early"});
  test::LogCapture capture;
  initialize();
  EXPECT_EQ(platform.analytics->userProperties().at("adid"), "early");
  EXPECT_TRUE(capture.contains("setting attribution to Amplitude"));
}

TEST_F(ClientWrappersTest, SendConversionValueUpdatesThePostbackAndReportsIt) {
  test::LogCapture capture;
  initialize();
  platform.analytics->clear();
  capture.clear();

  sendConversionValue(*Lumora::shared(), 7, "medium");
  // Only the second postback fails; both are still recorded and both are reported as events.
  platform.attribution->failNextPostback("no network");
  sendConversionValue(*Lumora::shared(), 7, "high");
  // Lets the fake finish its pending work before the postbacks are read.
  platform.attribution->drain();

  const auto postbacks = platform.attribution->postbacks();
  ASSERT_EQ(postbacks.size(), 2u);
  EXPECT_EQ(postbacks[0].value, 7);
  EXPECT_EQ(postbacks[0].coarseValue, "medium");
  EXPECT_FALSE(postbacks[0].lockWindow);
  const auto events = platform.analytics->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].eventType, "update_conversion_value");
  EXPECT_EQ(*events[0].eventProperties->at("number").as<std::int64_t>(), 7);
  EXPECT_TRUE(capture.contains("Sending ConversionValue: 7"));
  const auto lines = capture.lines();
  // The failure shows up only as this error line, tagged with the wrapper and its method.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      test::LogLine{LogLevel::error, "An error occurred during completion: no network",
                                    "AdjustWrapper",
                                    "sendConversionValue_SKA4(value:coarseValue:)"}),
            lines.end());
}

TEST_F(ClientWrappersTest, WithoutClientsTheConversionValueIsStillReportedInTheLog) {
  // Setting this variable makes start-up create neither client, yet the conversion value is still
  // logged.
  platform.setEnvironment({{"XCTestConfigurationFilePath", "/x"}});
  test::LogCapture capture;
  initialize();
  EXPECT_FALSE(members().adjust);
  EXPECT_FALSE(members().amplitude);
  EXPECT_EQ(platform.attribution->starts(), 0);
  sendConversionValue(*Lumora::shared(), 0, "low");
  EXPECT_TRUE(platform.attribution->postbacks().empty());
  EXPECT_TRUE(platform.analytics->events().empty());
  EXPECT_TRUE(capture.contains("Sending ConversionValue: 0"));
}

TEST_F(ClientWrappersTest, AnalyticsClientConfigurationAndEvents) {
  test::LogCapture capture(LogLevel::info);
  initialize(Configuration::Environment::sandbox, LogLevel::info);
  const auto configuration = platform.analytics->lastConfiguration();
  ASSERT_TRUE(configuration);
  EXPECT_EQ(configuration->apiKey, "secret-api-key");
  // The client logs at its log level while its logger provider is off.
  EXPECT_EQ(configuration->logLevel, client::LogLevel::log);
  EXPECT_EQ(configuration->loggerProvider->logLevel, client::LogLevel::off);
  EXPECT_FALSE(configuration->trackingOptions.ipAddress);
  EXPECT_FALSE(configuration->trackingOptions.carrier);
  EXPECT_FALSE(configuration->trackingOptions.city);
  EXPECT_FALSE(configuration->trackingOptions.latLng);
  EXPECT_TRUE(configuration->trackingOptions.language);
  platform.analytics->clear();
  capture.clear();

  const auto& amplitude = *members().amplitude;
  amplitude.sendEvent(Event("first_app_open", std::nullopt));
  EXPECT_TRUE(capture.lines().empty());  // debug lines are dropped at info, the client still called
  // Raised after the first event, so only the later calls' debug lines are captured.
  setCurrentLogLevel(LogLevel::debug);
  amplitude.sendEvent(Event("Level Up", {{"World", "Forest Zone"}, {"level", 3}}));
  amplitude.setUserId("user-1");
  amplitude.setUserProperty("premium", "no");

  const auto events = platform.analytics->events();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_TRUE(events[0].eventProperties);
  EXPECT_TRUE(events[0].eventProperties->empty());
  EXPECT_EQ(platform.analytics->userId(), "user-1");
  EXPECT_EQ(platform.analytics->userProperties().at("premium"), "no");
  // Event properties arrive in the log with the client's status line and, on the send line, in a
  // flattened form.
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{
                "200: Event sent \u2192 Level Up {\"World\": \"Forest Zone\", \"level\": 3}",
                "Sending Event: Level Up world_forest_zone__level_3",
                "Setting userId: user-1", "Setting user property: premium \u2192 no"}));
}

TEST_F(ClientWrappersTest, EveryEventCarriesTheIdentifierThatTrackingAllows) {
  platform.device->setAdvertisingIdentifier("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
  initialize();
  const auto vendor = platform.device->vendorIdentifier();
  ASSERT_TRUE(vendor);
  for (auto status : {TrackingAuthorizationStatus::notDetermined, TrackingAuthorizationStatus::restricted,
                      TrackingAuthorizationStatus::denied, TrackingAuthorizationStatus::authorized}) {
    platform.device->setTrackingAuthorizationStatus(status);
    platform.analytics->clear();
    // Each status is set just before the send, so every event shows the identifier allowed by the
    // status at that moment.
    members().amplitude->sendEvent(Event("e", std::nullopt));
    const auto event = platform.analytics->events().at(0);
    // Only authorized exposes the advertising identifier; every other status falls back to the
    // vendor identifier, in both idfa and deviceId.
    const std::string expected = status == TrackingAuthorizationStatus::authorized
                                     ? "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"
                                     : *vendor;
    EXPECT_EQ(event.idfa, expected);
    EXPECT_EQ(event.deviceId, expected);
  }
  // A separate LocalDevice reports the same vendor identifier, so it does not vary per instance.
  EXPECT_EQ(platform::LocalDevice().vendorIdentifier(), vendor);  // stable for the application
}

TEST_F(ClientWrappersTest, ServiceKeysNeverReachTheLog) {
  test::LogCapture capture(LogLevel::verbose);
  std::vector<std::string> traced;
  // Records every line the fake attribution client traces, so the key it was given is checked
  // there as well as in the log.
  platform.attribution->setTracer([&](const std::string& line) { traced.push_back(line); });
  initialize();
  platform.attribution->deliverAttribution(attribution::Attribution{"abc"});
  for (const auto& line : capture.messages()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
  for (const auto& line : traced) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  // Without this the trace check would pass vacuously when nothing was traced.
  EXPECT_FALSE(traced.empty());
}

}  // namespace
}  // namespace lumora
