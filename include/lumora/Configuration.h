// The host's configuration of the library.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/Export.h"
#include "lumora/LogLevel.h"
#include "lumora/RawValue.h"

namespace lumora {

namespace detail {
struct ConfigurationAccess;
}

/// What the host hands to `Lumora::initialize`.
class LUMORA_EXPORT Configuration {
 public:
  enum class Environment { sandbox, production, test };

  /// Resolves the keys file "<keysFileName>.json" in the main bundle. Never
  /// fails: a missing file shows only at start-up.
  Configuration(Environment environment, std::string_view keysFileName, LogLevel logLevel);

  Environment environment;
  LogLevel logLevel;

 private:
  friend struct detail::ConfigurationAccess;
  Configuration(Environment environment, LogLevel logLevel,
                std::optional<std::filesystem::path> keysFileUrl);

  std::optional<std::filesystem::path> keysFileUrl_;
  std::string keysFileName_;  // as given, for the start-up's message when no file was found
};

template <>
struct RawValueOf<Configuration::Environment> {
  using type = std::string_view;
};

/// "sandbox", "production" or "test".
LUMORA_EXPORT std::string_view rawValue(Configuration::Environment environment) noexcept;

/// Exact, case-sensitive match of a raw value.
template <>
LUMORA_EXPORT std::optional<Configuration::Environment> fromRawValue<Configuration::Environment>(
    std::string_view raw);

}  // namespace lumora
