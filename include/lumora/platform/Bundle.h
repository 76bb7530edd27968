// The application bundle: where the keys file and the rule files are found.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/Export.h"

namespace lumora::platform {

/// The main bundle's resources. Implementations must be safe for concurrent
/// use from several threads.
class LUMORA_EXPORT Bundle {
 public:
  virtual ~Bundle();

  /// The absolute address of the resource `name`.`extension`, or none when the
  /// bundle holds no such resource.
  virtual std::optional<std::filesystem::path> url(std::string_view name,
                                                   std::string_view extension) const = 0;

  /// The whole content of a file found by `url`, or none when it cannot be read.
  virtual std::optional<std::string> contentsOf(const std::filesystem::path& file) const = 0;
};

}  // namespace lumora::platform
