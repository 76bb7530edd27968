#include "analytics/conversion/RuleFile.h"

namespace lumora {

std::optional<std::string> readRuleFile(const platform::Bundle& bundle,
                                        const std::filesystem::path& url) {
  return json::readBundleFile(bundle, url);
}

}  // namespace lumora
