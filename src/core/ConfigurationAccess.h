// Library-side access to the internal fields of Configuration.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lumora/Configuration.h"

namespace lumora::detail {

struct ConfigurationAccess {
  static const std::optional<std::filesystem::path>& keysFileUrl(const Configuration& c) {
    return c.keysFileUrl_;
  }
  /// The keys-file name given to the constructor; empty without one.
  static const std::string& keysFileName(const Configuration& c) { return c.keysFileName_; }
  /// A configuration with no keys-file address (the design-time preview case).
  static Configuration withoutKeysFile(Configuration::Environment environment, LogLevel level) {
    return Configuration(environment, level, std::nullopt);
  }
};

}  // namespace lumora::detail
