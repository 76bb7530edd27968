// The facade's members and the library-side access to them.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/AdjustWrapper.h"
#include "analytics/AmplitudeWrapper.h"
#include "analytics/FirebaseWrapper.h"
#include "analytics/conversion/ConversionValueManager.h"
#include "core/Storage.h"
#include "lumora/Configuration.h"
#include "lumora/Lumora.h"

namespace lumora {
namespace detail {

/// The facade as the outside clients' callbacks reach it, without keeping it
/// alive. It is empty until the facade's start-up has finished, so a callback
/// that a client delivers on its own thread during the start-up never sees a
/// half-built facade; such a callback is remembered, for the start-up to make
/// up for it once the facade is reachable.
class FacadeHandle {
 public:
  /// The facade once reachable and while it lives; else null.
  std::shared_ptr<Lumora> lock();
  /// Makes the facade reachable. True when a callback found it unreachable before.
  bool publish(const std::shared_ptr<Lumora>& facade);

 private:
  std::mutex mutex_;
  std::weak_ptr<Lumora> facade_;
  bool published_ = false;
  bool missed_ = false;
};

}  // namespace detail

/// What a facade owns. Outside client wrappers and the conversion-value
/// manager are added here by the stages that build them; an absent member
/// makes every operation that needs it do nothing.
struct Lumora::Members {
  Members(const Configuration& c, const Storage& s) : configuration(c), storage(s) {}

  // Set by the start-up before the facade is shared, read-only afterwards.
  std::shared_ptr<AdjustWrapper> adjust;
  std::optional<AmplitudeWrapper> amplitude;
  std::optional<FirebaseWrapper> firebase;
  Configuration configuration;
  Storage storage;
  /// Built by the start-up on every facade whose start-up completed.
  std::optional<ConversionValueManager> cvManager;
  /// The facade itself, for callbacks: reachable once the start-up has finished.
  const std::shared_ptr<detail::FacadeHandle> self = std::make_shared<detail::FacadeHandle>();
};

namespace detail {

struct FacadeAccess {
  static Lumora::Members& members(Lumora& facade) { return *facade.members_; }

  /// The shared instance, or null (never stops the process).
  static std::shared_ptr<Lumora> current();

  /// Builds a facade and runs its whole start-up on the calling thread.
  static std::shared_ptr<Lumora> make(const Configuration& configuration, const Storage& storage);
};

}  // namespace detail
}  // namespace lumora
