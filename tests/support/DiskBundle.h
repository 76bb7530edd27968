// Files on disk for tests of the size limits: a private temporary directory,
// and a bundle over it that counts the files it reads whole.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "lumora/platform/Bundle.h"
#include "lumora/platform/linux/DirectoryBundle.h"

namespace lumora::test {

/// A new, empty directory under the temporary directory, removed with its content.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumora-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

/// A `DirectoryBundle` that counts the calls that read a file whole.
class CountingBundle final : public platform::Bundle {
 public:
  explicit CountingBundle(std::filesystem::path directory) : directory_(std::move(directory)) {}

  std::optional<std::filesystem::path> url(std::string_view name,
                                           std::string_view extension) const override {
    return directory_.url(name, extension);
  }
  std::optional<std::string> contentsOf(const std::filesystem::path& file) const override {
    ++reads_;
    return directory_.contentsOf(file);
  }

  std::size_t reads() const noexcept { return reads_.load(); }

 private:
  platform::DirectoryBundle directory_;
  mutable std::atomic<std::size_t> reads_{0};
};

}  // namespace lumora::test
