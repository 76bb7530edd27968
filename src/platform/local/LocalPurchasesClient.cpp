/*
 * Imitates an in-app purchases SDK inside the process. The catalog is read from the bundle on
 * first need and seeds the customer: active subscriptions, purchased products and which products
 * are subscriptions. Each request builds its answer under the Impl mutex at call time, consuming
 * any armed failure, then posts the trace and the completion to the answer thread. Purchases
 * change the customer, so later answers reflect them. Controls arm outcomes and failures,
 * setActiveSubscriptions forces the active set, and drain hands off to the answer thread.
 */
#include "lumora/platform/local/LocalPurchasesClient.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "core/Log.h"
#include "platform/local/AnswerThread.h"
#include "platform/local/CallLog.h"
#include "platform/local/PurchasesCatalog.h"

namespace lumora::platform::purchases {

PurchasesClient::~PurchasesClient() = default;

namespace {

std::string joined(const std::set<std::string>& texts) {
  std::string out = "[";
  // The set keeps the texts sorted. out is "[" (size 1) before the first text, so only later texts
  // get a comma: {"b","a"} becomes "[a,b]".
  for (const auto& text : texts) out += (out.size() > 1 ? "," : "") + text;
  return out + "]";
}

std::string described(const Error& error) {
  return "error " + std::to_string(error.code) + " " + error.description;
}

}  // namespace

struct LocalPurchasesClient::Impl {
  Impl(std::shared_ptr<Bundle> b, std::shared_ptr<Clock> c)
      : bundle(std::move(b)), clock(std::move(c)) {}

  // Without a clock, the system clock is used.
  Date now() const { return clock ? clock->now() : std::chrono::system_clock::now(); }

  void record(const std::string& line) { log.record(line); }

  // Reads the catalog on first need and starts the customer from it.
  void ensureCatalog() {
    std::call_once(catalogRead, [this] {
      // The catalog is read outside the mutex; only storing it and seeding the customer happen
      // under the lock.
      Catalog read = readCatalog(bundle.get());
      const Date seen = now();
      const std::lock_guard lock(mutex);
      catalog = std::move(read);
      active = catalog.activeSubscriptions;
      purchased = catalog.purchasedProducts;
      // Active subscriptions count as purchased and as subscription products even if the catalog
      // does not list them that way.
      purchased.insert(active.begin(), active.end());
      subscriptionProducts = catalog.subscriptionProducts;
      subscriptionProducts.insert(active.begin(), active.end());
      firstSeen = seen;
    });
  }

  // Queues an answer, in call order; answers go nowhere once the client is going.
  void postLocked(std::function<void()> task) {
    // Callers hold mutex, the same lock under which the destructor takes the worker out.
    if (worker) worker->post(std::move(task));
  }

  // Traces an answer on the answer thread, just before it is delivered.
  static void traceAnswer(const std::weak_ptr<Impl>& client, const std::string& line) {
    if (auto c = client.lock()) c->record(line);
  }

  // What the customer has now. Entitlements follow from the catalog: one is
  // listed once any of its products was bought, and active while one of them
  // is an active subscription or a bought product that is no subscription.
  CustomerInfo customerLocked(Date requestDate) const {
    CustomerInfo info;
    info.activeSubscriptions = active;
    info.allPurchasedProductIdentifiers = purchased;
    info.nonSubscriptions = nonSubscriptions;
    info.requestDate = requestDate;
    info.firstSeen = firstSeen;
    info.originalAppUserId = catalog.originalAppUserId;
    for (const auto& [product, dates] : purchaseDates) {
      // The earliest first purchase among products bought in this process; it stays unset when
      // none was bought.
      if (!info.originalPurchaseDate || dates.first < *info.originalPurchaseDate) {
        info.originalPurchaseDate = dates.first;
      }
    }
    for (const auto& [identifier, products] : catalog.entitlementProducts) {
      std::optional<std::string> unlocking;
      bool isActive = false;
      bool willRenew = false;
      for (const auto& product : products) {
        if (!purchased.contains(product)) continue;
        const bool subscription = subscriptionProducts.contains(product);
        const bool productActive = subscription ? active.contains(product) : true;
        // The first purchased product in list order unlocks the entitlement, and it is replaced
        // only by the first active one if it was inactive. With [monthly, lifetime], monthly
        // expired and lifetime bought: monthly is taken (inactive), then lifetime replaces it
        // (active, willRenew false).
        if (!unlocking || (productActive && !isActive)) {
          unlocking = product;
          isActive = productActive;
          willRenew = productActive && subscription;
        }
      }
      if (!unlocking) continue;
      EntitlementInfo entitlement;
      entitlement.identifier = identifier;
      entitlement.isActive = isActive;
      entitlement.willRenew = willRenew;
      entitlement.productIdentifier = *unlocking;
      // Every entitlement reported here is marked sandbox.
      entitlement.isSandbox = true;
      // Only products bought in this process have dates; products seeded from the catalog have
      // none.
      if (const auto it = purchaseDates.find(*unlocking); it != purchaseDates.end()) {
        entitlement.originalPurchaseDate = it->second.first;
        entitlement.latestPurchaseDate = it->second.second;
      }
      info.entitlements.all.emplace(identifier, std::move(entitlement));
    }
    return info;
  }

  const std::shared_ptr<Bundle> bundle;
  const std::shared_ptr<Clock> clock;
  std::once_flag catalogRead;
  CallLog log{"Purchases"};

  std::mutex mutex;
  Catalog catalog;
  // The customer.
  std::set<std::string> active;
  std::set<std::string> purchased;
  std::set<std::string> subscriptionProducts;
  std::vector<NonSubscriptionTransaction> nonSubscriptions;
  // Per product bought in this process: its first and its latest purchase.
  std::map<std::string, std::pair<Date, Date>> purchaseDates;
  Date firstSeen;
  // User ids that have logged in, used to report created only on the first login of each.
  std::set<std::string> loggedIn;
  // Counter for transaction identifiers; the first purchase gets "transaction-1".
  std::uint64_t transactions = 0;
  // Controls.
  Outcome nextOutcome = Outcome::success;
  // Used only when the outcome is failure; purchase resets both to their defaults after each call.
  Error nextPurchaseError;
  std::optional<Error> failRestore;
  std::optional<Error> failOfferings;
  std::optional<Error> failCustomerInfo;
  std::optional<Error> failLogIn;
  std::unique_ptr<AnswerThread> worker = std::make_unique<AnswerThread>();
};

LocalPurchasesClient::LocalPurchasesClient(std::shared_ptr<Bundle> bundle,
                                           std::shared_ptr<Clock> clock)
    : impl_(std::make_shared<Impl>(std::move(bundle), std::move(clock))) {}

// The answer thread stops first, while everything its tasks may reach is alive.
LocalPurchasesClient::~LocalPurchasesClient() {
  std::unique_ptr<AnswerThread> worker;
  {
    const std::lock_guard lock(impl_->mutex);
    // As in the ads client, the worker is taken under the lock and stopped outside it.
    worker = std::move(impl_->worker);
  }
  worker.reset();
}

void LocalPurchasesClient::setLogLevel(std::int64_t rawValue) {
  // Only traced; it has no other effect.
  impl_->record("setLogLevel " + std::to_string(rawValue));
}

void LocalPurchasesClient::configure(const Configuration& configuration) {
  // The API key is a secret: it is neither traced nor kept.
  impl_->record(std::string("configure observerMode=") +
                (configuration.observerMode ? "true" : "false") +
                " storeKit2=" + (configuration.usesStoreKit2IfAvailable ? "true" : "false"));
}

void LocalPurchasesClient::logIn(const std::string& appUserId, Completion<LogInResult> completion) {
  impl_->record("logIn appUserId=" + appUserId);
  impl_->ensureCatalog();
  const Date now = impl_->now();
  const std::lock_guard lock(impl_->mutex);
  std::variant<LogInResult, Error> answer;
  std::string line;
  if (auto error = std::exchange(impl_->failLogIn, std::nullopt)) {
    line = "logIn -> " + described(*error);
    answer = std::move(*error);
  } else {
    // created is true only the first time an id other than the catalog's original logs in.
    // logIn("u1") twice gives true, then false; the original id always gives false and, thanks to
    // the short-circuit, is never inserted.
    const bool created = appUserId != impl_->catalog.originalAppUserId &&
                         impl_->loggedIn.insert(appUserId).second;
    line = std::string("logIn -> created=") + (created ? "true" : "false");
    answer = LogInResult{impl_->customerLocked(now), created};
  }
  // The customer snapshot is taken now, so purchases made before the answer runs do not change it.
  impl_->postLocked([client = std::weak_ptr(impl_), line = std::move(line),
                     answer = std::move(answer), completion = std::move(completion)]() mutable {
    Impl::traceAnswer(client, line);
    if (completion) completion(std::move(answer));
  });
}

void LocalPurchasesClient::getOfferings(Completion<Offerings> completion) {
  impl_->record("getOfferings");
  impl_->ensureCatalog();
  const std::lock_guard lock(impl_->mutex);
  std::variant<Offerings, Error> answer;
  std::string line;
  if (auto error = std::exchange(impl_->failOfferings, std::nullopt)) {
    line = "getOfferings -> " + described(*error);
    answer = std::move(*error);
  } else {
    const Offerings& offerings = impl_->catalog.offerings;
    std::set<std::string> identifiers;
    for (const auto& entry : offerings.all) identifiers.insert(entry.first);
    line = "getOfferings -> " + joined(identifiers) +
           " current=" + (offerings.current ? offerings.current->identifier : "none");
    answer = offerings;
  }
  impl_->postLocked([client = std::weak_ptr(impl_), line = std::move(line),
                     answer = std::move(answer), completion = std::move(completion)]() mutable {
    Impl::traceAnswer(client, line);
    if (completion) completion(std::move(answer));
  });
}

void LocalPurchasesClient::purchase(const std::shared_ptr<const Package>& package,
                                    Completion<PurchaseResult> completion) {
  // Without a package the product is empty and the purchase fails below.
  const std::string product = package ? package->storeProduct.productIdentifier : std::string();
  impl_->record(package ? "purchase package=" + package->identifier + " product=" + product
                        : std::string("purchase no package"));
  impl_->ensureCatalog();
  const Date now = impl_->now();
  const std::lock_guard lock(impl_->mutex);
  // The armed outcome and error are consumed by every purchase, including one without a package.
  const Outcome outcome = std::exchange(impl_->nextOutcome, Outcome::success);
  Error error = std::exchange(impl_->nextPurchaseError, Error{});
  std::variant<PurchaseResult, Error> answer;
  std::string line;
  if (!package) {
    // A missing package fails whatever outcome was armed.
    error = Error{0, "no package to purchase"};
    line = "purchase -> " + described(error);
    answer = std::move(error);
  } else if (outcome == Outcome::failure) {
    line = "purchase -> " + described(error);
    answer = std::move(error);
  } else if (outcome == Outcome::userCancelled) {
    line = "purchase -> userCancelled";
    // A cancel brings no transaction, the unchanged customer and the cancelled flag set.
    answer = PurchaseResult{std::nullopt, impl_->customerLocked(now), true};
  } else {
    StoreTransaction transaction{product, now,
                                 "transaction-" + std::to_string(++impl_->transactions), 1};
    impl_->purchased.insert(product);
    // A subscription becomes active at once; any other category is kept as a non-subscription
    // transaction.
    if (package->storeProduct.productCategory == kSubscriptionCategory) {
      impl_->active.insert(product);
      impl_->subscriptionProducts.insert(product);
    } else {
      impl_->nonSubscriptions.push_back(
          NonSubscriptionTransaction{product, now, transaction.transactionIdentifier});
    }
    // The first purchase sets both the first and the latest date; later purchases of the same
    // product move only the latest.
    auto [dates, first] = impl_->purchaseDates.try_emplace(product, now, now);
    if (!first) dates->second.second = now;
    line = "purchase -> " + transaction.transactionIdentifier + " product=" + product;
    answer = PurchaseResult{std::move(transaction), impl_->customerLocked(now), false};
  }
  impl_->postLocked([client = std::weak_ptr(impl_), line = std::move(line),
                     answer = std::move(answer), completion = std::move(completion)]() mutable {
    Impl::traceAnswer(client, line);
    if (completion) completion(std::move(answer));
  });
}

namespace {

// Restores and customer-information requests answer the same way.
void answerCustomer(const std::shared_ptr<LocalPurchasesClient::Impl>& impl, const char* name,
                    std::optional<Error> LocalPurchasesClient::Impl::*failNext,
                    Completion<CustomerInfo> completion) {
  impl->record(name);
  impl->ensureCatalog();
  const Date now = impl->now();
  const std::lock_guard lock(impl->mutex);
  std::variant<CustomerInfo, Error> answer;
  std::string line = std::string(name) + " -> ";
  // The member pointer selects which armed failure this request consumes: restore or customer
  // information.
  if (auto error = std::exchange(impl.get()->*failNext, std::nullopt)) {
    line += described(*error);
    answer = std::move(*error);
  } else {
    // On success the trace lists the active subscriptions.
    line += "activeSubscriptions=" + joined(impl->active);
    answer = impl->customerLocked(now);
  }
  impl->postLocked([client = std::weak_ptr(impl), line = std::move(line),
                    answer = std::move(answer), completion = std::move(completion)]() mutable {
    LocalPurchasesClient::Impl::traceAnswer(client, line);
    if (completion) completion(std::move(answer));
  });
}

}  // namespace

void LocalPurchasesClient::restorePurchases(Completion<CustomerInfo> completion) {
  answerCustomer(impl_, "restorePurchases", &Impl::failRestore, std::move(completion));
}

void LocalPurchasesClient::getCustomerInfo(Completion<CustomerInfo> completion) {
  answerCustomer(impl_, "getCustomerInfo", &Impl::failCustomerInfo, std::move(completion));
}

void LocalPurchasesClient::setAttributes(const std::map<std::string, std::string>& attributes) {
  std::string line = "setAttributes";
  // Attributes are traced in key order, since the map is sorted.
  for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
  impl_->record(line);
}

void LocalPurchasesClient::setAdjustID(const std::string& adjustId) {
  impl_->record("setAdjustID " + adjustId);
}

// Applies to the next purchase only; that purchase resets the outcome to success.
void LocalPurchasesClient::setNextPurchaseOutcome(Outcome outcome, Error error) {
  const std::lock_guard lock(impl_->mutex);
  impl_->nextOutcome = outcome;
  impl_->nextPurchaseError = std::move(error);
}

void LocalPurchasesClient::failNextRestore(Error error) {
  const std::lock_guard lock(impl_->mutex);
  impl_->failRestore = std::move(error);
}

void LocalPurchasesClient::failNextOfferings(Error error) {
  const std::lock_guard lock(impl_->mutex);
  impl_->failOfferings = std::move(error);
}

void LocalPurchasesClient::failNextCustomerInfo(Error error) {
  const std::lock_guard lock(impl_->mutex);
  impl_->failCustomerInfo = std::move(error);
}

void LocalPurchasesClient::failNextLogIn(Error error) {
  const std::lock_guard lock(impl_->mutex);
  impl_->failLogIn = std::move(error);
}

void LocalPurchasesClient::setActiveSubscriptions(std::set<std::string> identifiers) {
  // The catalog's starting customer comes first, so that it does not
  // overwrite this later.
  impl_->ensureCatalog();
  const std::lock_guard lock(impl_->mutex);
  impl_->purchased.insert(identifiers.begin(), identifiers.end());
  impl_->subscriptionProducts.insert(identifiers.begin(), identifiers.end());
  // The active set is replaced as a whole, while purchased and subscriptionProducts only grow.
  // Setting {a} and then {b} leaves a purchased but no longer active, so its entitlement turns
  // inactive.
  impl_->active = std::move(identifiers);
}

void LocalPurchasesClient::drain() {
  AnswerThread* worker = nullptr;
  {
    const std::lock_guard lock(impl_->mutex);
    worker = impl_->worker.get();
  }
  // The drain runs outside the lock, since queued answers may call methods that take it.
  if (worker) worker->drain();
}

void LocalPurchasesClient::setTracer(Tracer tracer) { impl_->log.setTracer(std::move(tracer)); }

void LocalPurchasesClient::setRecording(bool recording) { impl_->log.setRecording(recording); }

std::vector<std::string> LocalPurchasesClient::calls() const { return impl_->log.lines(); }

}  // namespace lumora::platform::purchases
