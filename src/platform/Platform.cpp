#include "lumora/platform/Platform.h"

#include <functional>
#include <mutex>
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

namespace lumora::platform {

Bundle::~Bundle() = default;
UserDefaults::~UserDefaults() = default;
Environment::~Environment() = default;
Locale::~Locale() = default;
Clock::~Clock() = default;
UuidGenerator::~UuidGenerator() = default;
Executor::~Executor() = default;

namespace {

// One installable piece: the host's implementation, or a default made on
// first use.
template <class T>
class Slot {
 public:
  explicit Slot(std::function<std::shared_ptr<T>()> makeDefault)
      : makeDefault_(std::move(makeDefault)) {}

  std::shared_ptr<T> get() {
    const std::lock_guard lock(mutex_);
    if (!piece_) piece_ = makeDefault_();
    return piece_;
  }

  void set(std::shared_ptr<T> piece) {
    std::shared_ptr<T> previous;
    const std::lock_guard lock(mutex_);
    previous = std::exchange(piece_, std::move(piece));
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<T> piece_;
  std::function<std::shared_ptr<T>()> makeDefault_;
};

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
  Slot<attribution::AttributionClient> attributionClient{
      [] { return std::make_shared<attribution::LocalAttributionClient>(Platform::device()); }};
  Slot<analytics::AnalyticsService> analyticsService{
      [] { return std::make_shared<analytics::LocalAnalyticsService>(); }};
  Slot<remoteconfig::RemoteConfigService> remoteConfigService{
      [] { return std::make_shared<remoteconfig::LocalRemoteConfig>(Platform::mainBundle()); }};
  Slot<ads::AdsClient> adsClient{
      [] { return std::make_shared<ads::LocalAdsClient>(Platform::device()); }};
  Slot<ads::AudienceNetworkSettings> audienceNetwork{
      [] { return std::make_shared<ads::LocalAudienceNetworkSettings>(); }};
  Slot<purchases::PurchasesClient> purchasesClient{
      [] { return std::make_shared<purchases::LocalPurchasesClient>(Platform::mainBundle(),
                                                               Platform::clock()); }};
};

Registry& registry() {
  // Never destroyed: pieces may still be in use by other threads at exit.
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

std::shared_ptr<Bundle> Platform::mainBundle() { return registry().mainBundle.get(); }
void Platform::setMainBundle(std::shared_ptr<Bundle> b) { registry().mainBundle.set(std::move(b)); }

std::shared_ptr<UserDefaults> Platform::standardUserDefaults() {
  return registry().userDefaults.get();
}
void Platform::setStandardUserDefaults(std::shared_ptr<UserDefaults> d) {
  registry().userDefaults.set(std::move(d));
}

std::shared_ptr<Environment> Platform::environment() { return registry().environment.get(); }
void Platform::setEnvironment(std::shared_ptr<Environment> e) {
  registry().environment.set(std::move(e));
}

std::shared_ptr<Locale> Platform::locale() { return registry().locale.get(); }
void Platform::setLocale(std::shared_ptr<Locale> l) { registry().locale.set(std::move(l)); }

std::shared_ptr<Clock> Platform::clock() { return registry().clock.get(); }
void Platform::setClock(std::shared_ptr<Clock> c) { registry().clock.set(std::move(c)); }

std::shared_ptr<UuidGenerator> Platform::uuids() { return registry().uuids.get(); }
void Platform::setUuids(std::shared_ptr<UuidGenerator> u) { registry().uuids.set(std::move(u)); }

std::shared_ptr<Executor> Platform::mainQueue() { return registry().mainQueue.get(); }
void Platform::setMainQueue(std::shared_ptr<Executor> q) { registry().mainQueue.set(std::move(q)); }

std::shared_ptr<Executor> Platform::backgroundPool() { return registry().backgroundPool.get(); }
void Platform::setBackgroundPool(std::shared_ptr<Executor> p) {
  registry().backgroundPool.set(std::move(p));
}

std::shared_ptr<Device> Platform::device() { return registry().device.get(); }
void Platform::setDevice(std::shared_ptr<Device> d) { registry().device.set(std::move(d)); }

std::shared_ptr<attribution::AttributionClient> Platform::attributionClient() {
  return registry().attributionClient.get();
}
void Platform::setAttributionClient(std::shared_ptr<attribution::AttributionClient> c) {
  registry().attributionClient.set(std::move(c));
}

std::shared_ptr<analytics::AnalyticsService> Platform::analyticsService() {
  return registry().analyticsService.get();
}
void Platform::setAnalyticsService(std::shared_ptr<analytics::AnalyticsService> s) {
  registry().analyticsService.set(std::move(s));
}

std::shared_ptr<remoteconfig::RemoteConfigService> Platform::remoteConfigService() {
  return registry().remoteConfigService.get();
}
void Platform::setRemoteConfigService(std::shared_ptr<remoteconfig::RemoteConfigService> s) {
  registry().remoteConfigService.set(std::move(s));
}

std::shared_ptr<ads::AdsClient> Platform::adsClient() { return registry().adsClient.get(); }
void Platform::setAdsClient(std::shared_ptr<ads::AdsClient> c) {
  registry().adsClient.set(std::move(c));
}

std::shared_ptr<ads::AudienceNetworkSettings> Platform::audienceNetwork() {
  return registry().audienceNetwork.get();
}
void Platform::setAudienceNetwork(std::shared_ptr<ads::AudienceNetworkSettings> s) {
  registry().audienceNetwork.set(std::move(s));
}

std::shared_ptr<purchases::PurchasesClient> Platform::purchasesClient() {
  return registry().purchasesClient.get();
}
void Platform::setPurchasesClient(std::shared_ptr<purchases::PurchasesClient> c) {
  registry().purchasesClient.set(std::move(c));
}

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
