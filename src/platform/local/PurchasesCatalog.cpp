/*
 * Reads the bundle's purchases catalog JSON into a Catalog, checking it as it goes. Each fault
 * throws a CatalogFault whose text starts with the JSON path, such as
 * "offerings[0].packages[1].product.price". readCatalog catches it, logs it and returns an empty
 * Catalog, so a partly valid file gives nothing. parseCatalog walks the top level. A CatalogReader
 * carries the catalog's locale down through offerings, packages, products and discounts, where it
 * is used to format prices. Subscription product identifiers are gathered into the Catalog as each
 * package is read.
 */
#include "platform/local/PurchasesCatalog.h"

#include <simdjson.h>

#include <optional>
#include <utility>

#include "core/JsonFile.h"
#include "core/Log.h"
#include "lumora/platform/local/LocalPurchasesClient.h"

namespace lumora::platform::purchases {
namespace {

constexpr const char* kLogFile = "LocalPurchasesClient";

// Why the catalog is refused, with the place of the fault.
struct CatalogFault {
  // The full message: the path of the fault, a space, then the complaint.
  std::string what;
};

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// Declared noreturn, so callers may rely on control never getting past a fault.
[[noreturn]] void fault(const std::string& path, const std::string& what) {
  throw CatalogFault{path + " " + what};
}

// Only a missing key gives nullopt. A key set to JSON null still yields an element, so for example
// "title": null later fails as "must be text".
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

// There are three faults here, in order: the key is missing, the value is not a string, or the
// string is empty.
std::string requiredText(object o, std::string_view key, const std::string& path) {
  const auto value = optionalField(o, key);
  if (!value) fault(path, "lacks \"" + std::string(key) + "\"");
  std::string text = textOf(*value, path + "." + std::string(key));
  if (text.empty()) fault(path + "." + std::string(key), "must not be empty");
  return text;
}

// Unlike requiredText, an empty string is accepted here and returned as is.
std::optional<std::string> optionalText(object o, std::string_view key, const std::string& path) {
  const auto value = optionalField(o, key);
  if (!value) return std::nullopt;
  return textOf(*value, path + "." + std::string(key));
}

// A missing key gives an empty set, and repeated entries collapse into one. A non-string entry
// faults at a path ending "[]", since no index is kept.
std::set<std::string> textSet(object o, std::string_view key, const std::string& path) {
  std::set<std::string> texts;
  const auto value = optionalField(o, key);
  if (!value) return texts;
  const std::string where = path + "." + std::string(key);
  for (const element item : arrayOf(*value, where)) texts.insert(textOf(item, where + "[]"));
  return texts;
}

// A missing field, a value json::wholeNumber rejects and any number below 1 all give the same
// message.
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
  // The order of checks is missing field, then non-string, then unparsable, then negative. So 9.99
  // as a JSON number fails with "must be decimal text" rather than being parsed.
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
  // A match gives its position plus first. For example, "month" in kUnits with first 0 gives 2. A
  // miss lists every name, as in "\"hour\" is none of day, week, month, year".
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return first + static_cast<std::int64_t>(i);
  }
  std::string known;
  for (const auto n : names) known += (known.empty() ? "" : ", ") + std::string(n);
  fault(path, "\"" + name + "\" is none of " + known);
}

// The order of each table sets its raw values, so reordering an entry changes the number it is
// stored as.
constexpr std::string_view kUnits[] = {"day", "week", "month", "year"};
constexpr std::string_view kPaymentModes[] = {"payAsYouGo", "payUpFront", "freeTrial"};
constexpr std::string_view kProductTypes[] = {"consumable", "nonConsumable",
                                              "nonRenewableSubscription",
                                              "autoRenewableSubscription"};
// With first set to -2 in package, "unknown" is -2, "custom" is -1, "lifetime" is 0 and "weekly"
// is 6, which are the values the switch in offering expects.
constexpr std::string_view kPackageTypes[] = {"unknown",   "custom",     "lifetime",
                                              "annual",    "sixMonth",   "threeMonth",
                                              "twoMonth",  "monthly",    "weekly"};

// Both "value", which must be 1 or more, and "unit" are required.
SubscriptionPeriod period(element value, const std::string& path) {
  const object o = objectOf(value, path);
  return SubscriptionPeriod{positiveWhole(o, "value", path),
                            named(requiredText(o, "unit", path), kUnits, 0, path + ".unit")};
}

// Holds only the locale. It is read once for the whole catalog and passed to each currency
// formatter a product creates.
class CatalogReader {
 public:
  explicit CatalogReader(std::string locale) : locale_(std::move(locale)) {}

  // "packages" is required but may be an empty array. Package identifiers must be unique within
  // one offering only, so two offerings may repeat one. Every subscription product met is added to
  // subscriptionProducts, which is shared across all offerings.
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
      // Types -2 and -1, unknown and custom, have no slot. Packages of those types, and any later
      // package of a type whose slot is already taken, still appear in availablePackages.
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
    // A package with no "packageType" counts as -1, the raw value of "custom".
    result->packageType = -1;
    if (auto type = optionalText(o, "packageType", path)) {
      result->packageType = named(*type, kPackageTypes, -2, path + ".packageType");
    }
    const auto productValue = optionalField(o, "product");
    if (!productValue) fault(path, "lacks \"product\"");
    result->storeProduct = product(*productValue, path + ".product");
    result->offeringIdentifier = offeringIdentifier;
    // The package's price strings are copied from its product and introductory discount, so
    // product must be complete before this point.
    result->localizedPriceString = result->storeProduct.localizedPriceString;
    if (const auto& intro = result->storeProduct.introductoryDiscount) {
      result->localizedIntroductoryPriceString = intro->localizedPriceString;
    }
    return result;
  }

  // The order matters here. currencyCode must be read before localizedPrice so the formatter
  // exists. subscriptionPeriod must be read before productType because the default type depends on
  // it. Discounts come last because they reuse the product's currency and formatter.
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
      // A given type overrides the default, so "nonConsumable" gives 1 even when a period is
      // present.
      result.productType = named(*type, kProductTypes, 0, path + ".productType");
    }
    // Raw types 2 and 3, the two subscription kinds, count as subscriptions, and 0 and 1 do not.
    result.productCategory =
        result.productType >= 2 ? kSubscriptionCategory : kNonSubscriptionCategory;
    if (auto intro = optionalField(o, "introductoryDiscount")) {
      // Introductory discounts get type 0 and entries in "discounts" get type 1.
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

  // Unlike a product, a discount requires its period. It also needs a paymentMode from
  // kPaymentModes and a numberOfPeriods of 1 or more.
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
    // Given text wins even when it is empty. If the formatter returns nothing, the price falls
    // back to the decimal's own text.
    if (auto text = optionalText(o, "localizedPrice", path)) return *text;
    if (formatter) {
      if (auto text = formatter->format(amount)) return *text;
    }
    return amount.toString();
  }

  const std::string locale_;
};

// Every top-level section is optional, and the locale defaults to "en_US". Offering identifiers
// must be unique across the whole catalog. "current" is resolved only after all offerings are
// read, so it may name any of them.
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
      // An entitlement whose array is empty still gets an empty set. A key repeated in the object
      // merges into the same set.
      std::set<std::string>& products = catalog.entitlementProducts[key];
      for (const element item : arrayOf(field.value, "entitlements." + key)) {
        products.insert(textOf(item, "entitlements." + key + "[]"));
      }
    }
  }
  if (auto customer = optionalField(o, "customer")) {
    const object c = objectOf(*customer, "customer");
    // If the id is absent, the Catalog keeps its own default user id.
    if (auto id = optionalText(c, "originalAppUserId", "customer")) catalog.originalAppUserId = *id;
    catalog.activeSubscriptions = textSet(c, "activeSubscriptions", "customer");
    catalog.purchasedProducts = textSet(c, "purchasedProducts", "customer");
  }
  return catalog;
}

}  // namespace

// A null bundle and a missing file both log a warning. An unreadable file, invalid JSON and any
// CatalogFault log an error. Every one of these returns a default-built Catalog.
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

}  // namespace lumora::platform::purchases
