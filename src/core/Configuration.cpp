/*
 * Builds a configuration from a keys file found by name in the main bundle or from its URL, and
 * turns environments into text and back.
 */
#include "lumora/Configuration.h"

#include "lumora/platform/Platform.h"

namespace lumora {

// Delegates with what the main bundle's url gives for the name with the "json" extension, then
// keeps the name as well.
Configuration::Configuration(Environment environment_, std::string_view keysFileName,
                             LogLevel logLevel_)
    : Configuration(environment_, logLevel_,
                    platform::Platform::mainBundle()->url(keysFileName, "json")) {
  keysFileName_ = keysFileName;
}

Configuration::Configuration(Environment environment_, LogLevel logLevel_,
                             std::optional<std::filesystem::path> keysFileUrl)
    : environment(environment_), logLevel(logLevel_), keysFileUrl_(std::move(keysFileUrl)) {}

std::string_view rawValue(Configuration::Environment environment) noexcept {
  switch (environment) {
    case Configuration::Environment::sandbox: return "sandbox";
    case Configuration::Environment::production: return "production";
    case Configuration::Environment::test: return "test";
  }
  // Reached only by a value outside the three enumerators, which gives an empty text.
  return {};
}

template <>
std::optional<Configuration::Environment> fromRawValue<Configuration::Environment>(
    std::string_view raw) {
  // Compares the text exactly, case included, with each enumerator's rawValue; any other text
  // gives none.
  for (auto e : {Configuration::Environment::sandbox, Configuration::Environment::production,
                 Configuration::Environment::test}) {
    if (rawValue(e) == raw) return e;
  }
  return std::nullopt;
}

}  // namespace lumora
