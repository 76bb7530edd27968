// The purchase operations and payment events as script calls, and the
// purchases stand-in's controls. Results print with the model's field names;
// prices as exact decimal text, dates as UTC ISO 8601 text, enumerations by
// case name, and the named package slots of an offering (and the current
// offering of the offerings) by identifier.
#include <lumora/Lumora.h>

#include <ctime>

#include "Script.h"

namespace sample {
namespace {

using lumora::Decimal;

std::string boolean(bool value) { return value ? "true" : "false"; }

std::string optionalText(const std::optional<std::string>& value) {
  // Absent text prints as JSON `null`, and present text prints quoted.
  return value ? sample::quoted(*value) : "null";
}

std::string date(lumora::Date value) {
  // `to_time_t` drops any fraction of a second. The epoch prints as "1970-01-01T00:00:00Z", which
  // is 20 characters and well inside the 32-byte buffer.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(value);
  std::tm parts{};
  char out[32];
  if (!gmtime_r(&seconds, &parts) ||
      std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
    // If the time cannot be broken into UTC parts or does not fit the buffer, the result is the
    // bare count of seconds, unquoted.
    return std::to_string(static_cast<long long>(seconds));
  }
  return sample::quoted(out);
}

std::string date(const std::optional<lumora::Date>& value) { return value ? date(*value) : "null"; }

// The decimal prints as quoted text, so no digits are lost to a JSON number.
std::string decimal(const Decimal& value) { return sample::quoted(value.toString()); }

template <class Range, class Item>
std::string list(const Range& items, Item item) {
  std::string out = "[";
  for (const auto& each : items) {
    if (out.size() > 1) out += ',';
    out += item(each);
  }
  return out + "]";
}

std::string texts(const std::set<std::string>& items) {
  // The identifiers come out in the set's order.
  return list(items, [](const std::string& s) { return sample::quoted(s); });
}

// The case name of an enumeration value, from its raw value.
template <std::size_t N>
std::string caseName(std::int64_t raw, std::int64_t first, const std::string_view (&names)[N]) {
  // The raw value is shifted by `first` to index the names. A value outside the array prints as
  // its bare number. For package types `first` is -2, so raw -2 gives "unknown" and raw 5 gives
  // index 7, "monthly".
  const auto index = raw - first;
  if (index < 0 || index >= static_cast<std::int64_t>(N)) return std::to_string(raw);
  return sample::quoted(names[static_cast<std::size_t>(index)]);
}

// Each array lists its case names in raw-value order, starting at the `first` passed where it is
// used: -2 for package types and 0 for the others.
constexpr std::string_view kPackageTypes[] = {"unknown", "custom",   "lifetime",
                                              "annual",  "sixMonth", "threeMonth",
                                              "twoMonth", "monthly", "weekly"};
constexpr std::string_view kProductTypes[] = {"consumable", "nonConsumable",
                                              "nonRenewableSubscription",
                                              "autoRenewableSubscription"};
constexpr std::string_view kCategories[] = {"subscription", "nonSubscription"};
constexpr std::string_view kUnits[] = {"day", "week", "month", "year"};
constexpr std::string_view kPaymentModes[] = {"payAsYouGo", "payUpFront", "freeTrial"};
constexpr std::string_view kDiscountTypes[] = {"introductory", "promotional"};
constexpr std::string_view kPeriodTypes[] = {"normal", "intro", "trial"};
constexpr std::string_view kStores[] = {"appStore",     "macAppStore", "playStore", "stripe",
                                        "promotional", "unknownStore", "amazon"};
constexpr std::string_view kOwnershipTypes[] = {"purchased", "familyShared", "unknown"};

std::string json(const lumora::SubscriptionPeriod& period) {
  // A period prints as its count and unit, such as `{"value":1,"unit":"month"}` when the unit's
  // raw value is 2.
  return "{\"value\":" + std::to_string(period.value()) +
         ",\"unit\":" + caseName(lumora::rawValue(period.unit()), 0, kUnits) + "}";
}

std::string json(const lumora::StoreProductDiscount& d) {
  return "{\"offerIdentifier\":" + optionalText(d.offerIdentifier) +
         ",\"currencyCode\":" + optionalText(d.currencyCode) + ",\"price\":" + decimal(d.price) +
         ",\"localizedPriceString\":" + sample::quoted(d.localizedPriceString) +
         ",\"paymentMode\":" + caseName(lumora::rawValue(d.paymentMode), 0, kPaymentModes) +
         ",\"subscriptionPeriod\":" + json(d.subscriptionPeriod) +
         ",\"numberOfPeriods\":" + std::to_string(d.numberOfPeriods) +
         ",\"type\":" + caseName(lumora::rawValue(d.type), 0, kDiscountTypes) + "}";
}

std::string json(const lumora::StoreProduct& p) {
  // Optional members print as `null` when absent, and the discounts list prints `[]` when empty.
  return "{\"productType\":" + caseName(lumora::rawValue(p.productType), 0, kProductTypes) +
         ",\"productCategory\":" + caseName(lumora::rawValue(p.productCategory), 0, kCategories) +
         ",\"localizedDescription\":" + sample::quoted(p.localizedDescription) +
         ",\"localizedTitle\":" + sample::quoted(p.localizedTitle) +
         ",\"currencyCode\":" + optionalText(p.currencyCode) + ",\"price\":" + decimal(p.price) +
         ",\"localizedPriceString\":" + sample::quoted(p.localizedPriceString) +
         ",\"productIdentifier\":" + sample::quoted(p.productIdentifier) +
         ",\"isFamilyShareable\":" + boolean(p.isFamilyShareable) +
         ",\"subscriptionGroupIdentifier\":" + optionalText(p.subscriptionGroupIdentifier) +
         ",\"subscriptionPeriod\":" + (p.subscriptionPeriod ? json(*p.subscriptionPeriod) : "null") +
         ",\"introductoryDiscount\":" +
         (p.introductoryDiscount ? json(*p.introductoryDiscount) : "null") +
         ",\"discounts\":" +
         list(p.discounts, [](const lumora::StoreProductDiscount& d) { return json(d); }) + "}";
}

std::string json(const lumora::Package& p) {
  // The product is printed in full inside every package, as `json(StoreProduct)` gives it.
  return "{\"identifier\":" + sample::quoted(p.identifier()) +
         ",\"packageType\":" + caseName(lumora::rawValue(p.packageType()), -2, kPackageTypes) +
         ",\"storeProduct\":" + json(p.storeProduct()) +
         ",\"offeringIdentifier\":" + sample::quoted(p.offeringIdentifier()) +
         ",\"localizedPriceString\":" + sample::quoted(p.localizedPriceString) +
         ",\"localizedIntroductoryPriceString\":" + optionalText(p.localizedIntroductoryPriceString) + "}";
}

std::string slot(const std::shared_ptr<lumora::Package>& package) {
  // A named slot prints only the package's identifier, since the full package already appears
  // under "availablePackages". An empty slot prints `null`.
  return package ? sample::quoted(package->identifier()) : "null";
}

std::string json(const std::shared_ptr<lumora::Offering>& o) {
  if (!o) return "null";
  // A null offering prints as `null`; otherwise each available package prints in full, followed by
  // the seven named slots.
  return "{\"identifier\":" + sample::quoted(o->identifier()) +
         ",\"serverDescription\":" + sample::quoted(o->serverDescription()) +
         ",\"availablePackages\":" +
         list(o->availablePackages(), [](const auto& p) { return json(*p); }) +
         ",\"lifetime\":" + slot(o->lifetime()) + ",\"annual\":" + slot(o->annual()) +
         ",\"sixMonth\":" + slot(o->sixMonth()) + ",\"threeMonth\":" + slot(o->threeMonth()) +
         ",\"twoMonth\":" + slot(o->twoMonth()) + ",\"monthly\":" + slot(o->monthly()) +
         ",\"weekly\":" + slot(o->weekly()) + "}";
}

std::string json(const std::optional<lumora::Offerings>& offerings) {
  if (!offerings) return "null";
  // The map starts with its opening brace, and the closing brace is added in the return. With no
  // offerings this gives `{"all":{},"current":...}`.
  std::string all = "{";
  for (const auto& [key, offering] : offerings->all()) {
    if (all.size() > 1) all += ',';
    all += sample::quoted(key) + ":" + json(offering);
  }
  // The current offering prints as its identifier, not in full, because its full form is already
  // among "all".
  return "{\"all\":" + all + "},\"current\":" +
         (offerings->current ? sample::quoted(offerings->current->identifier()) : "null") + "}";
}

std::string json(const lumora::EntitlementInfo& e) {
  return "{\"identifier\":" + sample::quoted(e.identifier) + ",\"isActive\":" + boolean(e.isActive) +
         ",\"willRenew\":" + boolean(e.willRenew) +
         ",\"periodType\":" + caseName(lumora::rawValue(e.periodType), 0, kPeriodTypes) +
         ",\"latestPurchaseDate\":" + date(e.latestPurchaseDate) +
         ",\"originalPurchaseDate\":" + date(e.originalPurchaseDate) +
         ",\"expirationDate\":" + date(e.expirationDate) +
         ",\"store\":" + caseName(lumora::rawValue(e.store), 0, kStores) +
         ",\"productIdentifier\":" + sample::quoted(e.productIdentifier) +
         ",\"isSandbox\":" + boolean(e.isSandbox) +
         ",\"unsubscribeDetectedAt\":" + date(e.unsubscribeDetectedAt) +
         ",\"billingIssueDetectedAt\":" + date(e.billingIssueDetectedAt) +
         ",\"ownershipType\":" + caseName(lumora::rawValue(e.ownershipType), 0, kOwnershipTypes) +
         "}";
}

std::string json(const std::shared_ptr<lumora::CustomerInfo>& c) {
  if (!c) return "null";
  // The same comma scheme as `list` builds the entitlements map keyed by entitlement identifier.
  // The first `}` after it closes "all" and the second closes "entitlements".
  std::string entitlements = "{";
  for (const auto& [key, entitlement] : c->entitlements()->all()) {
    if (entitlements.size() > 1) entitlements += ',';
    entitlements += sample::quoted(key) + ":" + json(*entitlement);
  }
  return "{\"entitlements\":{\"all\":" + entitlements + "}}" +
         ",\"activeSubscriptions\":" + texts(c->activeSubscriptions) +
         ",\"allPurchasedProductIdentifiers\":" + texts(c->allPurchasedProductIdentifiers()) +
         ",\"latestExpirationDate\":" + date(c->latestExpirationDate) +
         ",\"nonSubscriptions\":" +
         list(c->nonSubscriptions(),
              [](const auto& t) {
                return "{\"productIdentifier\":" + sample::quoted(t->productIdentifier()) +
                       ",\"purchaseDate\":" + date(t->purchaseDate()) +
                       ",\"transactionIdentifier\":" + sample::quoted(t->transactionIdentifier()) + "}";
              }) +
         ",\"requestDate\":" + date(c->requestDate()) + ",\"firstSeen\":" + date(c->firstSeen()) +
         ",\"originalAppUserId\":" + sample::quoted(c->originalAppUserId()) +
         ",\"managementURL\":" + optionalText(c->managementURL()) +
         ",\"originalPurchaseDate\":" + date(c->originalPurchaseDate()) + "}";
}

std::string json(const std::optional<lumora::PurchaseResultData>& r) {
  if (!r) return "null";
  // A result without a transaction prints "transaction" as `null`. The customer info goes through
  // its own printer, so a null pointer there also prints `null`.
  std::string transaction = "null";
  if (const auto& t = r->transaction) {
    transaction = "{\"productIdentifier\":" + sample::quoted(t->productIdentifier) +
                  ",\"purchaseDate\":" + date(t->purchaseDate) +
                  ",\"transactionIdentifier\":" + sample::quoted(t->transactionIdentifier) +
                  ",\"quantity\":" + std::to_string(t->quantity) + "}";
  }
  return "{\"transaction\":" + transaction + ",\"customerInfo\":" + json(r->customerInfo) +
         ",\"userCancelled\":" + boolean(r->userCancelled) + "}";
}

// The operation's result, or the error it throws as {"error": {code, description}}.
template <class Call>
Result printed(Call call) {
  // The operation runs inside the `try` as a lambda, so an error thrown by the future's `get`
  // becomes the printed error object. Exceptions other than `PurchasesError` still propagate.
  try {
    return json(call());
  } catch (const lumora::PurchasesError& error) {
    return "{\"error\":{\"code\":" + std::to_string(error.code()) +
           ",\"description\":" + sample::quoted(error.description()) + "}}";
  }
}

std::string source(Object args) { return text(member(args, "fromSource"), "fromSource"); }

// The offerings the sample looks packages up in: fetched through Lumora once
// per facade and kept, so that a look-up is a client call only the first time.
const lumora::Offerings* lookupOfferings(HostPlatform& host) {
  // The cache is filled only on success. A failed or empty fetch returns null, and the next
  // look-up fetches again. `initialize` and `terminate` reset the cache for each new facade.
  if (!host.offerings) {
    try {
      host.offerings = lumora::Lumora::fetchOfferings().get();
    } catch (const lumora::PurchasesError&) {
      return nullptr;
    }
  }
  return host.offerings ? &*host.offerings : nullptr;
}

// The package named by offering and package identifier.
std::shared_ptr<lumora::Package> packageNamed(Object args, HostPlatform& host) {
  // Both names are required. The package is searched only among the named offering's available
  // packages. A failed fetch, an unknown offering and an unknown identifier all end in the same
  // error.
  const Object named = object(member(args, "package"), "package");
  onlyMembers(named, {"offering", "identifier"}, "package");
  const std::string offering = text(member(named, "offering"), "offering");
  const std::string identifier = text(member(named, "identifier"), "identifier");
  if (const auto* offerings = lookupOfferings(host)) {
    if (const auto it = offerings->all().find(offering); it != offerings->all().end()) {
      for (const auto& package : it->second->availablePackages()) {
        if (package->identifier() == identifier) return package;
      }
    }
  }
  throw ScriptError("no package " + sample::quoted(identifier) + " in an offering " +
                    sample::quoted(offering));
}

// The error a control hands to the stand-in: "error" text and an optional
// "code" (1 when absent).
lumora::platform::purchases::Error errorFrom(Object args) {
  // "code" is optional and defaults to 1, while "error" must be text.
  std::int64_t code = 1;
  if (auto c = optionalMember(args, "code")) code = integer(*c, "code");
  return {code, text(member(args, "error"), "error")};
}

}  // namespace

void addPurchasesCalls(CallTable& calls, CallTable& controls, HostPlatform& host) {
  using lumora::Lumora;
  calls["setRevenueCatUserId"] = {{"userId"}, [](Object args) -> Result {
    Lumora::setRevenueCatUserId(text(member(args, "userId"), "userId"));
    return std::nullopt;
  }};
  calls["customerInfo"] = {{}, [](Object) -> Result {
    // The future's `get` runs inside `printed`, so a client failure prints as an error object
    // rather than ending the script.
    return printed([] { return Lumora::customerInfo().get(); });
  }};
  calls["setIsUserPremium"] = {{"isPremium"}, [](Object args) -> Result {
    bool premium = false;
    // A missing "isPremium" fails `get` like a non-boolean value does, so the argument is
    // required.
    if (member(args, "isPremium").get(premium)) {
      throw ScriptError("argument \"isPremium\" must be a boolean");
    }
    Lumora::setIsUserPremium(premium);
    return std::nullopt;
  }};
  calls["fetchOfferings"] = {{}, [](Object) -> Result {
    return printed([] { return Lumora::fetchOfferings().get(); });
  }};
  calls["fetchCurrentOffering"] = {{}, [](Object) -> Result {
    return printed([] { return Lumora::fetchCurrentOffering().get(); });
  }};
  calls["restorePurchases"] = {{"fromSource"}, [](Object args) -> Result {
    const std::string from = source(args);
    return printed([&] { return Lumora::restorePurchases(from).get(); });
  }};
  calls["purchase"] = {{"package", "fromSource"}, [&host](Object args) -> Result {
    // "fromSource" is read before the package look-up, so a missing source fails before any
    // offerings fetch.
    const std::string from = source(args);
    const auto package = packageNamed(args, host);
    // `package` holds the shared pointer for the length of the call, keeping the dereferenced
    // package alive while the purchase runs.
    return printed([&] { return Lumora::purchase(*package, from).get(); });
  }};
  calls["startedPurchasing"] = {{"subscriptionWithDuration", "fromSource"}, [](Object args) -> Result {
    // The duration must be a JSON integer; it is passed on unchanged.
    Lumora::startedPurchasing(
        integer(member(args, "subscriptionWithDuration"), "subscriptionWithDuration"), source(args));
    return std::nullopt;
  }};
  calls["paymentFailed"] = {{"forSubscriptionWithDuration", "fromSource"}, [](Object args) -> Result {
    Lumora::paymentFailed(
        integer(member(args, "forSubscriptionWithDuration"), "forSubscriptionWithDuration"),
        source(args));
    return std::nullopt;
  }};
  calls["paymentCancelledForSubscription"] = {{"fromSource"}, [](Object args) -> Result {
    Lumora::paymentCancelledForSubscription(source(args));
    return std::nullopt;
  }};
  // The product identifier must be text and the duration an integer, and both are read before the
  // source.
  calls["succesfullyPurchased"] = {{"subscriptionWithProductId", "andDuration", "fromSource"}, [](Object args) -> Result {
    Lumora::succesfullyPurchased(
        text(member(args, "subscriptionWithProductId"), "subscriptionWithProductId"),
        integer(member(args, "andDuration"), "andDuration"), source(args));
    return std::nullopt;
  }};
  calls["paymentRestored"] = {{"fromSource"}, [](Object args) -> Result {
    Lumora::paymentRestored(source(args));
    return std::nullopt;
  }};
  calls["paymentRestoredFailed"] = {{"fromSource"}, [](Object args) -> Result {
    Lumora::paymentRestoredFailed(source(args));
    return std::nullopt;
  }};

  using Outcome = lumora::platform::purchases::LocalPurchasesClient::Outcome;
  controls["setNextPurchaseOutcome"] = {{"outcome", "error", "code"}, [&host](Object args) -> Result {
    // "error" and "code" are read only for "failure", so for "success" and "cancel" they are
    // ignored.
    const std::string outcome = text(member(args, "outcome"), "outcome");
    if (outcome == "success") {
      host.purchases->setNextPurchaseOutcome(Outcome::success);
    } else if (outcome == "cancel") {
      host.purchases->setNextPurchaseOutcome(Outcome::userCancelled);
    } else if (outcome == "failure") {
      host.purchases->setNextPurchaseOutcome(Outcome::failure, errorFrom(args));
    } else {
      throw ScriptError("argument \"outcome\" must be \"success\", \"cancel\" or \"failure\"");
    }
    return std::nullopt;
  }};
  controls["failNextRestore"] = {{"error", "code"}, [&host](Object args) -> Result {
    host.purchases->failNextRestore(errorFrom(args));
    return std::nullopt;
  }};
  controls["failNextOfferings"] = {{"error", "code"}, [&host](Object args) -> Result {
    // Look the packages up first, so that the failure is left for the
    // script's own next fetch rather than taken by a purchase's look-up.
    if (Lumora::isInitialized()) lookupOfferings(host);
    // Without a facade, no look-up is made first, and the failure waits for the next fetch of any
    // kind.
    host.purchases->failNextOfferings(errorFrom(args));
    return std::nullopt;
  }};
  controls["failNextCustomerInfo"] = {{"error", "code"}, [&host](Object args) -> Result {
    host.purchases->failNextCustomerInfo(errorFrom(args));
    return std::nullopt;
  }};
  controls["failNextLogIn"] = {{"error", "code"}, [&host](Object args) -> Result {
    host.purchases->failNextLogIn(errorFrom(args));
    return std::nullopt;
  }};
  controls["setActiveSubscriptions"] = {{"identifiers"}, [&host](Object args) -> Result {
    // The argument must be an array, and each item must be text. Duplicate identifiers collapse
    // into one entry in the set.
    simdjson::dom::array identifiers;
    if (member(args, "identifiers").get(identifiers)) {
      throw ScriptError("argument \"identifiers\" must be an array of texts");
    }
    std::set<std::string> set;
    for (Element item : identifiers) set.insert(text(item, "identifiers"));
    host.purchases->setActiveSubscriptions(std::move(set));
    return std::nullopt;
  }};
}

}  // namespace sample
