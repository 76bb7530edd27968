// Clients a host installs may throw from any call. An exception ends the
// request it belongs to as a failure of that client would, is logged once at
// `error`, and never reaches the host's thread or ends a worker thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>

#include "lumora/Lumora.h"
#include "lumora/platform/linux/SerialQueue.h"
#include "lumora/platform/linux/ThreadPool.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using ::testing::HasSubstr;
using platform::TrackingAuthorizationStatus;
namespace attribution = platform::attribution;
namespace analytics = platform::analytics;
namespace remote = platform::remoteconfig;
namespace purchases = platform::purchases;

// [[noreturn]] lets the overrides below that have return types end in this call with no return
// statement.
[[noreturn]] void fail() { throw std::runtime_error("boom"); }

struct ThrowingAttribution final : attribution::AttributionClient {
  std::optional<attribution::Config> makeConfig(const std::string&, attribution::Environment) override {
    fail();
  }
  void start(const std::optional<attribution::Config>&) override { fail(); }
  std::optional<attribution::Attribution> attribution() override { fail(); }
  void updatePostbackConversionValue(std::int64_t, const std::string&, bool,
                                     std::function<void(const std::optional<std::string>&)>) override {
    fail();
  }
  void requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)>) override {
    fail();
  }
};

struct ThrowingAnalyticsClient final : analytics::AnalyticsClient {
  void track(analytics::EventRecord) override { fail(); }
  void identify(const analytics::Identify&) override { fail(); }
  void setUserId(const std::string&) override { fail(); }
  void add(std::shared_ptr<analytics::Plugin>) override { fail(); }
};

// The service builds its client without throwing; only the client's calls throw, so failures
// surface at track, identify and the other client calls.
struct ThrowingAnalytics final : analytics::AnalyticsService {
  std::shared_ptr<analytics::AnalyticsClient> makeClient(const analytics::Configuration&) override {
    return std::make_shared<ThrowingAnalyticsClient>();
  }
};

// One type serves as both service and client: remoteConfig() returns a fresh instance of the same
// type, whose client calls all throw.
struct ThrowingRemoteConfig final : remote::RemoteConfigService, remote::RemoteConfigClient {
  void configure(const remote::AppOptions&) override { fail(); }
  void setAnalyticsCollectionEnabled(bool) override { fail(); }
  std::shared_ptr<remote::RemoteConfigClient> remoteConfig() override {
    return std::shared_ptr<remote::RemoteConfigClient>(std::make_shared<ThrowingRemoteConfig>());
  }
  void ensureInitialized(ErrorCompletion) override { fail(); }
  void fetchAndActivate(FetchCompletion) override { fail(); }
  std::vector<std::string> remoteKeys() override { fail(); }
  remote::Bytes configValue(const std::string&) override { fail(); }
  void setDefaults(const std::optional<remote::Defaults>&) override { fail(); }
};

// Throws from every call; with `answerFirst`, answers a customer-information
// request before it throws.
struct ThrowingPurchases final : purchases::PurchasesClient {
  void setLogLevel(std::int64_t) override { fail(); }
  void configure(const purchases::Configuration&) override { fail(); }
  void logIn(const std::string&, purchases::Completion<purchases::LogInResult>) override { fail(); }
  void getOfferings(purchases::Completion<purchases::Offerings>) override { fail(); }
  void purchase(const std::shared_ptr<const purchases::Package>&,
                purchases::Completion<purchases::PurchaseResult>) override {
    fail();
  }
  void restorePurchases(purchases::Completion<purchases::CustomerInfo>) override { fail(); }
  // With answerFirst the completion runs with an empty CustomerInfo before the throw, so the
  // request already has an answer when the exception arrives.
  void getCustomerInfo(purchases::Completion<purchases::CustomerInfo> completion) override {
    if (answerFirst) completion(purchases::CustomerInfo{});
    fail();
  }
  void setAttributes(const std::map<std::string, std::string>&) override { fail(); }
  void setAdjustID(const std::string&) override { fail(); }

  bool answerFirst = false;
};

class ThrowingClientsTest : public ::testing::Test {
 protected:
  // The keys file has every section filled, and the two bundle files are named from app_code "t",
  // so initialize sets up each client. Tracking is authorized, and the throwing clients are
  // installed before any initialize.
  void SetUp() override {
    platform.bundle->add("LumoraKeys.json", R"({"app_code": "t", "adjust": "token",
      "amplitude": "key", "revenue_cat": {"sdk_id": "rc", "observer_mode": false},
      "firebase": {"appId": "a", "senderId": "s", "apiKey": "k", "projectId": "p"}})");
    platform.bundle->add("t-ios_events_included.json", R"({"a": true})");
    platform.bundle->add("t-ios_cv_sequences_us_sess_1.json", R"([{"a": {"cv": 3}}])");
    platform.device->setTrackingAuthorizationStatus(TrackingAuthorizationStatus::authorized);
    using platform::Platform;
    Platform::setAttributionClient(std::make_shared<ThrowingAttribution>());
    Platform::setAnalyticsService(std::make_shared<ThrowingAnalytics>());
    Platform::setRemoteConfigService(std::make_shared<ThrowingRemoteConfig>());
    Platform::setPurchasesClient(purchasesClient);
  }
  void TearDown() override { Lumora::terminate(); }

  template <class T>
  T run(std::future<T> future) {
    // Runs queued background tasks on the test thread until a pass finds none, so the future is
    // settled without worker threads; a task queued by another task runs in a later pass.
    while (platform.backgroundPool->runPending() > 0) {
    }
    return future.get();
  }
  std::size_t logged(std::string_view line) const {
    // Counts exact message matches, not substrings.
    const auto messages = log.messages();
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), line));
  }

  test::FakePlatform platform;
  std::shared_ptr<ThrowingPurchases> purchasesClient = std::make_shared<ThrowingPurchases>();
  // At error level the capture records only the error lines, which is the level at which thrown
  // calls are logged.
  test::LogCapture log{LogLevel::error};
};

TEST_F(ThrowingClientsTest, EachRequestEndsAsAClientFailureWould) {
  Lumora::initialize(Configuration(Configuration::Environment::sandbox, "LumoraKeys",
                                   LogLevel::error));
  Lumora::sendEvent(Event("a", std::nullopt));  // tracked, then a postback
  Lumora::setUserProperty("k", "v");
  Lumora::setAmplitudeUserId("user");
  Lumora::setDefaultValues({{"k", "v"}});

  // A dropped prompt: the status of that moment, and the completion form never runs.
  EXPECT_EQ(Lumora::promptTrackingAuthorization().get(), TrackingAuthorizationStatus::authorized);
  bool called = false;
  Lumora::promptTrackingAuthorization([&](TrackingAuthorizationStatus) { called = true; });
  EXPECT_FALSE(called);

  // A failed fetch, then no bytes for the value.
  const auto value = run(Lumora::remoteValue("k"));
  // The fetch failed, but a value still comes back, holding no bytes.
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->dataValue.empty());

  auto info = Lumora::customerInfo();
  auto offerings = Lumora::fetchOfferings();
  // Returns the PurchasesError's code and description, or "no error" if the future did not throw.
  const auto failure = [this](auto future) {
    try {
      run(std::move(future));
    } catch (const PurchasesError& error) {
      return std::to_string(error.code()) + " " + error.description();
    }
    return std::string("no error");
  };
  EXPECT_EQ(failure(std::move(info)), "-1 The purchases client failed: boom");
  EXPECT_EQ(failure(std::move(offerings)), "-1 The purchases client failed: boom");
  // A throwing restore yields nullptr rather than an exception.
  EXPECT_EQ(run(Lumora::restorePurchases("settings")), nullptr);

  // One line per thrown call.
  for (const auto* line :
       {"The attribution client threw from start: boom",
        "The remote-configuration client threw from setDefaults: boom",
        "The purchases client threw from getCustomerInfo: boom",
        "The purchases client threw from restorePurchases: boom"}) {
    // Each of these calls is made once, so its line must appear exactly once.
    EXPECT_EQ(logged(line), 1u) << line;
  }
  for (const auto* line : {"The attribution client threw from updatePostbackConversionValue: boom",
                           "The analytics client threw from track: boom",
                           "The analytics client threw from identify: boom"}) {
    // These calls may be made more than once, so at least one line each is required.
    EXPECT_GE(logged(line), 1u) << line;
  }
}

TEST_F(ThrowingClientsTest, AnAnswerGivenBeforeTheThrowCounts) {
  purchasesClient->answerFirst = true;
  Lumora::initialize(Configuration(Configuration::Environment::sandbox, "LumoraKeys",
                                   LogLevel::error));
  // The answer given before the throw settles the request, so the result is present rather than a
  // failure.
  EXPECT_TRUE(run(Lumora::customerInfo()));
}

// A task that throws on the library's own threads ends; the thread goes on.
TEST(ThrowingTaskTest, TheWorkerThreadSurvives) {
  // Both executors have a single worker, so the third task can run only if the thread that saw
  // both throws carries on.
  const std::vector<std::pair<std::string, std::shared_ptr<platform::Executor>>> executors = {
      {"SerialQueue", std::make_shared<platform::SerialQueue>()},
      {"ThreadPool", std::make_shared<platform::ThreadPool>(1)}};
  for (const auto& [name, executor] : executors) {
    test::LogCapture log(LogLevel::error);
    executor->post([] { throw std::runtime_error("task failed"); });
    // A thrown int checks that exceptions not derived from std::exception are caught too.
    executor->post([] { throw 7; });
    std::promise<void> ran;
    executor->post([&ran] { ran.set_value(); });
    // The ten-second bound makes a dead worker fail the test instead of hanging it.
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << name;
    // A std::exception is logged with its what() text; any other thrown value gets a fixed phrase.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "A background task ended with an exception: task failed",
                  "A background task ended with an exception: an exception of unknown type"}))
        << name;
  }
}

}  // namespace
}  // namespace lumora
