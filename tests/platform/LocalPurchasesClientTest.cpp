#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lumora/platform/local/LocalPurchasesClient.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora::platform::purchases {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Two offerings with "default" as current. The annual price carries more digits than a double
// holds, to show prices are kept as decimal text. The coins package has no packageType and is
// consumable. The customer starts with one active subscription and one other purchased product.
constexpr const char* kCatalog = R"({
  "current": "default",
  "offerings": [
    {"identifier": "default", "description": "Premium access",
     "packages": [
       {"identifier": "$rc_monthly", "packageType": "monthly",
        "product": {"identifier": "pro.monthly", "title": "Pro monthly",
                    "description": "Everything, monthly", "price": "9.99",
                    "currencyCode": "USD", "localizedPrice": "$9.99",
                    "subscriptionPeriod": {"value": 1, "unit": "month"},
                    "introductoryDiscount": {"identifier": "trial", "price": "0",
                                             "localizedPrice": "free",
                                             "paymentMode": "freeTrial",
                                             "period": {"value": 1, "unit": "week"},
                                             "numberOfPeriods": 1},
                    "discounts": [{"price": "4.99", "paymentMode": "payAsYouGo",
                                   "period": {"value": 1, "unit": "month"},
                                   "numberOfPeriods": 3}]}},
       {"identifier": "$rc_annual", "packageType": "annual",
        "product": {"identifier": "pro.annual", "price": "59.990000000000000000000001",
                    "subscriptionPeriod": {"value": 1, "unit": "year"}}},
       {"identifier": "coins", "product": {"identifier": "coins.100", "price": "0.99",
                                           "currencyCode": "USD",
                                           "productType": "consumable"}}
     ]},
    {"identifier": "lifetime", "packages": [
       {"identifier": "$rc_lifetime", "packageType": "lifetime",
        "product": {"identifier": "pro.lifetime", "price": "99"}}]}
  ],
  "entitlements": {"pro": ["pro.monthly", "pro.annual", "pro.lifetime"]},
  "customer": {"originalAppUserId": "user-0", "activeSubscriptions": ["old.weekly"],
               "purchasedProducts": ["old.coins"]}
})";

// An Error answer records a test failure with its code and description and returns a default-built
// T, so the test goes on with empty values instead of std::get throwing.
template <class T>
T resultOf(const Answer<T>& answer) {
  if (const auto* error = std::get_if<Error>(&answer)) {
    ADD_FAILURE() << "unexpected error " << error->code << " " << error->description;
    return T{};
  }
  return std::get<T>(answer);
}

// A client over a bundle that holds `catalog` (none: no catalog file).
struct Fixture {
  // Passing nullopt leaves the bundle without PurchasesCatalog.json, which is the missing-catalog
  // case.
  explicit Fixture(std::optional<std::string> catalog = std::string(kCatalog)) {
    if (catalog) bundle->add("PurchasesCatalog.json", *catalog);
  }

  template <class T, class Call>
  Answer<T> await(Call call) {
    std::promise<Answer<T>> promise;
    auto future = promise.get_future();
    call([&promise](Answer<T> answer) { promise.set_value(std::move(answer)); });
    return future.get();
  }
  Answer<Offerings> offerings() {
    return await<Offerings>([&](auto done) { client.getOfferings(done); });
  }
  Answer<CustomerInfo> customer() {
    return await<CustomerInfo>([&](auto done) { client.getCustomerInfo(done); });
  }
  Answer<CustomerInfo> restore() {
    return await<CustomerInfo>([&](auto done) { client.restorePurchases(done); });
  }
  Answer<LogInResult> logIn(const std::string& id) {
    return await<LogInResult>([&](auto done) { client.logIn(id, done); });
  }
  Answer<PurchaseResult> purchase(const std::shared_ptr<const Package>& package) {
    return await<PurchaseResult>([&](auto done) { client.purchase(package, done); });
  }
  // Each call fetches offerings again. at() throws when the offering id or index is absent, for
  // example when the catalog was rejected.
  std::shared_ptr<const Package> package(const std::string& offering, std::size_t index) {
    return resultOf(offerings()).all.at(offering)->availablePackages.at(index);
  }

  // Bundle and clock are declared before client, so member initialisation builds them first and
  // the client receives live pointers.
  std::shared_ptr<test::MemoryBundle> bundle = std::make_shared<test::MemoryBundle>();
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  LocalPurchasesClient client{bundle, clock};
};

TEST(LocalPurchasesClient, ReadsOfferingsProductsAndTheStartingCustomerFromTheCatalog) {
  Fixture f;
  const Offerings offerings = resultOf(f.offerings());
  ASSERT_EQ(offerings.all.size(), 2u);
  ASSERT_TRUE(offerings.current);
  // The current offering compares equal to the entry stored under "default", the id named by the
  // catalog's "current".
  EXPECT_EQ(offerings.current, offerings.all.at("default"));

  const Offering& offering = *offerings.current;
  EXPECT_EQ(offering.serverDescription, "Premium access");
  ASSERT_EQ(offering.availablePackages.size(), 3u);
  // The monthly and annual slots point at the packages whose packageType names them; this offering
  // has no weekly or lifetime package, so those slots stay empty.
  EXPECT_EQ(offering.monthly, offering.availablePackages[0]);
  EXPECT_EQ(offering.annual, offering.availablePackages[1]);
  EXPECT_FALSE(offering.weekly);
  EXPECT_FALSE(offering.lifetime);

  const Package& monthly = *offering.availablePackages[0];
  EXPECT_EQ(monthly.identifier, "$rc_monthly");
  // Enum fields are checked as plain numbers taken from the catalog text: packageType "monthly"
  // reads as 5, unit "month" as 2, unit "week" as 1, paymentMode "freeTrial" as 2. The
  // introductory discount has type 0 and the listed discount type 1.
  EXPECT_EQ(monthly.packageType, 5);
  EXPECT_EQ(monthly.offeringIdentifier, "default");
  EXPECT_EQ(monthly.localizedPriceString, "$9.99");
  EXPECT_EQ(monthly.localizedIntroductoryPriceString, "free");
  const StoreProduct& product = monthly.storeProduct;
  EXPECT_EQ(product.productIdentifier, "pro.monthly");
  EXPECT_EQ(product.localizedTitle, "Pro monthly");
  EXPECT_EQ(product.localizedDescription, "Everything, monthly");
  EXPECT_EQ(product.price.toString(), "9.99");
  EXPECT_EQ(product.currencyCode, "USD");
  ASSERT_TRUE(product.priceFormatter);
  EXPECT_EQ(product.productType, 3);
  EXPECT_EQ(product.productCategory, 0);
  ASSERT_TRUE(product.subscriptionPeriod);
  EXPECT_EQ(product.subscriptionPeriod->value, 1);
  EXPECT_EQ(product.subscriptionPeriod->unit, 2);
  ASSERT_TRUE(product.introductoryDiscount);
  EXPECT_EQ(product.introductoryDiscount->offerIdentifier, "trial");
  EXPECT_EQ(product.introductoryDiscount->paymentMode, 2);
  EXPECT_EQ(product.introductoryDiscount->subscriptionPeriod.unit, 1);
  EXPECT_EQ(product.introductoryDiscount->type, 0);
  ASSERT_EQ(product.discounts.size(), 1u);
  EXPECT_EQ(product.discounts[0].price.toString(), "4.99");
  EXPECT_EQ(product.discounts[0].numberOfPeriods, 3);
  EXPECT_EQ(product.discounts[0].type, 1);
  // The discount gives no currency of its own and takes the product's USD.
  EXPECT_EQ(product.discounts[0].currencyCode, "USD");

  // Every digit of the price text is kept; a price without currency shows
  // its plain decimal, one with a currency is formatted.
  const Package& annual = *offering.availablePackages[1];
  EXPECT_EQ(annual.storeProduct.price.toString(), "59.990000000000000000000001");
  EXPECT_EQ(annual.localizedPriceString, "59.990000000000000000000001");
  EXPECT_FALSE(annual.localizedIntroductoryPriceString);
  const Package& coins = *offering.availablePackages[2];
  // A package without packageType gets -1. The consumable product reads as type 0, category 1,
  // against type 3, category 0 for the monthly subscription.
  EXPECT_EQ(coins.packageType, -1);
  EXPECT_EQ(coins.storeProduct.productType, 0);
  EXPECT_EQ(coins.storeProduct.productCategory, 1);
  EXPECT_EQ(coins.localizedPriceString, "$0.99");
  // The lifetime product, with no productType and no subscription period, reads as type 1.
  EXPECT_EQ(offerings.all.at("lifetime")->lifetime->storeProduct.productType, 1);

  const CustomerInfo customer = resultOf(f.customer());
  EXPECT_EQ(customer.originalAppUserId, "user-0");
  EXPECT_EQ(customer.activeSubscriptions, std::set<std::string>{"old.weekly"});
  // The starting purchased identifiers join the catalog's activeSubscriptions and
  // purchasedProducts. Entitlements and non-subscriptions start empty, and requestDate is the
  // manual clock's current time.
  EXPECT_EQ(customer.allPurchasedProductIdentifiers,
            (std::set<std::string>{"old.coins", "old.weekly"}));
  EXPECT_TRUE(customer.entitlements.all.empty());
  EXPECT_TRUE(customer.nonSubscriptions.empty());
  EXPECT_EQ(customer.requestDate, f.clock->now());
}

TEST(LocalPurchasesClient, ABadOrMissingCatalogIsLoggedOnceAndGivesNoOfferings) {
  struct Case {
    const char* name;
    std::optional<std::string> catalog;
    const char* logged;
  };
  // Wraps one product's JSON in a single-package "default" offering, so each case changes only the
  // product.
  const auto withProduct = [](const std::string& product) {
    return R"({"offerings": [{"identifier": "default", "packages": [{"identifier": "p", "product": )" +
           product + "}]}]}";
  };
  // Any of these faults rejects the whole catalog: in the "bad customer" case the offerings key is
  // absent entirely, and in "price as a number" the message gives the full path
  // offerings[0].packages[0].product.price.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "no PurchasesCatalog.json in the bundle"},
      {"not JSON", "{\"offerings\": [", "PurchasesCatalog.json is not valid JSON"},
      {"not an object", "[]", "the catalog must be an object"},
      {"price as a number", withProduct(R"({"identifier": "x", "price": 9.99})"),
       "offerings[0].packages[0].product.price must be decimal text"},
      {"price not decimal", withProduct(R"({"identifier": "x", "price": "abc"})"),
       "\"abc\" is not a decimal number"},
      {"price negative", withProduct(R"({"identifier": "x", "price": "-1"})"),
       "price must not be negative"},
      {"no price", withProduct(R"({"identifier": "x"})"), "product lacks \"price\""},
      {"no product identifier", withProduct(R"({"price": "1"})"), "lacks \"identifier\""},
      {"bad period", withProduct(R"({"identifier": "x", "price": "1", "subscriptionPeriod": {"value": 0, "unit": "month"}})"),
       "subscriptionPeriod.value must be a whole number of 1 or more"},
      {"bad unit", withProduct(R"({"identifier": "x", "price": "1", "subscriptionPeriod": {"value": 1, "unit": "fortnight"}})"),
       "\"fortnight\" is none of day, week, month, year"},
      {"bad discount price", withProduct(R"({"identifier": "x", "price": "1", "introductoryDiscount": {"price": 0, "paymentMode": "freeTrial", "period": {"value": 1, "unit": "week"}, "numberOfPeriods": 1}})"),
       "introductoryDiscount.price must be decimal text"},
      {"unknown current", R"({"current": "gone", "offerings": []})", "\"gone\" names no offering"},
      {"repeated offering",
       R"({"offerings": [{"identifier": "a", "packages": []}, {"identifier": "a", "packages": []}]})",
       "offerings[1] repeats the offering identifier \"a\""},
      {"bad package type",
       R"({"offerings": [{"identifier": "a", "packages": [{"identifier": "p", "packageType": "daily", "product": {"identifier": "x", "price": "1"}}]}]})",
       "packageType \"daily\" is none of"},
      {"bad customer", R"({"customer": {"activeSubscriptions": "pro"}})",
       "customer.activeSubscriptions must be an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Capture starts before the client exists. One line after both the offerings and the customer
    // call shows the fault is not logged again per call.
    test::LogCapture log;
    Fixture f(c.catalog);
    const Offerings offerings = resultOf(f.offerings());
    EXPECT_TRUE(offerings.all.empty());
    EXPECT_FALSE(offerings.current);
    // The client still answers without an Error, with empty offerings and an empty customer, not
    // the catalog's starting one.
    const CustomerInfo customer = resultOf(f.customer());
    EXPECT_TRUE(customer.activeSubscriptions.empty());
    EXPECT_TRUE(customer.allPurchasedProductIdentifiers.empty());
    const auto lines = log.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(c.logged));
    EXPECT_THAT(lines[0], HasSubstr("no offerings"));
  }
}

TEST(LocalPurchasesClient, TheOutcomeControlDecidesTheNextPurchaseOnly) {
  using Outcome = LocalPurchasesClient::Outcome;
  struct Case {
    Outcome outcome;
    bool cancelled;
    std::optional<std::int64_t> errorCode;
  };
  for (const Case c : {Case{Outcome::success, false, std::nullopt},
                       Case{Outcome::userCancelled, true, std::nullopt},
                       Case{Outcome::failure, false, 2}}) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    Fixture f;
    const auto monthly = f.package("default", 0);
    // The Error given here matters only for the failure outcome, whose answer carries its code and
    // description; success and cancellation ignore it.
    f.client.setNextPurchaseOutcome(c.outcome, Error{2, "payment declined"});
    const auto answer = f.purchase(monthly);
    if (c.errorCode) {
      ASSERT_TRUE(std::holds_alternative<Error>(answer));
      EXPECT_EQ(std::get<Error>(answer).code, *c.errorCode);
      EXPECT_EQ(std::get<Error>(answer).description, "payment declined");
    } else {
      const PurchaseResult result = resultOf(answer);
      EXPECT_EQ(result.userCancelled, c.cancelled);
      // A cancelled purchase yields no transaction and leaves the subscription unbought; a
      // successful one has both.
      EXPECT_EQ(result.transaction.has_value(), !c.cancelled);
      EXPECT_EQ(result.customerInfo.activeSubscriptions.contains("pro.monthly"), !c.cancelled);
    }
    // Bought only on success.
    EXPECT_EQ(resultOf(f.customer()).activeSubscriptions.contains("pro.monthly"),
              c.outcome == Outcome::success);
    // The control is used up: the next purchase succeeds.
    const PurchaseResult next = resultOf(f.purchase(monthly));
    EXPECT_FALSE(next.userCancelled);
    EXPECT_TRUE(next.transaction.has_value());
  }
}

TEST(LocalPurchasesClient, TheCustomerReflectsWhatWasBoughtInThisProcess) {
  Fixture f;
  const auto monthly = f.package("default", 0);
  const auto coins = f.package("default", 2);

  const PurchaseResult first = resultOf(f.purchase(monthly));
  ASSERT_TRUE(first.transaction);
  EXPECT_EQ(first.transaction->productIdentifier, "pro.monthly");
  EXPECT_EQ(first.transaction->purchaseDate, f.clock->now());
  EXPECT_EQ(first.transaction->quantity, 1);
  EXPECT_TRUE(first.customerInfo.entitlements.all.at("pro").isActive);

  // Moving the clock 60 seconds apart separates the coin purchases' date from the monthly
  // purchase's, so the checks below can tell which date each field took.
  f.clock->advance(std::chrono::seconds(60));
  const PurchaseResult second = resultOf(f.purchase(coins));
  const PurchaseResult third = resultOf(f.purchase(coins));
  ASSERT_TRUE(second.transaction && third.transaction);
  EXPECT_NE(second.transaction->transactionIdentifier, first.transaction->transactionIdentifier);
  EXPECT_NE(third.transaction->transactionIdentifier, second.transaction->transactionIdentifier);

  // Customer info and restore must report the same state.
  for (const CustomerInfo& customer : {resultOf(f.customer()), resultOf(f.restore())}) {
    // Subscriptions and purchased identifiers merge the catalog's starting customer with this
    // client's purchases. The consumable appears once in the identifier set but once per purchase
    // in nonSubscriptions, in purchase order.
    EXPECT_EQ(customer.activeSubscriptions, (std::set<std::string>{"old.weekly", "pro.monthly"}));
    EXPECT_EQ(customer.allPurchasedProductIdentifiers,
              (std::set<std::string>{"coins.100", "old.coins", "old.weekly", "pro.monthly"}));
    ASSERT_EQ(customer.nonSubscriptions.size(), 2u);
    EXPECT_EQ(customer.nonSubscriptions[0].productIdentifier, "coins.100");
    EXPECT_EQ(customer.nonSubscriptions[0].purchaseDate, f.clock->now());
    EXPECT_EQ(customer.nonSubscriptions[0].transactionIdentifier,
              second.transaction->transactionIdentifier);
    EXPECT_EQ(customer.nonSubscriptions[1].transactionIdentifier,
              third.transaction->transactionIdentifier);
    // originalPurchaseDate is the monthly purchase's date, not the later coin date.
    EXPECT_EQ(customer.originalPurchaseDate, first.transaction->purchaseDate);
    const EntitlementInfo& pro = customer.entitlements.all.at("pro");
    EXPECT_TRUE(pro.isActive);
    EXPECT_TRUE(pro.willRenew);
    EXPECT_EQ(pro.productIdentifier, "pro.monthly");
    EXPECT_EQ(pro.latestPurchaseDate, first.transaction->purchaseDate);
  }

  // The subscription lapses: the entitlement stays listed, inactive.
  f.client.setActiveSubscriptions({});
  const CustomerInfo lapsed = resultOf(f.customer());
  EXPECT_TRUE(lapsed.activeSubscriptions.empty());
  EXPECT_TRUE(lapsed.allPurchasedProductIdentifiers.contains("pro.monthly"));
  EXPECT_FALSE(lapsed.entitlements.all.at("pro").isActive);
  EXPECT_FALSE(lapsed.entitlements.all.at("pro").willRenew);

  // A product bought for good unlocks it again.
  resultOf(f.purchase(f.package("lifetime", 0)));
  // After the lifetime purchase the entitlement is active again but does not renew, and it names
  // the lifetime product.
  const EntitlementInfo lifetime = resultOf(f.customer()).entitlements.all.at("pro");
  EXPECT_TRUE(lifetime.isActive);
  EXPECT_FALSE(lifetime.willRenew);
  EXPECT_EQ(lifetime.productIdentifier, "pro.lifetime");

  f.client.setActiveSubscriptions({"promo.monthly"});
  // Restore reports exactly the set last given, none of the earlier subscriptions.
  EXPECT_EQ(resultOf(f.restore()).activeSubscriptions, std::set<std::string>{"promo.monthly"});
}

// Each case arms one fail-next switch. Every other kind is then called and must succeed, which
// shows the switch is not consumed by them. The armed kind then fails once with "offline", and the
// call after it succeeds.
TEST(LocalPurchasesClient, FailNextControlsFailOnlyTheNextCallOfTheirKind) {
  struct Case {
    const char* name;
    // Pointer to the member function that arms the switch; it is invoked as
    // (f.client.*c.control)(error).
    void (LocalPurchasesClient::*control)(Error);
    std::function<bool(Fixture&)> fails;  // whether a call of the kind failed
  };
  const auto failed = [](const auto& answer) {
    const auto* error = std::get_if<Error>(&answer);
    if (error) {
      EXPECT_EQ(error->description, "offline");
    }
    return error != nullptr;
  };
  const std::vector<Case> cases = {
      {"restore", &LocalPurchasesClient::failNextRestore, [&](Fixture& f) { return failed(f.restore()); }},
      {"offerings", &LocalPurchasesClient::failNextOfferings, [&](Fixture& f) { return failed(f.offerings()); }},
      {"customerInfo", &LocalPurchasesClient::failNextCustomerInfo, [&](Fixture& f) { return failed(f.customer()); }},
      {"logIn", &LocalPurchasesClient::failNextLogIn, [&](Fixture& f) { return failed(f.logIn("someone")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    (f.client.*c.control)(Error{7, "offline"});
    // The other kinds are untouched.
    for (const auto& other : cases) {
      // Cases are compared by address so the armed case itself is skipped.
      if (&other != &c) {
        EXPECT_FALSE(other.fails(f)) << other.name;
      }
    }
    EXPECT_TRUE(c.fails(f));
    EXPECT_FALSE(c.fails(f));
  }
}

TEST(LocalPurchasesClient, LogInTellsWhetherTheUserIsNew) {
  Fixture f;
  // "user-0" is the catalog's original user, so logging in with it is not new. A new id reports
  // created once and not on the second log-in, while originalAppUserId stays "user-0". The id also
  // holds non-ASCII bytes and a newline.
  EXPECT_FALSE(resultOf(f.logIn("user-0")).created);
  const LogInResult first = resultOf(f.logIn("player \xF0\x9F\x8E\xAE\n1"));
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.customerInfo.originalAppUserId, "user-0");
  EXPECT_FALSE(resultOf(f.logIn("player \xF0\x9F\x8E\xAE\n1")).created);
}

TEST(LocalPurchasesClient, TracesEveryCallAndNeverTheApiKey) {
  Fixture f;
  // Recording must be on for calls() to keep lines; the tracer receives them either way.
  f.client.setRecording(true);
  std::mutex mutex;
  std::vector<std::string> traced;
  f.client.setTracer([&](const std::string& line) {
    const std::lock_guard lock(mutex);
    traced.push_back(line);
  });
  f.client.setLogLevel(4);
  // The traced line shows only the observer-mode and StoreKit 2 flags (observerMode=true
  // storeKit2=false), never the key text.
  f.client.configure(Configuration{"sk_secret_key", false, true});
  f.client.setAttributes({{"$amplitudeUserId", "amp-1"}});
  f.client.setAdjustID("adid-1");
  f.logIn("u1");
  f.offerings();
  f.client.setNextPurchaseOutcome(LocalPurchasesClient::Outcome::userCancelled);
  f.purchase(f.package("default", 1));
  f.client.failNextRestore(Error{3, "no receipt"});
  f.restore();
  f.customer();
  f.client.drain();

  // getOfferings appears twice because f.package() fetches offerings again before the purchase.
  // Each call line is followed by its "->" outcome line, and the cancelled purchase and the failed
  // restore are traced too.
  const std::vector<std::string> expected = {
      "setLogLevel 4",
      "configure observerMode=true storeKit2=false",
      "setAttributes $amplitudeUserId=amp-1",
      "setAdjustID adid-1",
      "logIn appUserId=u1",
      "logIn -> created=true",
      "getOfferings",
      "getOfferings -> [default,lifetime] current=default",
      "getOfferings",
      "getOfferings -> [default,lifetime] current=default",
      "purchase package=$rc_annual product=pro.annual",
      "purchase -> userCancelled",
      "restorePurchases",
      "restorePurchases -> error 3 no receipt",
      "getCustomerInfo",
      "getCustomerInfo -> activeSubscriptions=[old.weekly]",
  };
  EXPECT_EQ(f.client.calls(), expected);

  // Without recording, lines still reach the tracer.
  f.client.setRecording(false);
  f.client.setAdjustID("adid-2");
  // With recording off calls() stays as it was, but the tracer still got the new setAdjustID line,
  // hence one traced line more than expected.
  EXPECT_EQ(f.client.calls(), expected);

  const std::lock_guard lock(mutex);
  ASSERT_EQ(traced.size(), expected.size() + 1);
  // Each traced line is the recorded line with the "[Purchases] " prefix.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(traced[i], "[Purchases] " + expected[i]);
  EXPECT_EQ(traced.back(), "[Purchases] setAdjustID adid-2");
  for (const auto& line : traced) EXPECT_THAT(line, ::testing::Not(HasSubstr("secret")));
}

TEST(LocalPurchasesClient, AnswersOnItsOwnThreadInCallOrderAndMayBeCalledBackFromAnAnswer) {
  Fixture f;
  const auto caller = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::string> order;
  std::set<std::thread::id> threads;
  std::promise<bool> nested;
  const auto note = [&](const std::string& what) {
    const std::lock_guard lock(mutex);
    order.push_back(what);
    threads.insert(std::this_thread::get_id());
  };
  // The first completion calls the client again from the answer thread. The test waits on that
  // nested answer before draining, so a completion holding a client lock would hang here.
  f.client.getOfferings([&](Answer<Offerings>) {
    note("offerings");
    // A completion may call the client again: no lock of the client is held.
    f.client.getCustomerInfo([&](Answer<CustomerInfo> answer) {
      nested.set_value(std::holds_alternative<CustomerInfo>(answer));
    });
  });
  f.client.logIn("u", [&](Answer<LogInResult>) { note("logIn"); });
  f.client.restorePurchases([&](Answer<CustomerInfo>) { note("restore"); });
  f.client.getCustomerInfo([&](Answer<CustomerInfo>) { note("customer"); });
  EXPECT_TRUE(nested.get_future().get());
  f.client.drain();

  const std::lock_guard lock(mutex);
  // Completions run in the order the calls were made.
  EXPECT_THAT(order, ElementsAre("offerings", "logIn", "restore", "customer"));
  // All completions ran on one thread, and it is not the caller's.
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), caller);
}

TEST(LocalPurchasesClient, ConcurrentPurchasesAndReadsAreAllKept) {
  Fixture f;
  const auto monthly = f.package("default", 0);
  const auto coins = f.package("default", 2);
  constexpr int kThreads = 4;
  constexpr int kEach = 20;
  std::mutex mutex;
  std::set<std::string> transactionIds;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Odd-numbered threads buy the monthly subscription and even-numbered ones the coins,
    // interleaved with reads, subscription changes and tracer swaps.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        f.client.purchase(t % 2 ? monthly : coins, [&](Answer<PurchaseResult> answer) {
          const auto& result = std::get<PurchaseResult>(answer);
          const std::lock_guard lock(mutex);
          transactionIds.insert(result.transaction->transactionIdentifier);
        });
        // Called with no completion, only to contend with the purchases.
        f.client.getCustomerInfo(nullptr);
        if (i % 5 == 0) f.client.setActiveSubscriptions({"pro.monthly"});
        f.client.setTracer(nullptr);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  f.client.drain();

  const std::lock_guard lock(mutex);
  // 4 threads × 20 purchases = 80 distinct transaction ids: none is lost or repeated under
  // contention.
  EXPECT_EQ(transactionIds.size(), std::size_t{kThreads * kEach});
  const CustomerInfo customer = resultOf(f.customer());
  // Only the two even-numbered threads buy coins: 2 × 20 = 40 non-subscription entries.
  EXPECT_EQ(customer.nonSubscriptions.size(), std::size_t{kThreads / 2 * kEach});
  // pro.monthly is active whether a monthly purchase or a setActiveSubscriptions call came last,
  // since both include it.
  EXPECT_TRUE(customer.activeSubscriptions.contains("pro.monthly"));
}

TEST(LocalPurchasesClient, AnswersStillQueuedAreDeliveredWhenTheClientGoes) {
  std::promise<bool> answered;
  {
    // The Fixture, and the client with it, is destroyed right after the call; the completion must
    // still run with offerings, not an Error.
    Fixture f;
    f.client.getOfferings([&](Answer<Offerings> answer) {
      answered.set_value(std::holds_alternative<Offerings>(answer));
    });
  }
  EXPECT_TRUE(answered.get_future().get());
}

}  // namespace
}  // namespace lumora::platform::purchases
