/*
 * Looks up environment variables through a table of overrides checked before the process
 * environment, and reads the region code from the locale variables. The mutex guards only the
 * overrides; getenv runs outside it. Region lookup takes the first non-empty of LC_ALL,
 * LC_MESSAGES and LANG and returns its territory in upper case.
 */
#include <cstdlib>
#include <map>
#include <mutex>

#include "lumora/platform/linux/ProcessEnvironment.h"
#include "lumora/platform/linux/SystemLocale.h"

namespace lumora::platform {

struct ProcessEnvironment::Impl {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> overrides;
};

ProcessEnvironment::ProcessEnvironment() : impl_(std::make_unique<Impl>()) {}
ProcessEnvironment::~ProcessEnvironment() = default;

std::optional<std::string> ProcessEnvironment::value(std::string_view name) const {
  {
    const std::lock_guard lock(impl_->mutex);
    // A name overridden with no value reads as unset, even when the process has it.
    if (auto it = impl_->overrides.find(name); it != impl_->overrides.end()) return it->second;
  }
  const std::string key(name);
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  return std::nullopt;
}

void ProcessEnvironment::setOverride(std::string_view name, std::optional<std::string> value) {
  const std::lock_guard lock(impl_->mutex);
  impl_->overrides.insert_or_assign(std::string(name), std::move(value));
}

std::optional<std::string> SystemLocale::regionCode() const {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(variable);
    // The first non-empty variable decides: LC_ALL=C yields no region without falling back to
    // LANG.
    if (v != nullptr && *v != '\0') return regionCodeOf(v);
  }
  return std::nullopt;
}

std::optional<std::string> SystemLocale::regionCodeOf(std::string_view localeName) {
  // language[_territory][.codeset][@modifier]
  localeName = localeName.substr(0, localeName.find_first_of(".@"));
  const auto underscore = localeName.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  // For "pt_br.UTF-8@euro", the trim leaves "pt_br" and the region "br" becomes "BR".
  std::string region(localeName.substr(underscore + 1));
  if (region.empty()) return std::nullopt;
  for (char& c : region) {
    const bool letterOrDigit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit) return std::nullopt;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return region;
}

}  // namespace lumora::platform
