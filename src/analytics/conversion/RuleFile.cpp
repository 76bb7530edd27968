#include "analytics/conversion/RuleFile.h"

#include <system_error>


namespace lumora {

std::optional<std::string> readRuleFile(const platform::Bundle& bundle,
                                        const std::filesystem::path& url) {
  // A file on disk that is plainly too large is not read at all.
  std::error_code error;
  const auto size = std::filesystem::file_size(url, error);
  if (!error && size > kMaxRuleFileBytes) return std::nullopt;

  auto bytes = bundle.contentsOf(url);
  if (!bytes || bytes->size() > kMaxRuleFileBytes) return std::nullopt;
  return bytes;
}

}  // namespace lumora
