// A locale whose region the host or a test chooses.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <memory>
#include <optional>
#include <string>

#include "lumora/Export.h"
#include "lumora/platform/Environment.h"

namespace lumora::platform {

/// A locale with a region chosen by the host or a test.
class LUMORA_EXPORT FixedLocale final : public Locale {
 public:
  explicit FixedLocale(std::optional<std::string> regionCode);
  ~FixedLocale() override;
  FixedLocale(const FixedLocale&) = delete;
  FixedLocale& operator=(const FixedLocale&) = delete;

  std::optional<std::string> regionCode() const override;

 private:
  struct Impl;
  std::unique_ptr<const Impl> impl_;
};

}  // namespace lumora::platform
