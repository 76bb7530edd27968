/*
 * Backs Platform's static accessors with a process-wide registry of slots. Each slot returns the
 * host-installed piece when one is set, and otherwise a default built lazily on first use. The
 * defaults for attribution, remote config, ads and purchases are built from other pieces, which
 * Platform's own accessors supply. They are rebuilt when any of those pieces changes identity.
 * Setters install an override, or clear it with nullptr, and resetToDefaults clears every
 * override.
 */
#include "lumora/platform/Platform.h"

#include <functional>
#include <mutex>
#include <tuple>
#include <utility>

#include "lumora/platform/linux/DirectoryBundle.h"
#include "lumora/platform/linux/ProcessEnvironment.h"
#include "lumora/platform/linux/RandomUuidGenerator.h"
#include "lumora/platform/linux/SerialQueue.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"
#include "lumora/platform/linux/SystemClock.h"
#include "lumora/platform/linux/SystemLocale.h"
#include "lumora/platform/linux/ThreadPool.h"
#include "lumora/platform/local/LocalAdsClient.h"
#include "lumora/platform/local/LocalAnalyticsService.h"
#include "lumora/platform/local/LocalAttributionClient.h"
#include "lumora/platform/local/LocalAudienceNetworkSettings.h"
#include "lumora/platform/local/LocalDevice.h"
#include "lumora/platform/local/LocalPurchasesClient.h"
#include "lumora/platform/local/LocalRemoteConfig.h"
#include "platform/Registry.h"

namespace lumora::platform {

Bundle::~Bundle() = default;
UserDefaults::~UserDefaults() = default;
// The base answer for stores that cannot count changes: nullopt tells callers that no count is
// available.
std::optional<std::uint64_t> UserDefaults::changeCount() const noexcept { return std::nullopt; }
Environment::~Environment() = default;
Locale::~Locale() = default;
Clock::~Clock() = default;
UuidGenerator::~UuidGenerator() = default;
Executor::~Executor() = default;

namespace {

// One installable piece: the host's implementation or, when none is
// installed, the default, made on first use from the pieces it is asked with
// (none for most) and made anew when they change.
template <class T, class... From>
class Slot {
 public:
  using Make = std::function<std::shared_ptr<T>(const std::shared_ptr<From>&...)>;
  explicit Slot(Make make) : make_(std::move(make)) {}

  // An installed piece wins even when the given pieces have changed. Otherwise the default is
  // rebuilt when it is absent or when any argument is a different pointer. For example, after
  // setDevice installs a new device, the next attributionClient() builds a fresh client around
  // that device. Callers still holding the old client keep it alive.
  std::shared_ptr<T> get(const std::shared_ptr<From>&... from) {
    // Declared before the guard, so the replaced default is destroyed only after the mutex
    // unlocks, and its destructor never runs under this slot's lock.
    std::shared_ptr<T> replaced;  // released after the lock
    const std::lock_guard lock(mutex_);
    if (piece_) return piece_;
    // With no From types both tuples are empty and always equal, so a slot without dependencies
    // builds its default exactly once.
    if (!made_ || madeFrom_ != std::tuple(from...)) {
      // make_ runs under the lock, so concurrent first callers share a single default instead of
      // each building one.
      replaced = std::exchange(made_, make_(from...));
      madeFrom_ = std::tuple(from...);
    }
    return made_;
  }

  void set(std::shared_ptr<T> piece) {
    // Holds the outgoing override until after the unlock. Setting nullptr makes get fall back to
    // the cached default, which is reused if its inputs still match.
    std::shared_ptr<T> previous;
    const std::lock_guard lock(mutex_);
    previous = std::exchange(piece_, std::move(piece));
  }

 private:
  std::mutex mutex_;
  // The host override: while it is non-null, it shadows made_.
  std::shared_ptr<T> piece_;
  // The cached default, kept even while an override is set, so clearing the override does not
  // rebuild it needlessly.
  std::shared_ptr<T> made_;
  // The pieces that made_ was built from, compared by pointer identity only.
  std::tuple<std::shared_ptr<From>...> madeFrom_;
  Make make_;
};

// One slot per piece. Any extra template arguments name the pieces that the default's lambda
// receives, in that order.
struct Registry {
  Slot<Bundle> mainBundle{
      [] { return std::make_shared<DirectoryBundle>(DirectoryBundle::executableDirectory()); }};
  Slot<UserDefaults> userDefaults{
      [] { return SqliteUserDefaults::open(SqliteUserDefaults::defaultPath()); }};
  Slot<Environment> environment{[] { return std::make_shared<ProcessEnvironment>(); }};
  Slot<Locale> locale{[] { return std::make_shared<SystemLocale>(); }};
  Slot<Clock> clock{[] { return std::make_shared<SystemClock>(); }};
  Slot<UuidGenerator> uuids{[] { return std::make_shared<RandomUuidGenerator>(); }};
  Slot<Executor> mainQueue{[] { return std::make_shared<SerialQueue>(); }};
  Slot<Executor> backgroundPool{[] { return std::make_shared<ThreadPool>(); }};
  Slot<Device> device{[] { return std::make_shared<LocalDevice>(); }};
  Slot<attribution::AttributionClient, Device> attributionClient{
      [](const std::shared_ptr<Device>& d) {
        return std::make_shared<attribution::LocalAttributionClient>(d);
      }};
  Slot<analytics::AnalyticsService> analyticsService{
      [] { return std::make_shared<analytics::LocalAnalyticsService>(); }};
  Slot<remoteconfig::RemoteConfigService, Bundle> remoteConfigService{
      [](const std::shared_ptr<Bundle>& b) {
        return std::make_shared<remoteconfig::LocalRemoteConfig>(b);
      }};
  Slot<ads::AdsClient, Device> adsClient{
      [](const std::shared_ptr<Device>& d) {
        return std::make_shared<ads::LocalAdsClient>(d);
      }};
  Slot<ads::AudienceNetworkSettings> audienceNetwork{
      [] { return std::make_shared<ads::LocalAudienceNetworkSettings>(); }};
  Slot<purchases::PurchasesClient, Bundle, Clock> purchasesClient{
      [](const std::shared_ptr<Bundle>& b, const std::shared_ptr<Clock>& c) {
        return std::make_shared<purchases::LocalPurchasesClient>(b, c);
      }};
};

Registry& slots() {
  // Never destroyed: pieces may still be in use by other threads at exit.
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

std::shared_ptr<Bundle> Platform::mainBundle() { return slots().mainBundle.get(); }
void Platform::setMainBundle(std::shared_ptr<Bundle> b) { slots().mainBundle.set(std::move(b)); }

std::shared_ptr<UserDefaults> Platform::standardUserDefaults() {
  return slots().userDefaults.get();
}
void Platform::setStandardUserDefaults(std::shared_ptr<UserDefaults> d) {
  slots().userDefaults.set(std::move(d));
}

std::shared_ptr<Environment> Platform::environment() { return slots().environment.get(); }
void Platform::setEnvironment(std::shared_ptr<Environment> e) {
  slots().environment.set(std::move(e));
}

std::shared_ptr<Locale> Platform::locale() { return slots().locale.get(); }
void Platform::setLocale(std::shared_ptr<Locale> l) { slots().locale.set(std::move(l)); }

std::shared_ptr<Clock> Platform::clock() { return slots().clock.get(); }
void Platform::setClock(std::shared_ptr<Clock> c) { slots().clock.set(std::move(c)); }

std::shared_ptr<UuidGenerator> Platform::uuids() { return slots().uuids.get(); }
void Platform::setUuids(std::shared_ptr<UuidGenerator> u) { slots().uuids.set(std::move(u)); }

std::shared_ptr<Executor> Platform::mainQueue() { return slots().mainQueue.get(); }
void Platform::setMainQueue(std::shared_ptr<Executor> q) { slots().mainQueue.set(std::move(q)); }

std::shared_ptr<Executor> Platform::backgroundPool() { return slots().backgroundPool.get(); }
void Platform::setBackgroundPool(std::shared_ptr<Executor> p) {
  slots().backgroundPool.set(std::move(p));
}

std::shared_ptr<Device> Platform::device() { return slots().device.get(); }
void Platform::setDevice(std::shared_ptr<Device> d) { slots().device.set(std::move(d)); }

// The pieces arrive as arguments, so a caller can get defaults built from its own device or
// bundle. Each slot caches only one default, so alternating between two devices rebuilds it on
// every switch.
std::shared_ptr<attribution::AttributionClient> registry::attributionClient(
    const std::shared_ptr<Device>& device) {
  return slots().attributionClient.get(device);
}
std::shared_ptr<remoteconfig::RemoteConfigService> registry::remoteConfigService(
    const std::shared_ptr<Bundle>& bundle) {
  return slots().remoteConfigService.get(bundle);
}
std::shared_ptr<ads::AdsClient> registry::adsClient(const std::shared_ptr<Device>& device) {
  return slots().adsClient.get(device);
}
std::shared_ptr<purchases::PurchasesClient> registry::purchasesClient(
    const std::shared_ptr<Bundle>& bundle, const std::shared_ptr<Clock>& clock) {
  return slots().purchasesClient.get(bundle, clock);
}

std::shared_ptr<attribution::AttributionClient> Platform::attributionClient() {
  // Resolves the device through its own slot first, so an installed device, or else the default
  // one, feeds the attribution default.
  return registry::attributionClient(device());
}
void Platform::setAttributionClient(std::shared_ptr<attribution::AttributionClient> c) {
  slots().attributionClient.set(std::move(c));
}

std::shared_ptr<analytics::AnalyticsService> Platform::analyticsService() {
  return slots().analyticsService.get();
}
void Platform::setAnalyticsService(std::shared_ptr<analytics::AnalyticsService> s) {
  slots().analyticsService.set(std::move(s));
}

std::shared_ptr<remoteconfig::RemoteConfigService> Platform::remoteConfigService() {
  // A new main bundle, installed or reverted, makes the next call rebuild the remote-config
  // default.
  return registry::remoteConfigService(mainBundle());
}
void Platform::setRemoteConfigService(std::shared_ptr<remoteconfig::RemoteConfigService> s) {
  slots().remoteConfigService.set(std::move(s));
}

std::shared_ptr<ads::AdsClient> Platform::adsClient() { return registry::adsClient(device()); }
void Platform::setAdsClient(std::shared_ptr<ads::AdsClient> c) {
  slots().adsClient.set(std::move(c));
}

std::shared_ptr<ads::AudienceNetworkSettings> Platform::audienceNetwork() {
  return slots().audienceNetwork.get();
}
void Platform::setAudienceNetwork(std::shared_ptr<ads::AudienceNetworkSettings> s) {
  slots().audienceNetwork.set(std::move(s));
}

std::shared_ptr<purchases::PurchasesClient> Platform::purchasesClient() {
  // Two inputs: a different bundle or clock rebuilds the purchases default.
  return registry::purchasesClient(mainBundle(), clock());
}
void Platform::setPurchasesClient(std::shared_ptr<purchases::PurchasesClient> c) {
  slots().purchasesClient.set(std::move(c));
}

// Clears overrides only; cached defaults stay. A dependent default is rebuilt on its next access
// only if its inputs now resolve to different pieces.
void Platform::resetToDefaults() {
  setPurchasesClient(nullptr);
  setDevice(nullptr);
  setAttributionClient(nullptr);
  setAnalyticsService(nullptr);
  setRemoteConfigService(nullptr);
  setAdsClient(nullptr);
  setAudienceNetwork(nullptr);
  setMainBundle(nullptr);
  setStandardUserDefaults(nullptr);
  setEnvironment(nullptr);
  setLocale(nullptr);
  setClock(nullptr);
  setUuids(nullptr);
  setMainQueue(nullptr);
  setBackgroundPool(nullptr);
}

}  // namespace lumora::platform
