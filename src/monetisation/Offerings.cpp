/*
 * Turns the purchases client's offerings into the library's own Offerings, Offering and Package
 * objects. offerings maps each entry, and the current offering, through offering. offering maps
 * every package slot through package. Each mapped Package keeps the client package it came from,
 * which rcPackage hands back for purchasing and durationInDays reads.
 */
#include "lumora/purchases/Offerings.h"

#include <utility>

#include "monetisation/PurchasesAccess.h"

namespace lumora {

// The two price strings are stored exactly as the client supplied them; nothing is formatted here.
Package::Package(std::string identifier, PackageType packageType, StoreProduct storeProduct,
                 std::string offeringIdentifier, std::string localizedPriceString_,
                 std::optional<std::string> localizedIntroductoryPriceString_,
                 std::shared_ptr<const platform::purchases::Package> rcPackage)
    : localizedPriceString(std::move(localizedPriceString_)),
      localizedIntroductoryPriceString(std::move(localizedIntroductoryPriceString_)),
      identifier_(std::move(identifier)),
      packageType_(packageType),
      storeProduct_(std::move(storeProduct)),
      offeringIdentifier_(std::move(offeringIdentifier)),
      rcPackage_(std::move(rcPackage)) {}

Package::~Package() = default;

Offering::~Offering() = default;

Offerings::Offerings(std::map<std::string, std::shared_ptr<Offering>> all,
                     std::shared_ptr<Offering> current_)
    : current(std::move(current_)), all_(std::move(all)) {}

namespace detail {

std::shared_ptr<Package> PurchasesAccess::package(
    const std::shared_ptr<const platform::purchases::Package>& client) {
  if (!client) return nullptr;
  // Package type and store product go through the access helpers, so an unlisted package type
  // becomes unknown rather than failing.
  return std::shared_ptr<Package>(new Package(
      client->identifier, packageType(client->packageType), storeProduct(client->storeProduct),
      client->offeringIdentifier, client->localizedPriceString,
      client->localizedIntroductoryPriceString, client));
}

// Returns a reference into the package, valid only while that Package lives.
const std::shared_ptr<const platform::purchases::Package>& PurchasesAccess::rcPackage(
    const Package& package) noexcept {
  return package.rcPackage_;
}

std::int64_t PurchasesAccess::durationInDays(const Package& package) noexcept {
  // The client's own product decides, not the mapped copy; only the unit
  // counts, so three months give 30 days, as the payment events expect.
  if (!package.rcPackage_) return 0;
  const auto& period = package.rcPackage_->storeProduct.subscriptionPeriod;
  if (!period) return 0;
  switch (period->unit) {
    case 0: return 1;
    case 1: return 7;
    case 2: return 30;
    case 3: return 365;
    default: return 0;
  }
}

std::shared_ptr<Offering> PurchasesAccess::offering(const platform::purchases::Offering& client) {
  // Fields are filled one by one after default construction rather than through a constructor.
  std::shared_ptr<Offering> result(new Offering());
  result->identifier_ = client.identifier;
  result->serverDescription_ = client.serverDescription;
  result->availablePackages_.reserve(client.availablePackages.size());
  for (const auto& clientPackage : client.availablePackages) {
    // The client lists no empty entries; one would be skipped, not mapped.
    if (auto mapped = package(clientPackage)) result->availablePackages_.push_back(std::move(mapped));
  }
  // Each named slot is mapped afresh. A client package listed both in availablePackages and as,
  // say, monthly therefore yields two distinct Package objects that share one rcPackage.
  result->lifetime_ = package(client.lifetime);
  result->annual_ = package(client.annual);
  result->sixMonth_ = package(client.sixMonth);
  result->threeMonth_ = package(client.threeMonth);
  result->twoMonth_ = package(client.twoMonth);
  result->monthly_ = package(client.monthly);
  result->weekly_ = package(client.weekly);
  return result;
}

Offerings PurchasesAccess::offerings(const platform::purchases::Offerings& client) {
  std::map<std::string, std::shared_ptr<Offering>> all;
  for (const auto& [key, clientOffering] : client.all) {
    // A null entry stands for no offering: it has no place in the map.
    if (clientOffering) all.emplace(key, offering(*clientOffering));
  }
  std::shared_ptr<Offering> current;
  // Mapped separately from the map entries, so current never compares pointer-equal to any value
  // in all, even when the client uses the same offering for both; a null client current leaves it
  // null.
  if (client.current) current = offering(*client.current);
  return Offerings(std::move(all), std::move(current));
}

}  // namespace detail

}  // namespace lumora
