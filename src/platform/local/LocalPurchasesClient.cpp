#include "lumora/platform/local/LocalPurchasesClient.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "core/JsonFile.h"
#include "core/Log.h"
#include "platform/local/AnswerThread.h"
#include "platform/local/CallLog.h"

namespace lumora::platform::purchases {

PurchasesClient::~PurchasesClient() = default;

namespace {

constexpr const char* kLogFile = "LocalPurchasesClient";
constexpr std::int64_t kSubscriptionCategory = 0;
constexpr std::int64_t kNonSubscriptionCategory = 1;

// What the catalog gives: the offerings, the products' entitlements and the
// starting customer.
struct Catalog {
  Offerings offerings;
  std::map<std::string, std::set<std::string>> entitlementProducts;
  std::set<std::string> subscriptionProducts;
  std::string originalAppUserId = "local-user";
  std::set<std::string> activeSubscriptions;
  std::set<std::string> purchasedProducts;
};

// Why the catalog is refused, with the place of the fault.
struct CatalogFault {
  std::string what;
};

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

[[noreturn]] void fault(const std::string& path, const std::string& what) {
  throw CatalogFault{path + " " + what};
}

std::optional<element> optionalField(object o, std::string_view key) {
  element value;
  if (o.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

object objectOf(element value, const std::string& path) {
  object o;
  if (value.get(o) != simdjson::SUCCESS) fault(path, "must be an object");
  return o;
}

array arrayOf(element value, const std::string& path) {
  array a;
  if (value.get(a) != simdjson::SUCCESS) fault(path, "must be an array");
  return a;
}

std::string textOf(element value, const std::string& path) {
  std::string_view text;
  if (value.get(text) != simdjson::SUCCESS) fault(path, "must be text");
  return std::string(text);
}

std::string requiredText(object o, std::string_view key, const std::string& path) {
  const auto value = optionalField(o, key);
  if (!value) fault(path, "lacks \"" + std::string(key) + "\"");
  std::string text = textOf(*value, path + "." + std::string(key));
  if (text.empty()) fault(path + "." + std::string(key), "must not be empty");
  return text;
}

std::optional<std::string> optionalText(object o, std::string_view key, const std::string& path) {
  const auto value = optionalField(o, key);
  if (!value) return std::nullopt;
  return textOf(*value, path + "." + std::string(key));
}

std::set<std::string> textSet(object o, std::string_view key, const std::string& path) {
  std::set<std::string> texts;
  const auto value = optionalField(o, key);
  if (!value) return texts;
  const std::string where = path + "." + std::string(key);
  for (const element item : arrayOf(*value, where)) texts.insert(textOf(item, where + "[]"));
  return texts;
}

std::int64_t positiveWhole(object o, std::string_view key, const std::string& path) {
  const auto value = optionalField(o, key);
  const std::string where = path + "." + std::string(key);
  std::int64_t n = 0;
  if (!value || !json::wholeNumber(*value, n) || n < 1) fault(where, "must be a whole number of 1 or more");
  return n;
}

// A price is decimal text ("9.99"), never a JSON number: a number would have
// passed through binary floating point in most readers.
Decimal price(object o, const std::string& path) {
  const auto value = optionalField(o, "price");
  const std::string where = path + ".price";
  if (!value) fault(path, "lacks \"price\"");
  std::string_view text;
  if (value->get(text) != simdjson::SUCCESS) fault(where, "must be decimal text such as \"9.99\"");
  const auto parsed = Decimal::parse(text);
  if (!parsed) fault(where, "\"" + std::string(text) + "\" is not a decimal number");
  if (parsed->isNegative()) fault(where, "must not be negative");
  return *parsed;
}

// The raw value of `name` among `names`, whose raw values count up from `first`.
template <std::size_t N>
std::int64_t named(const std::string& name, const std::string_view (&names)[N], std::int64_t first,
                   const std::string& path) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return first + static_cast<std::int64_t>(i);
  }
  std::string known;
  for (const auto n : names) known += (known.empty() ? "" : ", ") + std::string(n);
  fault(path, "\"" + name + "\" is none of " + known);
}

constexpr std::string_view kUnits[] = {"day", "week", "month", "year"};
constexpr std::string_view kPaymentModes[] = {"payAsYouGo", "payUpFront", "freeTrial"};
constexpr std::string_view kProductTypes[] = {"consumable", "nonConsumable",
                                              "nonRenewableSubscription",
                                              "autoRenewableSubscription"};
constexpr std::string_view kPackageTypes[] = {"unknown",   "custom",     "lifetime",
                                              "annual",    "sixMonth",   "threeMonth",
                                              "twoMonth",  "monthly",    "weekly"};

SubscriptionPeriod period(element value, const std::string& path) {
  const object o = objectOf(value, path);
  return SubscriptionPeriod{positiveWhole(o, "value", path),
                            named(requiredText(o, "unit", path), kUnits, 0, path + ".unit")};
}

class CatalogReader {
 public:
  explicit CatalogReader(std::string locale) : locale_(std::move(locale)) {}

  std::shared_ptr<const Offering> offering(element value, const std::string& path,
                                           std::set<std::string>& subscriptionProducts) {
    const object o = objectOf(value, path);
    auto result = std::make_shared<Offering>();
    result->identifier = requiredText(o, "identifier", path);
    result->serverDescription = optionalText(o, "description", path).value_or("");
    const auto packages = optionalField(o, "packages");
    if (!packages) fault(path, "lacks \"packages\"");
    std::set<std::string> identifiers;
    std::size_t index = 0;
    for (const element item : arrayOf(*packages, path + ".packages")) {
      const std::string where = path + ".packages[" + std::to_string(index++) + "]";
      auto p = package(item, where, result->identifier);
      if (!identifiers.insert(p->identifier).second) {
        fault(where, "repeats the package identifier \"" + p->identifier + "\"");
      }
      if (p->storeProduct.productCategory == kSubscriptionCategory) {
        subscriptionProducts.insert(p->storeProduct.productIdentifier);
      }
      // The first package of each type fills that type's slot.
      std::shared_ptr<const Package>* slot = nullptr;
      switch (p->packageType) {
        case 0: slot = &result->lifetime; break;
        case 1: slot = &result->annual; break;
        case 2: slot = &result->sixMonth; break;
        case 3: slot = &result->threeMonth; break;
        case 4: slot = &result->twoMonth; break;
        case 5: slot = &result->monthly; break;
        case 6: slot = &result->weekly; break;
        default: break;
      }
      if (slot && !*slot) *slot = p;
      result->availablePackages.push_back(std::move(p));
    }
    return result;
  }

 private:
  std::shared_ptr<const Package> package(element value, const std::string& path,
                                         const std::string& offeringIdentifier) {
    const object o = objectOf(value, path);
    auto result = std::make_shared<Package>();
    result->identifier = requiredText(o, "identifier", path);
    result->packageType = -1;
    if (auto type = optionalText(o, "packageType", path)) {
      result->packageType = named(*type, kPackageTypes, -2, path + ".packageType");
    }
    const auto productValue = optionalField(o, "product");
    if (!productValue) fault(path, "lacks \"product\"");
    result->storeProduct = product(*productValue, path + ".product");
    result->offeringIdentifier = offeringIdentifier;
    result->localizedPriceString = result->storeProduct.localizedPriceString;
    if (const auto& intro = result->storeProduct.introductoryDiscount) {
      result->localizedIntroductoryPriceString = intro->localizedPriceString;
    }
    return result;
  }

  StoreProduct product(element value, const std::string& path) {
    const object o = objectOf(value, path);
    StoreProduct result;
    result.productIdentifier = requiredText(o, "identifier", path);
    result.localizedTitle = optionalText(o, "title", path).value_or("");
    result.localizedDescription = optionalText(o, "description", path).value_or("");
    result.price = price(o, path);
    result.currencyCode = optionalText(o, "currencyCode", path);
    if (result.currencyCode) {
      result.priceFormatter = NumberFormatter::currency(locale_, *result.currencyCode);
    }
    result.localizedPriceString = localizedPrice(o, path, result.price, result.priceFormatter);
    if (auto p = optionalField(o, "subscriptionPeriod")) {
      result.subscriptionPeriod = period(*p, path + ".subscriptionPeriod");
    }
    // Without a type of its own, a product with a period renews; one without
    // is bought once.
    result.productType = result.subscriptionPeriod ? 3 : 1;
    if (auto type = optionalText(o, "productType", path)) {
      result.productType = named(*type, kProductTypes, 0, path + ".productType");
    }
    result.productCategory =
        result.productType >= 2 ? kSubscriptionCategory : kNonSubscriptionCategory;
    if (auto intro = optionalField(o, "introductoryDiscount")) {
      result.introductoryDiscount =
          discount(*intro, path + ".introductoryDiscount", result, /*type=*/0);
    }
    if (auto list = optionalField(o, "discounts")) {
      std::size_t index = 0;
      for (const element item : arrayOf(*list, path + ".discounts")) {
        result.discounts.push_back(discount(
            item, path + ".discounts[" + std::to_string(index++) + "]", result, /*type=*/1));
      }
    }
    return result;
  }

  StoreProductDiscount discount(element value, const std::string& path,
                                const StoreProduct& product, std::int64_t type) {
    const object o = objectOf(value, path);
    StoreProductDiscount result;
    result.offerIdentifier = optionalText(o, "identifier", path);
    result.currencyCode = product.currencyCode;
    result.price = price(o, path);
    result.localizedPriceString = localizedPrice(o, path, result.price, product.priceFormatter);
    result.paymentMode = named(requiredText(o, "paymentMode", path), kPaymentModes, 0,
                               path + ".paymentMode");
    const auto p = optionalField(o, "period");
    if (!p) fault(path, "lacks \"period\"");
    result.subscriptionPeriod = period(*p, path + ".period");
    result.numberOfPeriods = positiveWhole(o, "numberOfPeriods", path);
    result.type = type;
    return result;
  }

  // The given display text; else the price formatted in the catalog's locale;
  // else the plain decimal.
  static std::string localizedPrice(object o, const std::string& path, const Decimal& amount,
                                    const std::shared_ptr<const NumberFormatter>& formatter) {
    if (auto text = optionalText(o, "localizedPrice", path)) return *text;
    if (formatter) {
      if (auto text = formatter->format(amount)) return *text;
    }
    return amount.toString();
  }

  const std::string locale_;
};

Catalog parseCatalog(element root) {
  const object o = objectOf(root, "the catalog");
  CatalogReader reader(optionalText(o, "locale", "the catalog").value_or("en_US"));
  Catalog catalog;
  if (auto offerings = optionalField(o, "offerings")) {
    std::size_t index = 0;
    for (const element item : arrayOf(*offerings, "offerings")) {
      const std::string where = "offerings[" + std::to_string(index++) + "]";
      auto offering = reader.offering(item, where, catalog.subscriptionProducts);
      if (!catalog.offerings.all.emplace(offering->identifier, offering).second) {
        fault(where, "repeats the offering identifier \"" + offering->identifier + "\"");
      }
    }
  }
  if (auto current = optionalText(o, "current", "the catalog")) {
    const auto it = catalog.offerings.all.find(*current);
    if (it == catalog.offerings.all.end()) fault("current", "\"" + *current + "\" names no offering");
    catalog.offerings.current = it->second;
  }
  if (auto entitlements = optionalField(o, "entitlements")) {
    for (const auto field : objectOf(*entitlements, "entitlements")) {
      const std::string key(field.key);
      std::set<std::string>& products = catalog.entitlementProducts[key];
      for (const element item : arrayOf(field.value, "entitlements." + key)) {
        products.insert(textOf(item, "entitlements." + key + "[]"));
      }
    }
  }
  if (auto customer = optionalField(o, "customer")) {
    const object c = objectOf(*customer, "customer");
    if (auto id = optionalText(c, "originalAppUserId", "customer")) catalog.originalAppUserId = *id;
    catalog.activeSubscriptions = textSet(c, "activeSubscriptions", "customer");
    catalog.purchasedProducts = textSet(c, "purchasedProducts", "customer");
  }
  return catalog;
}

// The catalog from the bundle; a missing or bad one is logged once and gives
// no offerings and a customer who has bought nothing.
Catalog readCatalog(const Bundle* bundle) {
  const std::string file = std::string(LocalPurchasesClient::catalogFileName) + ".json";
  const auto url = bundle ? bundle->url(LocalPurchasesClient::catalogFileName, "json") : std::nullopt;
  if (!url) {
    LUMORA_LOG(LogLevel::warn, kLogFile, "readCatalog(bundle:)",
               "local purchases: no " + file + " in the bundle, so no offerings");
    return {};
  }
  const auto contents = json::readBundleFile(*bundle, *url);
  json::Document document;
  element root;
  if (!contents || document.parse(*contents).get(root) != simdjson::SUCCESS) {
    LUMORA_LOG(LogLevel::error, kLogFile, "readCatalog(bundle:)",
               "local purchases: " + file + (contents ? " is not valid JSON" : " cannot be read") +
                   ", so no offerings");
    return {};
  }
  try {
    return parseCatalog(root);
  } catch (const CatalogFault& bad) {
    LUMORA_LOG(LogLevel::error, kLogFile, "readCatalog(bundle:)",
               "local purchases: " + file + " ignored, so no offerings: " + bad.what);
    return {};
  }
}

std::string joined(const std::set<std::string>& texts) {
  std::string out = "[";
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

  Date now() const { return clock ? clock->now() : std::chrono::system_clock::now(); }

  void record(const std::string& line) { log.record(line); }

  // Reads the catalog on first need and starts the customer from it.
  void ensureCatalog() {
    std::call_once(catalogRead, [this] {
      Catalog read = readCatalog(bundle.get());
      const Date seen = now();
      const std::lock_guard lock(mutex);
      catalog = std::move(read);
      active = catalog.activeSubscriptions;
      purchased = catalog.purchasedProducts;
      purchased.insert(active.begin(), active.end());
      subscriptionProducts = catalog.subscriptionProducts;
      subscriptionProducts.insert(active.begin(), active.end());
      firstSeen = seen;
    });
  }

  // Queues an answer, in call order; answers go nowhere once the client is going.
  void postLocked(std::function<void()> task) {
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
      entitlement.isSandbox = true;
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
  std::set<std::string> loggedIn;
  std::uint64_t transactions = 0;
  // Controls.
  Outcome nextOutcome = Outcome::success;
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
    worker = std::move(impl_->worker);
  }
  worker.reset();
}

void LocalPurchasesClient::setLogLevel(std::int64_t rawValue) {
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
    const bool created = appUserId != impl_->catalog.originalAppUserId &&
                         impl_->loggedIn.insert(appUserId).second;
    line = std::string("logIn -> created=") + (created ? "true" : "false");
    answer = LogInResult{impl_->customerLocked(now), created};
  }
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
  const std::string product = package ? package->storeProduct.productIdentifier : std::string();
  impl_->record(package ? "purchase package=" + package->identifier + " product=" + product
                        : std::string("purchase no package"));
  impl_->ensureCatalog();
  const Date now = impl_->now();
  const std::lock_guard lock(impl_->mutex);
  const Outcome outcome = std::exchange(impl_->nextOutcome, Outcome::success);
  Error error = std::exchange(impl_->nextPurchaseError, Error{});
  std::variant<PurchaseResult, Error> answer;
  std::string line;
  if (!package) {
    error = Error{0, "no package to purchase"};
    line = "purchase -> " + described(error);
    answer = std::move(error);
  } else if (outcome == Outcome::failure) {
    line = "purchase -> " + described(error);
    answer = std::move(error);
  } else if (outcome == Outcome::userCancelled) {
    line = "purchase -> userCancelled";
    answer = PurchaseResult{std::nullopt, impl_->customerLocked(now), true};
  } else {
    StoreTransaction transaction{product, now,
                                 "transaction-" + std::to_string(++impl_->transactions), 1};
    impl_->purchased.insert(product);
    if (package->storeProduct.productCategory == kSubscriptionCategory) {
      impl_->active.insert(product);
      impl_->subscriptionProducts.insert(product);
    } else {
      impl_->nonSubscriptions.push_back(
          NonSubscriptionTransaction{product, now, transaction.transactionIdentifier});
    }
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
  if (auto error = std::exchange(impl.get()->*failNext, std::nullopt)) {
    line += described(*error);
    answer = std::move(*error);
  } else {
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
  for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
  impl_->record(line);
}

void LocalPurchasesClient::setAdjustID(const std::string& adjustId) {
  impl_->record("setAdjustID " + adjustId);
}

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
  impl_->active = std::move(identifiers);
}

void LocalPurchasesClient::drain() {
  AnswerThread* worker = nullptr;
  {
    const std::lock_guard lock(impl_->mutex);
    worker = impl_->worker.get();
  }
  if (worker) worker->drain();
}

void LocalPurchasesClient::setTracer(Tracer tracer) { impl_->log.setTracer(std::move(tracer)); }

void LocalPurchasesClient::setRecording(bool recording) { impl_->log.setRecording(recording); }

std::vector<std::string> LocalPurchasesClient::calls() const { return impl_->log.lines(); }

}  // namespace lumora::platform::purchases
