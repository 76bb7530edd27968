// Building remote values and converting the host's defaults.
#pragma once

#include <optional>

#include "lumora/RemoteConfigValue.h"
#include "lumora/platform/RemoteConfig.h"

namespace lumora {
namespace detail {

struct RemoteConfigValueAccess {
  /// From the client's bytes or from the stored bytes.
  static RemoteConfigValue make(std::vector<std::uint8_t> bytes) {
    return RemoteConfigValue(std::move(bytes));
  }
};

}  // namespace detail

/// The defaults in the client's form, or none when any one value does not convert.
std::optional<platform::remoteconfig::Defaults> convertDefaults(const RemoteConfigDefaults& values);

}  // namespace lumora
