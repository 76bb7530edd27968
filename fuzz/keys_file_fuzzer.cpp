// The keys-file decoder on arbitrary bytes: it must decode or refuse, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/KeysDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const auto keys = lumora::decodeLumoraKeys(json);
  if (!keys) return 0;
  std::size_t total = keys->appCode().size() + keys->adjust().size() + keys->amplitude().size();
  if (const auto& tiers = keys->conversionValue()) {
    for (const auto* map : {&tiers->bottomTier(), &tiers->topTier(), &tiers->usTier()}) {
      for (const auto& [product, value] : *map) total += product.size() + (value != 0);
    }
  }
  if (const auto& firebase = keys->firebase()) total += firebase->size();
  // Snake-case conversion of the key names seen in the input must not fail either.
  (void)lumora::convertFromSnakeCase(json.substr(0, 256));
  return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
