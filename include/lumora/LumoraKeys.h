// The decoded keys file, "LumoraKeys.json" in the host's bundle.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/Export.h"

namespace lumora {

namespace detail {
struct LumoraKeysAccess;
}

/// The library's names of its own resources.
struct LUMORA_EXPORT LumoraConstants {
  LumoraConstants() = delete;
  /// The keys file's resource name, without its "json" extension.
  static constexpr std::string_view keysFileName = "LumoraKeys";
};

/// The identifiers of the outside services and the conversion-value tiers,
/// as decoded from the keys file. Only decoding builds one.
///
/// Every `decode` reads one JSON object from `json` with the rules the start-up
/// uses for the keys file: member names in snake_case or camelCase
/// ("app_code" or "appCode"), matched exactly after conversion; a name given
/// twice counts with its later value; whole numbers possibly written with a
/// fraction or an exponent; an optional UTF-8 byte-order mark. Any failure
/// gives none (no partial result).
class LUMORA_EXPORT LumoraKeys {
 public:
  /// Purchases client settings; their fields are the library's own.
  class LUMORA_EXPORT RevenueCat {
   public:
    /// Decodes `{"sdk_id": text, "observer_mode": Boolean}`.
    static std::optional<RevenueCat> decode(std::string_view json);

   private:
    friend struct detail::LumoraKeysAccess;
    RevenueCat() = default;
    std::string sdkId_;
    bool observerMode_ = false;
  };

  /// Ad-mediation client settings; their fields are the library's own.
  class LUMORA_EXPORT Applovin {
   public:
    /// Decodes `{"sdk_id": text, "interstitial_unit_id": text, "rewarded_unit_id": text}`.
    static std::optional<Applovin> decode(std::string_view json);

   private:
    friend struct detail::LumoraKeysAccess;
    Applovin() = default;
    std::string sdkId_;
    std::string interstitialUnitId_;
    std::string rewardedUnitId_;
  };

  /// Conversion value by product identifier, one map per country tier.
  class LUMORA_EXPORT ConversionValue {
   public:
    using Map = std::map<std::string, std::int64_t, std::less<>>;
    /// Decodes `{"bottom_tier": {...}, "top_tier": {...}, "us_tier": {...}}`,
    /// each mapping product identifiers (taken as written) to whole numbers.
    static std::optional<ConversionValue> decode(std::string_view json);

    const Map& bottomTier() const noexcept { return bottomTier_; }
    const Map& topTier() const noexcept { return topTier_; }
    const Map& usTier() const noexcept { return usTier_; }

   private:
    friend struct detail::LumoraKeysAccess;
    ConversionValue() = default;
    Map bottomTier_;
    Map topTier_;
    Map usTier_;
  };

  using FirebaseOptions = std::map<std::string, std::string, std::less<>>;

  /// Decodes a whole keys file ("LumoraKeys.json") from its bytes.
  static std::optional<LumoraKeys> decode(std::string_view json);

  const std::string& appCode() const noexcept { return appCode_; }
  const std::string& adjust() const noexcept { return adjust_; }
  const std::string& amplitude() const noexcept { return amplitude_; }
  const std::optional<RevenueCat>& revenueCat() const noexcept { return revenueCat_; }
  const std::optional<FirebaseOptions>& firebase() const noexcept { return firebase_; }
  const std::optional<Applovin>& applovin() const noexcept { return applovin_; }
  const std::optional<ConversionValue>& conversionValue() const noexcept {
    return conversionValue_;
  }

 private:
  friend struct detail::LumoraKeysAccess;
  LumoraKeys() = default;

  std::string appCode_;
  std::string adjust_;
  std::string amplitude_;
  std::optional<RevenueCat> revenueCat_;
  std::optional<FirebaseOptions> firebase_;
  std::optional<Applovin> applovin_;
  std::optional<ConversionValue> conversionValue_;
};

}  // namespace lumora
