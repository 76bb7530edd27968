/*
 * Reads a rule file through the bundle and words why a rule file was refused: unreadable or over
 * the size limit, a JSON syntax error, or a member's name as a path step.
 */
#include "analytics/conversion/RuleFile.h"

#include "core/JsonSyntax.h"

namespace lumora {

std::optional<std::string> readRuleFile(const platform::Bundle& bundle,
                                        const std::filesystem::path& url, std::string* whyNot) {
  bool tooLarge = false;
  auto bytes = json::readBundleFile(bundle, url, &tooLarge);
  // The limit is shown in whole MiB by shifting out 20 bits, so a limit of 16,777,216 bytes reads
  // as "16 MiB".
  if (!bytes && whyNot != nullptr) {
    *whyNot = tooLarge ? "it is larger than " + std::to_string(kMaxRuleFileBytes >> 20) + " MiB"
                       : "it could not be read";
  }
  return bytes;
}

std::string notJsonReason(std::string_view json, simdjson::error_code error) {
  if (auto where = json::syntaxError(json)) return "not valid JSON: " + *where;
  return "not valid JSON (" + std::string(simdjson::error_message(error)) + ")";
}

std::string memberInPath(std::string_view name) {
  return std::string("[\"").append(name).append("\"]");
}

}  // namespace lumora
