// The default bundle: a resource directory.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/Export.h"
#include "lumora/platform/Bundle.h"

namespace lumora::platform {

/// A bundle that is a resource directory. A lookup finds only a regular file
/// directly inside the directory: names holding "/", "\\", ".." or NUL find
/// nothing.
class LUMORA_EXPORT DirectoryBundle final : public Bundle {
 public:
  explicit DirectoryBundle(std::filesystem::path directory);
  ~DirectoryBundle() override;
  DirectoryBundle(const DirectoryBundle&) = delete;
  DirectoryBundle& operator=(const DirectoryBundle&) = delete;

  /// The directory that holds the running executable.
  static std::filesystem::path executableDirectory();

  const std::filesystem::path& directory() const noexcept;

  std::optional<std::filesystem::path> url(std::string_view name,
                                           std::string_view extension) const override;
  std::optional<std::string> contentsOf(const std::filesystem::path& file) const override;

 private:
  struct Impl;
  std::unique_ptr<const Impl> impl_;
};

}  // namespace lumora::platform
