// The default environment: the process's variables.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/Export.h"
#include "lumora/platform/Environment.h"

namespace lumora::platform {

/// The real process environment, with overrides set in this object only (the
/// process's own environment is never changed).
class LUMORA_EXPORT ProcessEnvironment final : public Environment {
 public:
  ProcessEnvironment();
  ~ProcessEnvironment() override;
  ProcessEnvironment(const ProcessEnvironment&) = delete;
  ProcessEnvironment& operator=(const ProcessEnvironment&) = delete;

  std::optional<std::string> value(std::string_view name) const override;
  /// Overrides `name`: a value sets it, none removes it.
  void setOverride(std::string_view name, std::optional<std::string> value);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform
