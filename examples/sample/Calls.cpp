// The public operations of Lumora as script calls.
#include <lumora/Lumora.h>

#include "Script.h"

namespace sample {
namespace {

// Each level's name is found by indexing `names` with the level's numeric value. The array must
// therefore list the names in the enumeration's order, starting at index zero.
lumora::LogLevel logLevelNamed(const std::string& name) {
  using lumora::LogLevel;
  static constexpr std::string_view names[] = {"verbose", "debug", "info", "warn", "error"};
  for (auto level : {LogLevel::verbose, LogLevel::debug, LogLevel::info, LogLevel::warn,
                     LogLevel::error}) {
    if (names[static_cast<int>(level)] == name) return level;
  }
  // Names are matched exactly, so "Warn" is unknown, and the error lists every valid name.
  throw ScriptError("unknown log level " + sample::quoted(name) + " (the levels are " +
                    quotedList(names) + ")");
}

lumora::Configuration configurationFrom(Object args) {
  using Environment = lumora::Configuration::Environment;
  // Only "environment" is required. "keysFileName" falls back to the library's keys file name, and
  // "logLevel" falls back to info.
  const Object c = object(member(args, "configuration"), "configuration");
  onlyMembers(c, {"environment", "keysFileName", "logLevel"}, "configuration");
  const std::string environment = text(member(c, "environment"), "environment");
  // `fromRawValue` is empty for text that names no environment, and the error then lists all three
  // raw values.
  const auto env = lumora::fromRawValue<Environment>(environment);
  if (!env) {
    const std::string_view names[] = {lumora::rawValue(Environment::sandbox),
                                      lumora::rawValue(Environment::production),
                                      lumora::rawValue(Environment::test)};
    throw ScriptError("unknown environment " + sample::quoted(environment) +
                      " (the environments are " + quotedList(names) + ")");
  }
  std::string keysFileName(lumora::LumoraConstants::keysFileName);
  if (auto name = optionalMember(c, "keysFileName")) keysFileName = text(*name, "keysFileName");
  lumora::LogLevel level = lumora::LogLevel::info;
  if (auto l = optionalMember(c, "logLevel")) level = logLevelNamed(text(*l, "logLevel"));
  return lumora::Configuration(*env, keysFileName, level);
}

}  // namespace

CallTable lumoraCalls(HostPlatform& host) {
  using lumora::Lumora;
  return {
      {"initialize",
       {{"configuration"}, [&host](Object args) -> Result {
         const auto configuration = configurationFrom(args);
         host.offerings.reset();  // a new facade: its packages are looked up anew
         Lumora::initialize(configuration);
         return std::nullopt;
       }}},
      {"terminate",
       {{}, [&host](Object) -> Result {
         // The cached offerings belong to the facade that is ending, so they are dropped with it.
         host.offerings.reset();
         Lumora::terminate();
         return std::nullopt;
       }}},
      {"isInitialized",
       {{}, [](Object) -> Result { return Lumora::isInitialized() ? "true" : "false"; }}},
      {"shared",
       {{}, [](Object) -> Result {
         // Only the call's completion is reported: the answer is always `{}`, whatever `shared`
         // returns.
         Lumora::shared();
         return "{}";
       }}},
  };
}

}  // namespace sample
