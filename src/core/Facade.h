// The facade's members and the library-side access to them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "analytics/AdjustWrapper.h"
#include "analytics/AmplitudeWrapper.h"
#include "core/Storage.h"
#include "lumora/Configuration.h"
#include "lumora/Lumora.h"

namespace lumora {

/// What a facade owns. Outside client wrappers and the conversion-value
/// manager are added here by the stages that build them; an absent member
/// makes every operation that needs it do nothing.
struct Lumora::Members {
  Members(const Configuration& c, const Storage& s) : configuration(c), storage(s) {}

  // Set by the start-up before the facade is shared, read-only afterwards.
  std::shared_ptr<AdjustWrapper> adjust;
  std::optional<AmplitudeWrapper> amplitude;
  Configuration configuration;
  Storage storage;
  /// The facade itself, for callbacks that must not keep it alive.
  std::weak_ptr<Lumora> self;
};

namespace detail {

struct FacadeAccess {
  static Lumora::Members& members(Lumora& facade) { return *facade.members_; }

  /// Builds a facade and runs its whole start-up on the calling thread.
  static std::shared_ptr<Lumora> make(const Configuration& configuration, const Storage& storage);
};

}  // namespace detail
}  // namespace lumora
