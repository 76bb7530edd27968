/*
 * Holds a region code fixed at construction and returns a copy of it on each call; an empty
 * optional stays empty.
 */
#include "lumora/platform/local/FixedLocale.h"

namespace lumora::platform {

struct FixedLocale::Impl {
  std::optional<std::string> regionCode;
};

FixedLocale::FixedLocale(std::optional<std::string> regionCode)
    : impl_(std::make_unique<const Impl>(Impl{std::move(regionCode)})) {}

FixedLocale::~FixedLocale() = default;

std::optional<std::string> FixedLocale::regionCode() const { return impl_->regionCode; }

}  // namespace lumora::platform
