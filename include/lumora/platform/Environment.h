// The process environment and the current locale.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <optional>
#include <string>
#include <string_view>

#include "lumora/Export.h"

namespace lumora::platform {

/// Environment variables. Safe for concurrent use.
class LUMORA_EXPORT Environment {
 public:
  virtual ~Environment();
  /// The variable's value (possibly empty), or none when it is not set.
  virtual std::optional<std::string> value(std::string_view name) const = 0;
};

/// The current locale. Safe for concurrent use.
class LUMORA_EXPORT Locale {
 public:
  virtual ~Locale();
  /// The region code of the current locale ("AT"), or none.
  virtual std::optional<std::string> regionCode() const = 0;
};

}  // namespace lumora::platform
