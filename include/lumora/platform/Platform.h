// The platform seam: the one place through which the library reaches
// anything outside itself.
//
// Every piece has a default (real where Linux has the thing, a local stand-in
// otherwise). This header declares only the interfaces; the defaults have
// headers of their own, under linux/ and local/ next to it. A host or a test
// installs its own implementation of any piece before `Lumora::initialize`;
// installing nullptr restores the default. Each facade takes every piece when
// it is built and keeps it until it goes, so a piece installed later serves
// the next `initialize`, never the running facade. A default client is made
// from the pieces of the facade that takes it (the default attribution client
// asks that facade's device). (Only what runs without a facade reads the
// installed pieces at the moment: a `Configuration` resolving its keys file in
// the main bundle, the shared accessor's preview check of the environment.)
//
// The setters may be called from any thread at any time; they are meant for
// the host's set-up, before `Lumora::initialize` (and between a `terminate`
// and the next `initialize`), since a running facade keeps its own pieces.
//
// Writing a client (attribution, analytics, remote configuration, ads,
// purchases, the Audience Network settings). One contract holds for all:
// - Threads: a client is called from any of the library's threads (the
//   host's calling thread, the background pool, the main queue, another
//   client's thread), concurrently, so it must be safe for concurrent use.
//   Its completions and callbacks may run on any thread of its own.
// - Re-entry: the library holds none of its locks while it calls a client or
//   while a completion or callback runs, so a client may call back into
//   `Lumora` from inside a call, on the same thread. Such a call may reach the
//   client again before the first returns: the client must not hold a
//   non-recursive lock of its own across the calls it makes into the library
//   or across its completions, and the analytics client must not call back
//   unconditionally from `track` (each event would send another). A client
//   must not block waiting for a result that needs the client itself to
//   answer (the futures of `promptTrackingAuthorization`, `remoteValue`,
//   `abTestValue`, the purchase operations), nor for a thread that waits so.
// - Completions: each counts once; a second call is ignored. One dropped
//   uncalled ends the request as a failure (a tracking prompt: the status of
//   that moment, no event; a remote read: none; a purchase request: a
//   `PurchasesError` "The purchases client gave no answer"; a restore: a
//   failed restore), never as a hang.
// - Exceptions: a client should not throw, but one that does never takes the
//   host down. The exception is caught at the call that let it out, logged
//   once at `error` ("The <kind> client threw from <call>: <what>"), and ends
//   the request it belongs to as a failure of that client would: a purchase
//   request with `PurchasesError(-1, "The purchases client failed: <what>")`,
//   a restore as a failed restore, a remote read's fetch as a failed fetch
//   (and a value that cannot be read as no bytes), a tracking prompt as one
//   whose completion was dropped, a client that cannot be made as one that
//   does nothing; an ad's load as a failed load (reloaded on the schedule),
//   its show as a failed display, a rewarded request whose ad cannot be had
//   as one ended `false`, an ads initialization as one that delivered no
//   configuration. A fire-and-forget call (an event, a user property, a
//   setting) is dropped. An answer the client gave before it threw counts.
//   A task that throws on the library's own threads is logged and ends; the
//   thread goes on.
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
