// The purchases client wrapper and the facade's purchase operations, over a
// fake purchases client that answers as each test tells it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Facade.h"
#include "lumora/Lumora.h"
#include "lumora/platform/linux/ThreadPool.h"
#include "monetisation/ClientObjects.h"
#include "monetisation/PurchasesAccess.h"
#include "monetisation/RevenueCatWrapper.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
namespace client = platform::purchases;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using platform::DefaultsValue;
using test::clientPackage;
using test::kMonth;
using test::kYear;

// The text that the wrapper's debug messages start with, as the LogLine expectations below show.
const std::string kBag = "\U0001F6CD\uFE0F ";

// Every call the library made, as one ordered list of lines, across the
// purchases client, the analytics client and the store.
class Trace {
 public:
  // Locked because the fake client, the analytics tracer and the defaults store add lines from
  // pool threads and answering threads.
  void add(std::string line) {
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // The lines starting with any of the prefixes, in order.
  std::vector<std::string> only(std::vector<std::string> prefixes) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      // rfind(p, 0) == 0 only looks for p starting at position 0, so it is a prefix test.
      if (std::any_of(prefixes.begin(), prefixes.end(),
                      [&](const std::string& p) { return line.rfind(p, 0) == 0; })) {
        out.push_back(line);
      }
    }
    return out;
  }
  // Called by start(), so each test sees only the calls made after initialization.
  void clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  // Mutable so that the const only() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A purchases client answering on the calling thread. It answers once, twice,
// never (dropping the completion) or later (holding it), as told; a failure,
// when set, answers every request.
class FakePurchasesClient final : public client::PurchasesClient {
 public:
  enum class Delivery { once, twice, drop, raceTwice };

  // Holds a reference; the fixture declares trace before purchases, so the trace is built first
  // and destroyed last.
  explicit FakePurchasesClient(Trace& trace) : trace_(trace) {}

  void setLogLevel(std::int64_t rawValue) override {
    record("setLogLevel " + std::to_string(rawValue));
  }
  void configure(const client::Configuration& c) override {
    record("configure apiKey=" + c.apiKey + " storeKit2=" +
           (c.usesStoreKit2IfAvailable ? "on" : "off") +
           " observerMode=" + (c.observerMode ? "on" : "off"));
  }
  void logIn(const std::string& appUserId,
             client::Completion<client::LogInResult> completion) override {
    record("logIn " + appUserId);
    deliver(std::move(completion), answer(client::LogInResult{customer(), true}));
  }
  void getOfferings(client::Completion<client::Offerings> completion) override {
    record("getOfferings");
    client::Offerings offerings;
    {
      const std::lock_guard lock(mutex_);
      // Copied under the lock so a concurrent setOfferings cannot change it mid-read; the answer
      // is delivered outside the lock.
      offerings = offerings_;
    }
    deliver(std::move(completion), answer(std::move(offerings)));
  }
  void purchase(const std::shared_ptr<const client::Package>& package,
                client::Completion<client::PurchaseResult> completion) override {
    record("purchase " + (package ? package->identifier : std::string("null")));
    // No transaction when the purchase is cancelled or the package is null; otherwise one for the
    // package's store product with quantity 1.
    client::PurchaseResult result{std::nullopt, customer(), cancel_};
    if (!result.userCancelled && package) {
      result.transaction = client::StoreTransaction{
          package->storeProduct.productIdentifier, Date(std::chrono::seconds(1'700'000'000)),
          "transaction-1", 1};
    }
    deliver(std::move(completion), answer(std::move(result)));
  }
  void restorePurchases(client::Completion<client::CustomerInfo> completion) override {
    record("restorePurchases");
    deliver(std::move(completion), answer(customer()));
  }
  void getCustomerInfo(client::Completion<client::CustomerInfo> completion) override {
    record("getCustomerInfo");
    deliver(std::move(completion), answer(customer()));
  }
  void setAttributes(const std::map<std::string, std::string>& attributes) override {
    std::string line = "setAttributes";
    // std::map iterates in key order, so the traced line is the same on every run.
    for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
    record(line);
  }
  void setAdjustID(const std::string& adjustId) override { record("setAdjustID " + adjustId); }

  // Controls, set before the requests they are for.
  void setDelivery(Delivery delivery) {
    const std::lock_guard lock(mutex_);
    delivery_ = delivery;
  }
  void failWith(std::optional<client::Error> error) {
    const std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  // cancel_ is atomic rather than guarded by mutex_, since purchase reads it without taking the
  // lock.
  void setCancel(bool cancel) { cancel_ = cancel; }
  void setActiveSubscriptions(std::set<std::string> identifiers) {
    const std::lock_guard lock(mutex_);
    customer_.activeSubscriptions = std::move(identifiers);
  }
  void setEntitlement(const std::string& identifier, bool active) {
    const std::lock_guard lock(mutex_);
    // operator[] creates the entitlement on first use, so a later call with the same identifier
    // only updates isActive.
    customer_.entitlements.all[identifier].identifier = identifier;
    customer_.entitlements.all[identifier].isActive = active;
  }
  void setOfferings(client::Offerings offerings) {
    const std::lock_guard lock(mutex_);
    offerings_ = std::move(offerings);
  }
  // Answers the held requests, each from a thread of its own, all at once.
  void answerHeld() {
    std::vector<std::function<void()>> held;
    {
      const std::lock_guard lock(mutex_);
      // Swapped out under the lock, so the completions run without it held.
      held.swap(held_);
    }
    std::vector<std::thread> threads;
    // Every thread starts before any is joined, so the two answers to one request can run at the
    // same time.
    for (auto& answer : held) threads.emplace_back(std::move(answer));
    for (auto& thread : threads) thread.join();
  }

 private:
  void record(const std::string& line) { trace_.add("[Purchases] " + line); }

  // Returns a copy taken under the lock: the answer carries the customer as it was when the
  // request arrived.
  client::CustomerInfo customer() {
    const std::lock_guard lock(mutex_);
    return customer_;
  }
  template <class T>
  client::Answer<T> answer(T value) {
    const std::lock_guard lock(mutex_);
    // A set failure replaces the answer, whatever value the request built.
    if (failure_) return *failure_;
    return value;
  }
  template <class T>
  void deliver(client::Completion<T> completion, client::Answer<T> answer) {
    Delivery delivery;
    {
      const std::lock_guard lock(mutex_);
      // Read once under the lock; the completions below are called without it held.
      delivery = delivery_;
    }
    switch (delivery) {
      case Delivery::once:
        completion(std::move(answer));
        break;
      case Delivery::twice:
        // The first call gets a copy, so the second can still move the answer.
        completion(answer);
        completion(std::move(answer));
        break;
      case Delivery::drop:
        break;  // the completion is destroyed uncalled on return
      case Delivery::raceTwice: {
        // Kept for `answerHeld`, which answers twice from two threads at once.
        const std::lock_guard lock(mutex_);
        // Each held function captures its own copies of the completion and the answer.
        for (int i = 0; i < 2; ++i) held_.push_back([completion, answer] { completion(answer); });
        break;
      }
    }
  }

  Trace& trace_;
  std::mutex mutex_;
  // once by default, so tests that never call setDelivery get a single immediate answer.
  Delivery delivery_ = Delivery::once;
  std::optional<client::Error> failure_;
  std::atomic<bool> cancel_{false};
  client::CustomerInfo customer_;
  client::Offerings offerings_;
  std::vector<std::function<void()>> held_;
};

// A user-defaults store that traces every write of the premium flag and the
// conversion value.
class TracedDefaults final : public platform::UserDefaults {
 public:
  TracedDefaults(std::shared_ptr<platform::UserDefaults> inner, Trace& trace)
      : inner_(std::move(inner)), trace_(trace) {}
  std::optional<DefaultsValue> object(std::string_view key) override { return inner_->object(key); }
  void set(std::string_view key, const std::optional<DefaultsValue>& value) override {
    // Only these two keys are traced; every write still reaches the inner store.
    if (key == "LM_is_user_premium" || key == "LM_conversion_value") {
      trace_.add("[Store] " + std::string(key) + "=" +
                 (value ? platform::describe(*value) : std::string("none")));
    }
    inner_->set(key, value);
  }
  void removeObject(std::string_view key) override { inner_->removeObject(key); }

 private:
  std::shared_ptr<platform::UserDefaults> inner_;
  Trace& trace_;
};

// The keys file contents: its revenue_cat section is what makes initialization configure the
// purchases client, which tests with kMinimalKeys leave out.
constexpr std::string_view kKeys = R"({"app_code": "t", "adjust": "token", "amplitude": "key",
  "revenue_cat": {"sdk_id": "rc-secret-key", "observer_mode": false}})";

std::shared_ptr<const client::Package> monthly() {
  // Package type 5, monthly, with a one-month period, which the payment events report as "name":
  // 30.
  return clientPackage("monthly", 5, client::SubscriptionPeriod{1, kMonth});
}

// What the analytics client received: "name {properties}" per event.
std::vector<std::string> eventLines(const platform::analytics::LocalAnalyticsService& analytics) {
  std::vector<std::string> out;
  for (const auto& e : analytics.events()) {
    out.push_back(e.eventType +
                  (e.eventProperties ? " " + EventValue(*e.eventProperties).description() : ""));
  }
  return out;
}

template <class T>
bool ready(const std::future<T>& f) {
  // A zero timeout only polls, so this never blocks on an unfinished future.
  return f.wait_for(0s) == std::future_status::ready;
}

using Failure = std::pair<std::int64_t, std::string>;

// The code and text of the PurchasesError the future throws.
template <class T>
Failure thrownBy(std::future<T>& f) {
  // Any other exception escapes and fails the test; a normal return gives code 0 and the text
  // below.
  try {
    f.get();
  } catch (const PurchasesError& e) {
    return {e.code(), e.description()};
  }
  return {0, "nothing thrown"};
}

class PurchasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Not the first launch: the first-launch conversion rule, which stores the
    // premium flag itself, stays out of the way.
    platform.defaults->set("LM_app_opened_count", DefaultsValue(std::int64_t{1}));
    // Installed before start() initializes the library, so initialization configures this fake
    // client.
    platform::Platform::setPurchasesClient(purchases);
    // Every defaults write now passes through TracedDefaults, while platform.defaults still holds
    // the values that stored() reads.
    platform::Platform::setStandardUserDefaults(
        std::make_shared<TracedDefaults>(platform.defaults, trace));
    platform.analytics->setTracer([this](const std::string& line) {
      // Without the device identifiers, which no test here looks at.
      trace.add(line.substr(0, line.find(" deviceId=")));
    });
  }
  void TearDown() override {
    // Terminating here lets the next test's start() initialize afresh; tests that loop also
    // terminate themselves before starting again.
    Lumora::terminate();
    platform.analytics->setTracer(nullptr);
  }

  void start(std::string_view keys = kKeys, LogLevel level = LogLevel::verbose) {
    platform.bundle->add("LumoraKeys.json", std::string(keys));
    Lumora::initialize(Configuration(Configuration::Environment::sandbox, "LumoraKeys", level));
    // Clearing after initialize drops the start-up events and calls, so expectations cover only
    // the test's own actions.
    platform.analytics->clear();
    trace.clear();
  }
  // Background work such as client requests stays queued until run() runs the pool's pending
  // tasks.
  void run() { platform.backgroundPool->runPending(); }
  std::vector<std::string> events() const { return eventLines(*platform.analytics); }
  std::optional<DefaultsValue> stored(std::string_view key) const {
    return platform.defaults->object(key);
  }
  std::string premium() const {
    const auto properties = platform.analytics->userProperties();
    const auto it = properties.find("premium");
    // "<unset>" means no premium property was ever set, which differs from "no".
    return it == properties.end() ? "<unset>" : it->second;
  }

  test::FakePlatform platform;
  Trace trace;
  std::shared_ptr<FakePurchasesClient> purchases = std::make_shared<FakePurchasesClient>(trace);
};

// The wrapper.

TEST_F(PurchasesTest, TheWrapperConfiguresTheClientByRawLevelWithoutStoreKit2) {
  struct Row {
    LogLevel level;
    int raw;
    bool observerMode;
  };
  // The raw levels do not follow LogLevel's declaration order: verbose maps to 4 and debug to 0.
  const Row rows[] = {{LogLevel::verbose, 4, false},
                      {LogLevel::debug, 0, true},
                      {LogLevel::info, 1, false},
                      {LogLevel::warn, 2, true},
                      {LogLevel::error, 3, false}};
  for (const auto& row : rows) {
    trace.clear();
    test::LogCapture capture(row.level);
    const std::string mode = row.observerMode ? "on" : "off";
    // observer_mode from the keys passes straight into configure.
    const auto keys = LumoraKeys::RevenueCat::decode(
        R"({"sdk_id": "key", "observer_mode": )" + std::string(row.observerMode ? "true" : "false") +
        "}");
    ASSERT_TRUE(keys);
    // Constructing the wrapper alone calls setLogLevel and then configure on the client, in that
    // order.
    const RevenueCatWrapper wrapper(*keys, purchases);
    EXPECT_THAT(trace.only({"[Purchases]"}),
                ElementsAre("[Purchases] setLogLevel " + std::to_string(row.raw),
                            "[Purchases] configure apiKey=key storeKit2=off observerMode=" + mode));
    EXPECT_THAT(capture.lines(), IsEmpty());  // nothing logged, the key least of all
  }
}

TEST_F(PurchasesTest, TheWrapperLogsEachOfferingAndEachPurchaseButNoFailure) {
  test::LogCapture capture;
  const RevenueCatWrapper wrapper(*LumoraKeys::RevenueCat::decode(R"({"sdk_id": "k",
      "observer_mode": false})"), purchases);

  std::vector<std::string> identifiers;
  const auto offerings = [&] {
    identifiers.clear();
    // Answer is a variant; std::get throws bad_variant_access if an error arrives instead, which
    // fails the test.
    wrapper.fetchOfferings([&](RevenueCatWrapper::Answer<Offerings>&& answer) {
      for (const auto& [id, offering] : std::get<Offerings>(answer).all()) identifiers.push_back(id);
    });
  };
  offerings();
  EXPECT_THAT(identifiers, IsEmpty());
  EXPECT_THAT(capture.lines(), IsEmpty());

  client::Offerings two;
  // Added as zeta then alpha; both the identifiers and the log lines come out alphabetically.
  for (const std::string id : {"zeta", "alpha"}) {
    auto offering = std::make_shared<client::Offering>();
    offering->identifier = id;
    two.all[id] = offering;
  }
  purchases->setOfferings(two);
  offerings();
  EXPECT_THAT(identifiers, ElementsAre("alpha", "zeta"));
  EXPECT_THAT(capture.lines(),
              ElementsAre(test::LogLine{LogLevel::debug, kBag + "Fetched offerings alpha",
                                        "RevenueCatWrapper", "fetchOfferings()"},
                          test::LogLine{LogLevel::debug, kBag + "Fetched offerings zeta",
                                        "RevenueCatWrapper", "fetchOfferings()"}));

  // Each purchase, cancelled or not, gives exactly one debug line holding a description of the
  // result.
  for (const bool cancel : {false, true}) {
    capture.clear();
    purchases->setCancel(cancel);
    std::optional<PurchaseResultData> result;
    // The fake answers on the calling thread, so result is already set when purchase returns.
    wrapper.purchase(monthly(), [&](RevenueCatWrapper::Answer<PurchaseResultData>&& answer) {
      result = std::get<PurchaseResultData>(std::move(answer));
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->userCancelled, cancel);
    EXPECT_EQ(result->transaction.has_value(), !cancel);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::debug);
    EXPECT_EQ(lines[0].file, "RevenueCatWrapper");
    EXPECT_EQ(lines[0].function, "purchase(package:)");
    EXPECT_THAT(lines[0].message, StartsWith(kBag + "Purchase PurchaseResult("));
    EXPECT_NE(lines[0].message.find(cancel ? "userCancelled: true" : "userCancelled: false"),
              std::string::npos);
    if (!cancel) {
      EXPECT_NE(lines[0].message.find("productIdentifier: \"product.monthly\""),
                std::string::npos);
    }
  }

  capture.clear();
  // From here every request fails; the wrapper hands the client's code and text through unchanged
  // and logs nothing for them.
  purchases->failWith(client::Error{7, "store down"});
  std::optional<client::Error> failure;
  wrapper.purchase(monthly(), [&](RevenueCatWrapper::Answer<PurchaseResultData>&& answer) {
    failure = std::get<client::Error>(answer);
  });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, 7);
  EXPECT_EQ(failure->description, "store down");
  EXPECT_THAT(capture.lines(), IsEmpty());

  // The restore line comes before the client is asked, whatever it answers.
  wrapper.restorePurchases([&](auto&&) { trace.add("answered"); });
  EXPECT_THAT(capture.messages(), ElementsAre(kBag + "Restoring purchase..."));
  EXPECT_EQ(capture.lines()[0].function, "restorePurchases()");
  EXPECT_THAT(trace.only({"[Purchases] restore", "answered"}),
              ElementsAre("[Purchases] restorePurchases", "answered"));
}

// Start-up and identifiers.

TEST_F(PurchasesTest, StartUpConfiguresTheClientAndHandsItTheIdentifiers) {
  // Delivered before initialize, so the attribution is already known when the purchases client is
  // set up.
  platform.attribution->deliverAttribution(platform::attribution::Attribution{"early-adid"});
  test::LogCapture capture;
  platform.bundle->add("LumoraKeys.json", std::string(kKeys));
  Lumora::initialize(
      Configuration(Configuration::Environment::sandbox, "LumoraKeys", LogLevel::verbose));

  // The analytics user id is read back from the defaults, so the test need not know how it was
  // made.
  const auto userId = std::get<std::string>(*stored("LM_amplitude_user_id"));
  const auto calls = trace.only({"[Purchases]"});
  // Only positions 0, 2 and 3 are pinned; calls[1] lies between setLogLevel and setAdjustID.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "[Purchases] setLogLevel 4");
  EXPECT_EQ(calls[2], "[Purchases] setAdjustID early-adid");
  EXPECT_EQ(calls[3], "[Purchases] setAttributes $amplitudeUserId=" + userId);
  std::vector<test::LogLine> purchaseLines;
  for (const auto& line : capture.lines()) {
    if (line.file == "LumoraAnalytics+Purchases") purchaseLines.push_back(line);
    // The sdk_id from kKeys must appear in no log line, whatever file it comes from.
    EXPECT_EQ(line.message.find("rc-secret-key"), std::string::npos) << line.message;
  }
  EXPECT_THAT(purchaseLines,
              ElementsAre(test::LogLine{LogLevel::debug, "initializing RevenueCat",
                                        "LumoraAnalytics+Purchases", "initRevenueCat(withKeys:)"},
                          test::LogLine{LogLevel::debug, "setting attribution to RevenueCat",
                                        "LumoraAnalytics+Purchases",
                                        "initRevenueCat(withKeys:)"}));

  // Later: a new attribution and a new user id, of any bytes, reach the
  // clients unchanged (the analytics stand-in's trace line shows it escaped).
  trace.clear();
  platform.attribution->deliverAttribution(platform::attribution::Attribution{"late-adid"});
  // Bytes that are not valid UTF-8, with a newline and a control character among them.
  const std::string odd = "user\n\xff\x01 \xe2\x82";
  Lumora::setAmplitudeUserId(odd);
  EXPECT_THAT(trace.only({"[Purchases]", "[Analytics] setUserId"}),
              ElementsAre("[Purchases] setAdjustID late-adid",
                          "[Analytics] setUserId user\\n\\xFF\\u0001 \\xE2\\x82",
                          "[Purchases] setAttributes $amplitudeUserId=" + odd));
  EXPECT_EQ(platform.analytics->userId(), odd);
  EXPECT_EQ(stored("LM_amplitude_user_id"), DefaultsValue(odd));
}

TEST_F(PurchasesTest, WithoutAnAttributionRecordNoIdentifierIsHandedOver) {
  test::LogCapture capture;
  start();
  EXPECT_FALSE(capture.contains("setting attribution to RevenueCat"));
  EXPECT_TRUE(capture.contains("initializing RevenueCat"));
  EXPECT_THAT(trace.only({"[Purchases] setAdjustID"}), IsEmpty());
  // An attribution record with no identifier hands nothing over either.
  platform.attribution->deliverAttribution(platform::attribution::Attribution{std::nullopt});
  EXPECT_THAT(trace.only({"[Purchases] setAdjustID"}), IsEmpty());
}

TEST_F(PurchasesTest, WithoutARevenueCatSectionTheClientIsNeverUsed) {
  // kMinimalKeys has no revenue_cat section, so every operation below must end without reaching
  // the client.
  start(test::kMinimalKeys);
  const auto package = detail::PurchasesAccess::package(monthly());
  auto purchase = Lumora::purchase(*package, "paywall");
  auto restore = Lumora::restorePurchases("settings");
  auto info = Lumora::customerInfo();
  auto offerings = Lumora::fetchOfferings();
  auto current = Lumora::fetchCurrentOffering();
  Lumora::setRevenueCatUserId("user");
  Lumora::setAmplitudeUserId("user");
  platform.attribution->deliverAttribution(platform::attribution::Attribution{"adid"});
  run();
  ASSERT_TRUE(ready(purchase) && ready(restore) && ready(info) && ready(offerings) &&
              ready(current));
  EXPECT_EQ(purchase.get(), std::nullopt);
  // Restore and the two pointer results give nullptr, the optional ones nullopt; none of them
  // throws.
  EXPECT_EQ(restore.get(), nullptr);
  EXPECT_EQ(info.get(), nullptr);
  EXPECT_EQ(offerings.get(), std::nullopt);
  EXPECT_EQ(current.get(), nullptr);
  // Purchase and restore still send their start and failure events; customerInfo and the two
  // offerings fetches send none.
  EXPECT_THAT(events(), ElementsAre(R"(payment_start {"name": 30, "source": "paywall"})",
                                    R"(payment_failure {"name": 30, "source": "paywall"})",
                                    R"(payment_restore_fail {"source": "settings"})"));
  EXPECT_THAT(trace.only({"[Purchases]"}), IsEmpty());
}

// Purchases.

TEST_F(PurchasesTest, ASuccessfulPurchaseFinishesThenMakesTheUserPremiumThenStoresTheFlag) {
  start();
  const auto package = detail::PurchasesAccess::package(monthly());
  auto future = Lumora::purchase(*package, "paywall");
  // "payment_start" is sent at the call; the client is asked on the pool.
  EXPECT_THAT(events(), ElementsAre(R"(payment_start {"name": 30, "source": "paywall"})"));
  EXPECT_FALSE(ready(future));
  run();
  ASSERT_TRUE(ready(future));
  const auto result = future.get();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->userCancelled);
  ASSERT_TRUE(result->transaction);
  // product.monthly comes from the fake's transaction, made from the package's store product.
  EXPECT_EQ(result->transaction->productIdentifier, "product.monthly");
  // The client is asked only after payment_start is tracked, and the flag write is the last step,
  // after the premium identify.
  EXPECT_THAT(
      trace.only({"[Analytics] track", "[Analytics] identify", "[Store]", "[Purchases]"}),
      ElementsAre(R"([Analytics] track payment_start {"name": 30, "source": "paywall"})",
                  "[Purchases] purchase monthly",
                  R"([Analytics] track payment_finish {"name": 30, "product_id": "product.monthly", "source": "paywall"})",
                  "[Analytics] identify $set premium=yes", "[Store] LM_is_user_premium=true"));
}

TEST_F(PurchasesTest, CancelledFailedAndPeriodlessPurchases) {
  struct Row {
    const char* name;
    std::shared_ptr<const client::Package> package;
    bool cancel;
    std::optional<client::Error> failure;
    std::vector<std::string> events;
    std::string premium;
  };
  // A client failure sends no payment_failure here, unlike the case without a revenue_cat section;
  // a lifetime package without a period reports name 0, and a two-year period still 365.
  const std::vector<Row> rows = {
      {"cancelled", monthly(), true, std::nullopt,
       {R"(payment_start {"name": 30, "source": "paywall"})",
        R"(payment_cancel {"source": "paywall"})"},
       "<unset>"},
      {"failed in the client", monthly(), false, client::Error{23, "no network"},
       {R"(payment_start {"name": 30, "source": "paywall"})"}, "<unset>"},
      {"no subscription period", clientPackage("lifetime", 0), false, std::nullopt,
       {R"(payment_start {"name": 0, "source": "paywall"})",
        R"(payment_finish {"name": 0, "product_id": "product.lifetime", "source": "paywall"})"},
       "yes"},
      {"a year counts its unit once", clientPackage("annual", 1, client::SubscriptionPeriod{2, kYear}),
       false, std::nullopt,
       {R"(payment_start {"name": 365, "source": "paywall"})",
        R"(payment_finish {"name": 365, "product_id": "product.annual", "source": "paywall"})"},
       "yes"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    start();
    purchases->setCancel(row.cancel);
    purchases->failWith(row.failure);
    auto future = Lumora::purchase(*detail::PurchasesAccess::package(row.package), "paywall");
    run();
    ASSERT_TRUE(ready(future));
    EXPECT_EQ(events(), row.events);
    EXPECT_EQ(premium(), row.premium);
    EXPECT_EQ(stored("LM_is_user_premium"), DefaultsValue(row.premium == "yes"));
    if (row.failure) {
      EXPECT_EQ(thrownBy(future), (Failure{row.failure->code, row.failure->description}));
    } else {
      const auto result = future.get();
      ASSERT_TRUE(result);
      EXPECT_EQ(result->userCancelled, row.cancel);
      ASSERT_NE(result->customerInfo, nullptr);
    }
    // Terminated inside the loop so the next start() initializes again.
    Lumora::terminate();
    // Written to the inner store directly, past the trace, so every row starts with the flag
    // false.
    platform.defaults->set("LM_is_user_premium", DefaultsValue(false));
  }
}

// The purchase's own "payment_finish" still moves the conversion value; the
// next event finds the user premium and moves it no more.
TEST_F(PurchasesTest, APurchaseStillGivesItsConversionValueAndTheNextEventNone) {
  // The events file and the sequence give payment_finish__30 the value 20 and "a" the value 40.
  platform.bundle->add("t-ios_events_included.json", R"({"payment_finish__30": true, "a": true})");
  platform.bundle->add("t-ios_cv_sequences_us_D0.json",
                       R"([{"payment_finish__30": {"cv": 20}, "a": {"cv": 40},
                            "payment_finish__30|a": {"cv": 40}}])");
  start(R"({"app_code": "t", "adjust": "token", "amplitude": "key",
    "conversion_value": {"bottom_tier": {}, "top_tier": {}, "us_tier": {}},
    "revenue_cat": {"sdk_id": "k", "observer_mode": false}})");
  auto future = Lumora::purchase(*detail::PurchasesAccess::package(monthly()), "paywall");
  run();
  ASSERT_TRUE(future.get());
  Lumora::sendEvent(Event("a", std::nullopt));
  platform.attribution->drain();
  std::vector<std::int64_t> values;
  for (const auto& postback : platform.attribution->postbacks()) values.push_back(postback.value);
  // One postback of 20; the sequence's 40 for "a" is never posted.
  EXPECT_THAT(values, ElementsAre(20));
  // The conversion value is written before the premium flag.
  EXPECT_THAT(trace.only({"[Store]"}),
              ElementsAre("[Store] LM_conversion_value=20", "[Store] LM_is_user_premium=true"));
}

TEST_F(PurchasesTest, TheHostsPaymentEventsGoThroughTheDispatcher) {
  start();
  // A source with a newline and a byte that is not UTF-8 reaches the event properties as it is.
  const std::string source = "pay\nwall \xff";
  Lumora::startedPurchasing(7, source);
  Lumora::paymentFailed(7, source);
  Lumora::paymentCancelledForSubscription(source);
  Lumora::paymentRestored(source);
  Lumora::paymentRestoredFailed(source);
  // Start, failure, cancel and both restore events leave premium unset; only the finish below sets
  // it.
  EXPECT_EQ(premium(), "<unset>");
  Lumora::succesfullyPurchased("pro.weekly", 7, source);
  const std::string s = R"("source": ")" + source + R"(")";
  EXPECT_THAT(events(), ElementsAre(R"(payment_start {"name": 7, )" + s + "}",
                                    R"(payment_failure {"name": 7, )" + s + "}",
                                    "payment_cancel {" + s + "}", "payment_restore {" + s + "}",
                                    "payment_restore_fail {" + s + "}",
                                    R"(payment_finish {"name": 7, "product_id": "pro.weekly", )" +
                                        s + "}"));
  EXPECT_THAT(trace.only({"[Analytics] identify", "[Store]"}),
              ElementsAre("[Analytics] identify $set premium=yes",
                          "[Store] LM_is_user_premium=true"));
}

// Restores and the premium property.

TEST_F(PurchasesTest, RestoresSendOneEventPerActiveSubscriptionAndNeverThrow) {
  struct Row {
    const char* name;
    std::set<std::string> active;
    std::optional<client::Error> failure;
    std::vector<std::string> events;
    std::string premium;
    bool result;
  };
  const std::string restore = R"(payment_restore {"source": "settings"})";
  // One payment_restore per active subscription and none for none, with premium following whether
  // any is active; a client failure sends one payment_restore_fail, leaves premium unset and gives
  // nullptr.
  const std::vector<Row> rows = {
      {"three active", {"a", "b", "c"}, std::nullopt, {restore, restore, restore}, "yes", true},
      {"none active", {}, std::nullopt, {}, "no", true},
      {"failed in the client", {"a"}, client::Error{5, "offline"},
       {R"(payment_restore_fail {"source": "settings"})"}, "<unset>", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    start();
    purchases->setActiveSubscriptions(row.active);
    purchases->failWith(row.failure);
    auto future = Lumora::restorePurchases("settings");
    run();
    ASSERT_TRUE(ready(future));
    const auto info = future.get();  // never throws
    EXPECT_EQ(info != nullptr, row.result);
    if (info) {
      EXPECT_EQ(info->activeSubscriptions, row.active);
    }
    EXPECT_EQ(events(), row.events);
    EXPECT_EQ(premium(), row.premium);
    // No row writes the stored premium flag; only purchases do.
    EXPECT_THAT(trace.only({"[Store]"}), IsEmpty());
    Lumora::terminate();
  }
}

TEST_F(PurchasesTest, PremiumFollowsTheArgumentAndActiveSubscriptionsOnly) {
  start();
  // setIsUserPremium sets only the analytics property; no flag write is traced.
  Lumora::setIsUserPremium(true);
  EXPECT_EQ(premium(), "yes");
  Lumora::setIsUserPremium(false);
  EXPECT_EQ(premium(), "no");
  EXPECT_THAT(trace.only({"[Store]"}), IsEmpty());

  // Entitlements play no part.
  purchases->setEntitlement("pro", true);
  auto info = Lumora::customerInfo();
  run();
  ASSERT_NE(info.get(), nullptr);
  EXPECT_EQ(premium(), "no");

  // A customerInfo answer with an active subscription turns premium to yes without storing the
  // flag.
  purchases->setActiveSubscriptions({"product.monthly"});
  info = Lumora::customerInfo();
  run();
  EXPECT_EQ(info.get()->activeSubscriptions, std::set<std::string>{"product.monthly"});
  EXPECT_EQ(premium(), "yes");
  EXPECT_THAT(trace.only({"[Store]"}), IsEmpty());

  purchases->failWith(client::Error{9, "denied"});
  info = Lumora::customerInfo();
  run();
  EXPECT_EQ(thrownBy(info), (Failure{9, "denied"}));
  // A failed request leaves the last premium value in place.
  EXPECT_EQ(premium(), "yes");
}

TEST_F(PurchasesTest, OfferingsThroughTheWrapperAndTheCurrentOneStraightFromTheClient) {
  test::LogCapture capture;
  start();
  client::Offerings offerings;
  auto main = std::make_shared<client::Offering>();
  main->identifier = "main";
  // No current offering is set on the client yet, so fetchOfferings gives a null current and
  // fetchCurrentOffering nullptr.
  main->availablePackages = {monthly()};
  offerings.all["main"] = main;
  purchases->setOfferings(offerings);

  auto all = Lumora::fetchOfferings();
  auto current = Lumora::fetchCurrentOffering();
  run();
  const auto got = all.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->all().size(), 1u);
  EXPECT_EQ(got->current, nullptr);
  EXPECT_EQ(current.get(), nullptr);
  const auto messages = capture.messages();
  // Counted, so that fetchCurrentOffering, run in the same pass, is seen to add no second line.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), kBag + "Fetched offerings main"), 1);

  offerings.current = main;
  purchases->setOfferings(offerings);
  capture.clear();
  current = Lumora::fetchCurrentOffering();
  run();
  const auto offering = current.get();
  ASSERT_NE(offering, nullptr);
  EXPECT_EQ(offering->identifier(), "main");
  ASSERT_EQ(offering->availablePackages().size(), 1u);
  EXPECT_EQ(offering->availablePackages()[0]->identifier(), "monthly");
  EXPECT_THAT(capture.messages(), IsEmpty());

  purchases->failWith(client::Error{3, "bad key"});
  all = Lumora::fetchOfferings();
  current = Lumora::fetchCurrentOffering();
  run();
  // Both fetches rethrow the client's code and text through their futures.
  EXPECT_EQ(thrownBy(all), (Failure{3, "bad key"}));
  EXPECT_EQ(thrownBy(current), (Failure{3, "bad key"}));
}

TEST_F(PurchasesTest, LogInRunsInTheBackgroundAndAFailureLeavesNoTrace) {
  test::LogCapture capture;
  start();
  capture.clear();
  const std::string odd = "id\t\xfe";
  // The call only queues the logIn and returns; the client sees nothing until run().
  Lumora::setRevenueCatUserId(odd);
  EXPECT_THAT(trace.only({"[Purchases]"}), IsEmpty());  // returned at once
  // Set between the two calls, yet both logIns run later, under it; neither failure is logged.
  purchases->failWith(client::Error{1, "no"});
  Lumora::setRevenueCatUserId("other");
  run();
  EXPECT_THAT(trace.only({"[Purchases]"}),
              ElementsAre("[Purchases] logIn " + odd, "[Purchases] logIn other"));
  EXPECT_THAT(capture.lines(), IsEmpty());
}

// Answers twice, never or not at all.

// Every asynchronous operation once, with what each must end with when its
// request gets no answer: the events sent and, in `outcome`, what `get()`
// gives.
struct Operations {
  std::future<std::optional<PurchaseResultData>> purchase;
  std::future<std::shared_ptr<CustomerInfo>> restore;
  std::future<std::shared_ptr<CustomerInfo>> info;
  std::future<std::optional<Offerings>> offerings;
  std::future<std::shared_ptr<Offering>> current;

  // Starts all five requests in one braced list, which evaluates left to right, so purchase is
  // asked first and current last.
  static Operations start() {
    const auto package = detail::PurchasesAccess::package(monthly());
    return {Lumora::purchase(*package, "paywall"), Lumora::restorePurchases("settings"),
            Lumora::customerInfo(), Lumora::fetchOfferings(), Lumora::fetchCurrentOffering()};
  }
  bool allReady() const {
    return ready(purchase) && ready(restore) && ready(info) && ready(offerings) && ready(current);
  }
  // Every future ended as a request without an answer ends.
  void expectNoAnswer() {
    // The code and text the library gives a request that ends without an answer.
    const Failure none(kNoAnswerCode, std::string(kNoAnswerDescription));
    EXPECT_EQ(thrownBy(purchase), none);
    // Restore alone returns nullptr instead of throwing.
    EXPECT_EQ(restore.get(), nullptr);
    EXPECT_EQ(thrownBy(info), none);
    EXPECT_EQ(thrownBy(offerings), none);
    EXPECT_EQ(thrownBy(current), none);
  }
};

TEST_F(PurchasesTest, ACompletionDroppedByTheClientEndsTheRequestAsAFailure) {
  start();
  purchases->setDelivery(FakePurchasesClient::Delivery::drop);
  // An active subscription is set, yet the restore sends no payment_restore, since its answer
  // never comes.
  purchases->setActiveSubscriptions({"a"});
  auto ops = Operations::start();
  run();
  ASSERT_TRUE(ops.allReady());
  ops.expectNoAnswer();
  // No payment_failure follows the unanswered purchase; restore sends its failure event.
  EXPECT_THAT(events(), ElementsAre(R"(payment_start {"name": 30, "source": "paywall"})",
                                    R"(payment_restore_fail {"source": "settings"})"));
  // Five client calls, one per operation, although none was answered.
  EXPECT_EQ(trace.only({"[Purchases]"}).size(), 5u);
}

TEST_F(PurchasesTest, ARequestDroppedBeforeTheClientIsAskedEndsAsAFailure) {
  auto held = std::make_shared<test::SteppedExecutor>();
  // Set before start(), so the requests queue on this executor and dropPending below discards them
  // without running them.
  platform::Platform::setBackgroundPool(held);
  start();
  auto ops = Operations::start();
  // A queued logIn is dropped as well; the empty client trace below shows it never ran.
  Lumora::setRevenueCatUserId("user");
  // The facade goes first: the dropped tasks hold the last references.
  Lumora::terminate();
  held->dropPending();
  ASSERT_TRUE(ops.allReady());
  ops.expectNoAnswer();
  EXPECT_THAT(events(), ElementsAre(R"(payment_start {"name": 30, "source": "paywall"})",
                                    R"(payment_restore_fail {"source": "settings"})"));
  EXPECT_THAT(trace.only({"[Purchases]"}), IsEmpty());
}

TEST_F(PurchasesTest, ASecondAnswerCountsForNothing) {
  start();
  purchases->setDelivery(FakePurchasesClient::Delivery::twice);
  purchases->setActiveSubscriptions({"a"});
  auto ops = Operations::start();
  run();
  ASSERT_TRUE(ops.allReady());
  EXPECT_TRUE(ops.purchase.get());
  EXPECT_TRUE(ops.restore.get());
  EXPECT_TRUE(ops.info.get());
  EXPECT_TRUE(ops.offerings.get());
  // No current offering is set, so this stays nullptr.
  EXPECT_EQ(ops.current.get(), nullptr);
  // Each event and the single flag write appear once despite the second answers; the three premium
  // identifies come from the purchase, the restore and customerInfo, one each.
  EXPECT_THAT(
      trace.only({"[Analytics] track", "[Analytics] identify", "[Store]"}),
      ElementsAre(R"([Analytics] track payment_start {"name": 30, "source": "paywall"})",
                  R"([Analytics] track payment_finish {"name": 30, "product_id": "product.monthly", "source": "paywall"})",
                  "[Analytics] identify $set premium=yes", "[Store] LM_is_user_premium=true",
                  R"([Analytics] track payment_restore {"source": "settings"})",
                  "[Analytics] identify $set premium=yes",
                  "[Analytics] identify $set premium=yes"));

  // Two answers racing on two threads: one counts (run under TSan).
  start();
  purchases->setDelivery(FakePurchasesClient::Delivery::raceTwice);
  auto raced = Operations::start();
  run();
  // raceTwice holds every answer, so nothing ends until answerHeld.
  EXPECT_FALSE(ready(raced.restore));
  purchases->answerHeld();
  ASSERT_TRUE(raced.allReady());
  EXPECT_TRUE(raced.purchase.get());
  EXPECT_TRUE(raced.restore.get());
  // The purchase's and the restore's answers run side by side: any order.
  EXPECT_THAT(events(), UnorderedElementsAre(
                            R"(payment_start {"name": 30, "source": "paywall"})",
                            R"(payment_finish {"name": 30, "product_id": "product.monthly", "source": "paywall"})",
                            R"(payment_restore {"source": "settings"})"));
}

// Several host threads purchase, restore and send events at once while the
// client answers on the pool's threads and on threads of its own. Run under
// TSan; the premium flag, once true, is never written back.
TEST_F(PurchasesTest, ConcurrentPurchasesRestoresAndEvents) {
  // A real four-thread pool replaces the stepped run(), so requests and answers run alongside the
  // host threads.
  platform::Platform::setBackgroundPool(std::make_shared<platform::ThreadPool>(4));
  start();
  purchases->setActiveSubscriptions({"a", "b"});
  // Every answer arrives twice, so each count below also shows the second answers are ignored.
  purchases->setDelivery(FakePurchasesClient::Delivery::twice);
  const auto package = detail::PurchasesAccess::package(monthly());
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::vector<std::thread> hosts;
  std::mutex mutex;
  std::vector<std::future<std::optional<PurchaseResultData>>> bought;
  std::vector<std::future<std::shared_ptr<CustomerInfo>>> restored;
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        auto p = Lumora::purchase(*package, "host " + std::to_string(t));
        auto r = Lumora::restorePurchases("host " + std::to_string(t));
        Lumora::sendEvent(Event("level_up", EventProperties{{"level", i}}));
        // Even rounds set the property true and odd ones false; only purchases write the stored
        // flag.
        Lumora::setIsUserPremium(i % 2 == 0);
        const std::lock_guard lock(mutex);
        bought.push_back(std::move(p));
        restored.push_back(std::move(r));
      }
    });
  }
  for (auto& host : hosts) host.join();
  // get() waits for each future, so all purchase and restore work has ended before counting.
  for (auto& f : bought) EXPECT_TRUE(f.get());
  for (auto& f : restored) EXPECT_TRUE(f.get());

  const auto names = events();
  const auto count = [&](std::string_view prefix) {
    return std::count_if(names.begin(), names.end(),
                         [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("payment_start "), kThreads * kRounds);
  EXPECT_EQ(count("payment_finish "), kThreads * kRounds);
  // Two active subscriptions give two payment_restore events per restore.
  EXPECT_EQ(count("payment_restore "), 2 * kThreads * kRounds);
  EXPECT_EQ(count("level_up "), kThreads * kRounds);
  const auto flags = trace.only({"[Store] LM_is_user_premium"});
  // One flag write per purchase, forty in all, each of them true.
  EXPECT_EQ(flags.size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_THAT(flags, ::testing::Each(std::string("[Store] LM_is_user_premium=true")));
  EXPECT_EQ(stored("LM_is_user_premium"), DefaultsValue(true));
}

// A host that exits with purchase work queued on the pool: the queued tasks
// are dropped at exit, their futures end, and the process exits cleanly.
TEST(PurchasesExitTest, WorkQueuedAtExitEndsAndTheProcessExitsCleanly) {
  EXPECT_EXIT(
      {
        struct Pending {
          std::vector<std::future<std::optional<PurchaseResultData>>> purchases;
          std::vector<std::future<std::shared_ptr<CustomerInfo>>> restores;
        };
        static auto* pending = new Pending;  // outlives every static
        // Registered before the pool's exit handler, so it runs after it.
        std::atexit([] {
          // Counts the futures already ended by the time this handler runs; the expected text
          // needs all ten.
          int ended = 0;
          for (auto& f : pending->purchases) ended += ready(f) ? 1 : 0;
          for (auto& f : pending->restores) ended += ready(f) ? 1 : 0;
          // EXPECT_EXIT matches this line on stderr.
          std::fprintf(stderr, "ended %d\n", ended);
        });
        static auto* fakes = new test::FakePlatform;
        static Trace* exitTrace = new Trace;
        platform::Platform::setPurchasesClient(std::make_shared<FakePurchasesClient>(*exitTrace));
        auto pool = std::make_shared<platform::ThreadPool>(1);
        platform::Platform::setBackgroundPool(pool);
        fakes->bundle->add("LumoraKeys.json", std::string(kKeys));
        Lumora::initialize(
            Configuration(Configuration::Environment::sandbox, "LumoraKeys", LogLevel::verbose));
        // The pool's one thread is busy for good: nothing queued after it starts.
        auto* started = new std::promise<void>;
        pool->post([started] {
          // set_value lets the test thread go on only once the pool's thread is inside this task.
          started->set_value();
          for (;;) std::this_thread::sleep_for(1h);
        });
        started->get_future().wait();
        const auto package = detail::PurchasesAccess::package(monthly());
        for (int i = 0; i < 5; ++i) {
          // Five purchases, five restores and five logIns queue behind the blocked task; only the
          // ten futures are counted.
          pending->purchases.push_back(Lumora::purchase(*package, "paywall"));
          pending->restores.push_back(Lumora::restorePurchases("settings"));
          Lumora::setRevenueCatUserId("user");
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "ended 10");
}

}  // namespace
}  // namespace lumora
