/*
 * Serves resource files from one directory, fixed at construction and made absolute then. url
 * accepts only plain names, joins the name and its optional extension, and answers only when a
 * regular file exists there. contentsOf reads a whole file into a string. The default directory is
 * the running executable's folder, found through /proc/self/exe.
 */
#include <unistd.h>

#include <array>
#include <fstream>
#include <system_error>

#include "lumora/platform/linux/DirectoryBundle.h"

namespace lumora::platform {
namespace {

// A resource name must not leave the directory nor name a sub-directory.
bool isPlainName(std::string_view name) {
  // Rejecting ".." anywhere also refuses names such as "a..b". An empty name passes here and is
  // caught once the extension is joined.
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The directory made absolute; as given when that fails.
std::filesystem::path absoluteOrAsGiven(std::filesystem::path directory) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(directory, ec);
  return ec ? std::move(directory) : std::move(absolute);
}

}  // namespace

struct DirectoryBundle::Impl {
  std::filesystem::path directory;
};

DirectoryBundle::DirectoryBundle(std::filesystem::path directory)
    : impl_(std::make_unique<const Impl>(Impl{absoluteOrAsGiven(std::move(directory))})) {}

DirectoryBundle::~DirectoryBundle() = default;

const std::filesystem::path& DirectoryBundle::directory() const noexcept {
  return impl_->directory;
}

std::filesystem::path DirectoryBundle::executableDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, this falls back to the working directory. If that also fails,
  // the result is an empty path and the error is dropped.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::optional<std::filesystem::path> DirectoryBundle::url(std::string_view name,
                                                          std::string_view extension) const {
  if (!isPlainName(name) || !isPlainName(extension)) return std::nullopt;
  std::string fileName(name);
  // For example, "config" and "json" give "config.json", while an empty extension adds no dot.
  if (!extension.empty()) fileName.append(".").append(extension);
  if (fileName.empty()) return std::nullopt;
  auto file = impl_->directory / fileName;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

std::optional<std::string> DirectoryBundle::contentsOf(const std::filesystem::path& file) const {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  // tellg returns -1 when the position cannot be determined, so the read is refused rather than
  // sized from a bad value.
  if (size < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

}  // namespace lumora::platform
