// The application bundle: where the keys file and the rule files are found.
#pragma once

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

/// A bundle that is a resource directory. A lookup finds only a regular file
/// directly inside the directory: names holding "/", "\\", ".." or NUL find
/// nothing.
class LUMORA_EXPORT DirectoryBundle final : public Bundle {
 public:
  explicit DirectoryBundle(std::filesystem::path directory);

  /// The directory that holds the running executable.
  static std::filesystem::path executableDirectory();

  const std::filesystem::path& directory() const noexcept { return directory_; }

  std::optional<std::filesystem::path> url(std::string_view name,
                                           std::string_view extension) const override;
  std::optional<std::string> contentsOf(const std::filesystem::path& file) const override;

 private:
  std::filesystem::path directory_;
};

}  // namespace lumora::platform
