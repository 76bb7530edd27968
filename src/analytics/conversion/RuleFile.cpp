#include "analytics/conversion/RuleFile.h"

namespace lumora {

std::optional<std::string> readRuleFile(const std::filesystem::path& url) {
  return json::readBundleFile(url);
}

}  // namespace lumora
