// Decoding the keys file into LumoraKeys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lumora/LumoraKeys.h"

namespace lumora {

/// Converts a JSON key from snake_case: "app_code" -> "appCode",
/// "_a_b_" -> "_aB_"; a key without inner underscores stays as written.
std::string convertFromSnakeCase(std::string_view key);

/// Decodes the keys file's bytes; none on any failure (no partial result).
std::optional<LumoraKeys> decodeLumoraKeys(std::string_view json);

namespace detail {

/// Library-side access to the keys' internal fields.
struct LumoraKeysAccess {
  static const std::string& sdkId(const LumoraKeys::RevenueCat& k) { return k.sdkId_; }
  static bool observerMode(const LumoraKeys::RevenueCat& k) { return k.observerMode_; }
  static const std::string& sdkId(const LumoraKeys::Applovin& k) { return k.sdkId_; }
  static const std::string& interstitialUnitId(const LumoraKeys::Applovin& k) {
    return k.interstitialUnitId_;
  }
  static const std::string& rewardedUnitId(const LumoraKeys::Applovin& k) {
    return k.rewardedUnitId_;
  }

  struct Decoder;
};

}  // namespace detail
}  // namespace lumora
