// The platform seam: the one place through which the library reaches
// anything outside itself.
//
// Every piece has a default (real where Linux has the thing, a local stand-in
// otherwise). This header declares only the interfaces; the defaults have
// headers of their own, under linux/ and local/ next to it. A host or a test
// installs its own implementation of any piece before `Lumora::initialize`;
// installing nullptr restores the default. Each
// facade takes every piece when it is built and keeps it until it goes, so a
// piece installed later serves the next `initialize`, never the running
// facade. (Only what runs without a facade reads the installed pieces at the
// moment: a `Configuration` resolving its keys file in the main bundle, the
// shared accessor's preview check of the environment.)
#pragma once

#include "lumora/RequiresCxx20.h"

#include <memory>

#include "lumora/Export.h"
#include "lumora/platform/AdsClient.h"
#include "lumora/platform/AnalyticsClient.h"
#include "lumora/platform/AttributionClient.h"
#include "lumora/platform/AudienceNetwork.h"
#include "lumora/platform/Bundle.h"
#include "lumora/platform/Clock.h"
#include "lumora/platform/Device.h"
#include "lumora/platform/Environment.h"
#include "lumora/platform/Executor.h"
#include "lumora/platform/PurchasesClient.h"
#include "lumora/platform/RemoteConfig.h"
#include "lumora/platform/Uuid.h"
#include "lumora/platform/UserDefaults.h"

namespace lumora::platform {

class LUMORA_EXPORT Platform {
 public:
  Platform() = delete;

  /// Default: a `DirectoryBundle` over the running executable's directory.
  static std::shared_ptr<Bundle> mainBundle();
  static void setMainBundle(std::shared_ptr<Bundle> bundle);

  /// Default: `SqliteUserDefaults` at `SqliteUserDefaults::defaultPath()`.
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  static void setStandardUserDefaults(std::shared_ptr<UserDefaults> defaults);

  /// Default: `ProcessEnvironment`.
  static std::shared_ptr<Environment> environment();
  static void setEnvironment(std::shared_ptr<Environment> environment);

  /// Default: `SystemLocale`.
  static std::shared_ptr<Locale> locale();
  static void setLocale(std::shared_ptr<Locale> locale);

  /// Default: `SystemClock`.
  static std::shared_ptr<Clock> clock();
  static void setClock(std::shared_ptr<Clock> clock);

  /// Default: `RandomUuidGenerator`.
  static std::shared_ptr<UuidGenerator> uuids();
  static void setUuids(std::shared_ptr<UuidGenerator> uuids);

  /// Default: a `SerialQueue` of the library's own.
  static std::shared_ptr<Executor> mainQueue();
  static void setMainQueue(std::shared_ptr<Executor> queue);

  /// Default: a `ThreadPool`.
  static std::shared_ptr<Executor> backgroundPool();
  static void setBackgroundPool(std::shared_ptr<Executor> pool);

  /// Default: `LocalDevice`.
  static std::shared_ptr<Device> device();
  static void setDevice(std::shared_ptr<Device> device);

  // Outside service clients. The defaults are local stand-ins.

  /// Default: `attribution::LocalAttributionClient` answering from `device()`.
  static std::shared_ptr<attribution::AttributionClient> attributionClient();
  static void setAttributionClient(std::shared_ptr<attribution::AttributionClient> client);

  /// Default: `analytics::LocalAnalyticsService`.
  static std::shared_ptr<analytics::AnalyticsService> analyticsService();
  static void setAnalyticsService(std::shared_ptr<analytics::AnalyticsService> service);

  /// Default: `remoteconfig::LocalRemoteConfig` over `mainBundle()`.
  static std::shared_ptr<remoteconfig::RemoteConfigService> remoteConfigService();
  static void setRemoteConfigService(std::shared_ptr<remoteconfig::RemoteConfigService> service);

  /// Default: `ads::LocalAdsClient` answering from `device()`.
  static std::shared_ptr<ads::AdsClient> adsClient();
  static void setAdsClient(std::shared_ptr<ads::AdsClient> client);

  /// Default: `ads::LocalAudienceNetworkSettings`.
  static std::shared_ptr<ads::AudienceNetworkSettings> audienceNetwork();
  static void setAudienceNetwork(std::shared_ptr<ads::AudienceNetworkSettings> settings);

  /// Default: `purchases::LocalPurchasesClient` over `mainBundle()` and `clock()`.
  static std::shared_ptr<purchases::PurchasesClient> purchasesClient();
  static void setPurchasesClient(std::shared_ptr<purchases::PurchasesClient> client);

  /// Restores the default of every piece.
  static void resetToDefaults();
};

}  // namespace lumora::platform
