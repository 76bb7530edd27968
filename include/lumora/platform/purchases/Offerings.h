// The purchases client's offerings, offerings and packages.
//
// Packages are shared objects (the library keeps the client's package to
// purchase it later); a null package means the client has none.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/platform/purchases/StoreProduct.h"

namespace lumora::platform::purchases {

struct Package {
  std::string identifier;
  /// unknown -2, custom -1, lifetime 0, annual 1, sixMonth 2, threeMonth 3,
  /// twoMonth 4, monthly 5, weekly 6.
  std::int64_t packageType = -2;
  StoreProduct storeProduct;
  /// The identifier of the offering the package belongs to.
  std::string offeringIdentifier;
  std::string localizedPriceString;
  std::optional<std::string> localizedIntroductoryPriceString;
};

struct Offering {
  std::string identifier;
  std::string serverDescription;
  std::vector<std::shared_ptr<const Package>> availablePackages;
  std::shared_ptr<const Package> lifetime;
  std::shared_ptr<const Package> annual;
  std::shared_ptr<const Package> sixMonth;
  std::shared_ptr<const Package> threeMonth;
  std::shared_ptr<const Package> twoMonth;
  std::shared_ptr<const Package> monthly;
  std::shared_ptr<const Package> weekly;
};

struct Offerings {
  /// Every offering by identifier.
  std::map<std::string, std::shared_ptr<const Offering>> all;
  /// Null when the client names no current offering.
  std::shared_ptr<const Offering> current;
};

}  // namespace lumora::platform::purchases
