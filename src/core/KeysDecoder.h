// Decoding the keys file into LumoraKeys.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/LumoraKeys.h"
#include "lumora/platform/Bundle.h"

namespace lumora {

/// Converts a JSON key from snake_case: "app_code" -> "appCode",
/// "_a_b_" -> "_aB_"; a key without inner underscores stays as written.
std::string convertFromSnakeCase(std::string_view key);

/// The keys file's bytes, read through the main bundle under the size limit
/// of the rule files (32 MiB); none when the file cannot be read or is larger,
/// in which case a file on disk is not read at all.
std::optional<std::string> readKeysFileBytes(const platform::Bundle& bundle,
                                             const std::filesystem::path& url);

/// Decodes the keys file's bytes; none on any failure (no partial result).
/// A leading byte-order mark is skipped; a member name given twice (after
/// snake_case conversion) counts with its last value only; whole numbers may
/// be written with a fraction or an exponent (`20.0`, `2e1`); members that are
/// not read may hold any JSON value.
std::optional<LumoraKeys> decodeLumoraKeys(std::string_view json);

/// The top-level members of the keys file, as the library reads them (each
/// may be written in snake_case as well: "app_code").
inline constexpr std::array<std::string_view, 7> kKeysFileMembers = {
    "appCode", "adjust", "amplitude", "revenueCat", "firebase", "applovin", "conversionValue"};

/// Decoding the keys file, with what a host needs to hear about it.
struct KeysFileDecoding {
  std::optional<LumoraKeys> keys;
  /// Why decoding failed, as a log line: the member that is missing or has
  /// the wrong type, with its path in the file
  /// ("conversion_value.us_tier.demo.monthly"), or the JSON syntax error and
  /// where it is. Empty when `keys` holds the keys.
  std::string failure;
  /// One warning line for each top-level member, as written, that matches
  /// none of `kKeysFileMembers` ("revenuecat"), in file order, each once.
  std::vector<std::string> warnings;
};

/// Decodes the keys file as `decodeLumoraKeys` does, saying why it fails.
KeysFileDecoding decodeKeysFile(std::string_view json);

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
