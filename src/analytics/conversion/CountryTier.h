// The country tier of a region, which selects the sequence file and the keys
// file's product-value map.
#pragma once

#include <optional>
#include <string_view>

#include "lumora/RawValue.h"

namespace lumora {

enum class CountryTier { us, topTier, bottomTier };

template <>
struct RawValueOf<CountryTier> {
  using type = std::string_view;
};

/// The tier's text in file names: "us", "top_tier", "bottom_tier".
std::string_view rawValue(CountryTier tier) noexcept;

template <>
LUMORA_HIDDEN std::optional<CountryTier> fromRawValue<CountryTier>(std::string_view raw);

/// The tier of a region code, compared in lower case: "us" is `us`; "au",
/// "ae", "ca", "uk", "nz", "ch", "ie", "se", "de", "no", "nl", "sg", "at",
/// "jp", "dk", "fr", "fi", "be" and "cn" are `topTier` ("uk", not "gb");
/// every other text, the empty one included, is `bottomTier`.
CountryTier countryTierOf(std::string_view regionCode);

}  // namespace lumora
