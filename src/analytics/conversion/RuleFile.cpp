#include "analytics/conversion/RuleFile.h"

namespace lumora {

std::optional<std::string> readRuleFile(const platform::Bundle& bundle,
                                        const std::filesystem::path& url, std::string* whyNot) {
  bool tooLarge = false;
  auto bytes = json::readBundleFile(bundle, url, &tooLarge);
  if (!bytes && whyNot != nullptr) {
    *whyNot = tooLarge ? "it is larger than " + std::to_string(kMaxRuleFileBytes >> 20) + " MiB"
                       : "it could not be read";
  }
  return bytes;
}

std::string memberInPath(std::string_view name) {
  return std::string("[\"").append(name).append("\"]");
}

}  // namespace lumora
