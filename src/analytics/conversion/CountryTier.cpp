/*
 * Converts country tiers to and from their file-name texts, and sorts a region code into a tier.
 * Both conversions index the same text table by the enum's underlying value.
 */
#include "analytics/conversion/CountryTier.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/UnicodeText.h"

namespace lumora {
namespace {

// The order matches CountryTier's enumerators (0 us, 1 topTier, 2 bottomTier), which rawValue and
// fromRawValue both depend on.
constexpr std::array<std::string_view, 3> kRawValues{"us", "top_tier", "bottom_tier"};

constexpr std::array<std::string_view, 19> kTopTier{
    "au", "ae", "ca", "uk", "nz", "ch", "ie", "se", "de", "no",
    "nl", "sg", "at", "jp", "dk", "fr", "fi", "be", "cn"};

}  // namespace

std::string_view rawValue(CountryTier tier) noexcept {
  return kRawValues[static_cast<std::size_t>(tier)];
}

template <>
std::optional<CountryTier> fromRawValue<CountryTier>(std::string_view raw) {
  for (std::size_t i = 0; i < kRawValues.size(); ++i) {
    if (kRawValues[i] == raw) return static_cast<CountryTier>(i);
  }
  return std::nullopt;
}

CountryTier countryTierOf(std::string_view regionCode) {
  // Lower-cased with the full Unicode mapping, as a region code from any
  // platform locale may need.
  const std::string code = text::lowercased(regionCode);
  // Since the code is lower-cased first, "US" also gives us, and "GB" or an empty code falls
  // through to bottomTier.
  if (code == "us") return CountryTier::us;
  if (std::find(kTopTier.begin(), kTopTier.end(), code) != kTopTier.end()) {
    return CountryTier::topTier;
  }
  return CountryTier::bottomTier;
}

}  // namespace lumora
