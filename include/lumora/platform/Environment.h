// The process environment and the current locale.
#pragma once

#include <map>
#include <mutex>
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

/// The real process environment, with overrides set in this object only (the
/// process's own environment is never changed).
class LUMORA_EXPORT ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> value(std::string_view name) const override;
  /// Overrides `name`: a value sets it, none removes it.
  void setOverride(std::string_view name, std::optional<std::string> value);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>, std::less<>> overrides_;
};

/// The current locale. Safe for concurrent use.
class LUMORA_EXPORT Locale {
 public:
  virtual ~Locale();
  /// The region code of the current locale ("AT"), or none.
  virtual std::optional<std::string> regionCode() const = 0;
};

/// The locale named by the process variables LC_ALL, LC_MESSAGES or LANG (the
/// first one set and not empty).
class LUMORA_EXPORT SystemLocale final : public Locale {
 public:
  std::optional<std::string> regionCode() const override;
  /// "de_AT.UTF-8" gives "AT"; "C", "POSIX", "de" or "" give none.
  static std::optional<std::string> regionCodeOf(std::string_view localeName);
};

/// A locale with a region chosen by the host or a test.
class LUMORA_EXPORT FixedLocale final : public Locale {
 public:
  explicit FixedLocale(std::optional<std::string> regionCode)
      : regionCode_(std::move(regionCode)) {}
  std::optional<std::string> regionCode() const override { return regionCode_; }

 private:
  std::optional<std::string> regionCode_;
};

}  // namespace lumora::platform
