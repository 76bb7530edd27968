// The facade's members and the library-side access to them.
#pragma once

#include <functional>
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
#include "lumora/platform/Platform.h"
#include "monetisation/ApplovinWrapper.h"
#include "monetisation/RevenueCatWrapper.h"
#include "platform/ContainedClients.h"

namespace lumora {
namespace detail {

/// The platform pieces a facade uses, taken from the seam once, when the
/// facade is built, and kept until it goes: a piece installed later serves
/// the next facade, never this one. The outside clients and the two
/// executors are held contained (see `platform::contained`): no call into
/// them throws.
struct Pieces {
  /// Every piece as installed now.
  static Pieces installed();

  std::shared_ptr<platform::Bundle> mainBundle;
  std::shared_ptr<platform::UserDefaults> userDefaults;
  std::shared_ptr<platform::Environment> environment;
  std::shared_ptr<platform::Locale> locale;
  std::shared_ptr<platform::Clock> clock;
  std::shared_ptr<platform::UuidGenerator> uuids;
  std::shared_ptr<platform::Executor> mainQueue;
  std::shared_ptr<platform::Executor> backgroundPool;
  std::shared_ptr<platform::Device> device;
  std::shared_ptr<platform::attribution::AttributionClient> attributionClient;
  std::shared_ptr<platform::analytics::AnalyticsService> analyticsService;
  std::shared_ptr<platform::remoteconfig::RemoteConfigService> remoteConfigService;
  std::shared_ptr<platform::ads::AdsClient> adsClient;
  std::shared_ptr<platform::ads::AudienceNetworkSettings> audienceNetwork;
  std::shared_ptr<platform::ContainedPurchases> purchasesClient;
};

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

/// The facade's `apploving`: empty until the ads start-up task has stored
/// the wrapper. Only the facade holds the slot for long (the start-up task
/// while it runs, the client's initialization completion weakly). Closing it,
/// when the host ends the facade, ends the ads whoever still holds the facade.
class AdsSlot {
 public:
  AdsSlot() = default;
  AdsSlot(const AdsSlot&) = delete;
  AdsSlot& operator=(const AdsSlot&) = delete;
  ~AdsSlot();

  std::shared_ptr<ApplovinWrapper> get() const;
  /// Keeps the way to abandon the start-up that waits for the client's
  /// initialization (see `ApplovinWrapper::make`).
  void pend(std::function<void()> abandon);
  /// Stores `wrapper`, closing any earlier one (storing the held one again
  /// changes nothing). Into a closed slot, the wrapper is closed instead.
  void store(std::shared_ptr<ApplovinWrapper> wrapper);
  /// Abandons the pending start-up and closes and drops the wrapper: its
  /// rewarded request ends, its reloads stop, it is no ad's delegate and
  /// holds nothing of the client.
  void close();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ApplovinWrapper> wrapper_;
  std::function<void()> abandon_;
  bool closed_ = false;
};

}  // namespace detail

/// What a facade owns. Outside client wrappers and the conversion-value
/// manager are added here by the stages that build them; an absent member
/// makes every operation that needs it do nothing.
///
/// Every member is set by the start-up, on the building thread, before the
/// facade is shared, and none is replaced afterwards. What changes later
/// changes inside a member, under its own guard: the conversion-value
/// manager's events queue under the dispatcher's mutex, the attribution
/// wrapper's callback under the wrapper's mutex, the store under its own, the
/// ads wrapper in its slot under the slot's mutex.
struct Lumora::Members {
  Members(const Configuration& c, const Storage& s) : configuration(c), storage(s) {}

  /// The pieces this facade uses; the wrappers took theirs from here.
  detail::Pieces pieces;
  std::shared_ptr<AdjustWrapper> adjust;
  std::optional<AmplitudeWrapper> amplitude;
  /// The purchases client wrapper, with a "revenue_cat" section in the keys file.
  std::optional<RevenueCatWrapper> revenueCat;
  std::optional<FirebaseWrapper> firebase;
  Configuration configuration;
  Storage storage;
  /// Built by the start-up on every facade whose start-up completed.
  std::optional<ConversionValueManager> cvManager;
  /// The ads client wrapper, once the ads start-up task has built it.
  const std::shared_ptr<detail::AdsSlot> apploving = std::make_shared<detail::AdsSlot>();
  /// The facade itself, for callbacks: reachable once the start-up has finished.
  const std::shared_ptr<detail::FacadeHandle> self = std::make_shared<detail::FacadeHandle>();
};

namespace detail {

struct FacadeAccess {
  static Lumora::Members& members(Lumora& facade) { return *facade.members_; }

  /// The shared instance, or null (never stops the process).
  static std::shared_ptr<Lumora> current();

  /// Takes the platform pieces, builds a facade over them and runs its whole
  /// start-up on the calling thread.
  static std::shared_ptr<Lumora> make(const Configuration& configuration);

  /// The host has ended the facade (terminated or replaced it): its ads stop
  /// and it lets go of the purchases client, whose kept completions may hold
  /// the facade. A late purchase answer still does its work for the purchase.
  static void end(Lumora& facade);
};

}  // namespace detail
}  // namespace lumora
