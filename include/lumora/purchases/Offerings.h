// What can be bought: offerings, each with its packages.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/Export.h"
#include "lumora/RawValue.h"
#include "lumora/purchases/StoreProduct.h"

namespace lumora {

namespace platform::purchases {
struct Package;
}

namespace detail {
struct PurchasesAccess;
}

enum class PackageType : std::int64_t {
  unknown = -2,
  custom = -1,
  lifetime = 0,
  annual = 1,
  sixMonth = 2,
  threeMonth = 3,
  twoMonth = 4,
  monthly = 5,
  weekly = 6,
};

/// One way to buy a product within an offering; what the host hands to a
/// purchase. A shared object, built only by the library.
class LUMORA_EXPORT Package {
 public:
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package();

  /// The package's identity: its identifier.
  const std::string& id() const noexcept { return identifier_; }
  const std::string& identifier() const noexcept { return identifier_; }
  PackageType packageType() const noexcept { return packageType_; }
  const StoreProduct& storeProduct() const noexcept { return storeProduct_; }
  const std::string& offeringIdentifier() const noexcept { return offeringIdentifier_; }

  std::string localizedPriceString;
  std::optional<std::string> localizedIntroductoryPriceString;

 private:
  friend struct detail::PurchasesAccess;
  Package(std::string identifier, PackageType packageType, StoreProduct storeProduct,
          std::string offeringIdentifier, std::string localizedPriceString,
          std::optional<std::string> localizedIntroductoryPriceString,
          std::shared_ptr<const platform::purchases::Package> rcPackage);

  std::string identifier_;
  PackageType packageType_;
  StoreProduct storeProduct_;
  std::string offeringIdentifier_;
  // The purchases client's own package, which a purchase is made with.
  std::shared_ptr<const platform::purchases::Package> rcPackage_;
};

/// A set of packages configured together on the purchases service. A shared
/// object with read-only fields, built only by the library. A named slot is
/// null when the offering has no package of that kind.
class LUMORA_EXPORT Offering {
 public:
  Offering(const Offering&) = delete;
  Offering& operator=(const Offering&) = delete;
  ~Offering();

  const std::string& identifier() const noexcept { return identifier_; }
  const std::string& serverDescription() const noexcept { return serverDescription_; }
  const std::vector<std::shared_ptr<Package>>& availablePackages() const noexcept {
    return availablePackages_;
  }
  const std::shared_ptr<Package>& lifetime() const noexcept { return lifetime_; }
  const std::shared_ptr<Package>& annual() const noexcept { return annual_; }
  const std::shared_ptr<Package>& sixMonth() const noexcept { return sixMonth_; }
  const std::shared_ptr<Package>& threeMonth() const noexcept { return threeMonth_; }
  const std::shared_ptr<Package>& twoMonth() const noexcept { return twoMonth_; }
  const std::shared_ptr<Package>& monthly() const noexcept { return monthly_; }
  const std::shared_ptr<Package>& weekly() const noexcept { return weekly_; }

 private:
  friend struct detail::PurchasesAccess;
  Offering() = default;

  std::string identifier_;
  std::string serverDescription_;
  std::vector<std::shared_ptr<Package>> availablePackages_;
  std::shared_ptr<Package> lifetime_;
  std::shared_ptr<Package> annual_;
  std::shared_ptr<Package> sixMonth_;
  std::shared_ptr<Package> threeMonth_;
  std::shared_ptr<Package> twoMonth_;
  std::shared_ptr<Package> monthly_;
  std::shared_ptr<Package> weekly_;
};

/// Every offering by identifier, and the current one. A value: copies share
/// the `Offering` objects but not the map or the `current` slot.
class LUMORA_EXPORT Offerings {
 public:
  const std::map<std::string, std::shared_ptr<Offering>>& all() const noexcept { return all_; }

  /// The offering to show; null when the service names none.
  std::shared_ptr<Offering> current;

 private:
  friend struct detail::PurchasesAccess;
  Offerings(std::map<std::string, std::shared_ptr<Offering>> all,
            std::shared_ptr<Offering> current);

  std::map<std::string, std::shared_ptr<Offering>> all_;
};

template <>
struct RawValueOf<PackageType> {
  using type = std::int64_t;
};

/// unknown -2, custom -1, lifetime 0, annual 1, sixMonth 2, threeMonth 3,
/// twoMonth 4, monthly 5, weekly 6.
LUMORA_EXPORT std::int64_t rawValue(PackageType type) noexcept;

/// The case of raw values -2 to 6; none for any other integer.
template <>
LUMORA_EXPORT std::optional<PackageType> fromRawValue<PackageType>(std::int64_t raw);

}  // namespace lumora
