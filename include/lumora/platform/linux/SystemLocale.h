// The default locale: the one the process variables name.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <optional>
#include <string>
#include <string_view>

#include "lumora/Export.h"
#include "lumora/platform/Environment.h"

namespace lumora::platform {

/// The locale named by the process variables LC_ALL, LC_MESSAGES or LANG (the
/// first one set and not empty).
class LUMORA_EXPORT SystemLocale final : public Locale {
 public:
  std::optional<std::string> regionCode() const override;
  /// "de_AT.UTF-8" gives "AT"; "C", "POSIX", "de" or "" give none.
  static std::optional<std::string> regionCodeOf(std::string_view localeName);
};

}  // namespace lumora::platform
