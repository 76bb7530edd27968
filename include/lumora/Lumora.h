// The library's facade: every public operation is a static member of Lumora.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "lumora/BasicEvent.h"
#include "lumora/Configuration.h"
#include "lumora/Event.h"
#include "lumora/Export.h"
#include "lumora/FBAdProcessingOptions.h"
#include "lumora/LogLevel.h"
#include "lumora/LumoraError.h"
#include "lumora/LumoraKeys.h"
#include "lumora/Purchases.h"
#include "lumora/RemoteConfigValue.h"
#include "lumora/Version.h"
#include "lumora/platform/TrackingAuthorizationStatus.h"

namespace lumora {

class Storage;

namespace detail {
struct FacadeAccess;
}

/// Every operation below is safe to call from any thread, concurrently with
/// any other, `initialize` and `terminate` included: an operation keeps the
/// facade it started with until it ends. Each section says what else holds
/// for its threads.
class LUMORA_EXPORT Lumora {
 public:
  // Lifecycle. Safe from any thread; a facade replaced or dropped lives until
  // the last operation that started on it ends.

  /// The instance built by `initialize`. Without one the process stops with
  /// "Please call LumoraManager.initialize(...) before accessing the shared instance."
  static std::shared_ptr<Lumora> shared();

  /// Whether `initialize` has run and `terminate` has not run since.
  static bool isInitialized();

  /// Builds the facade: reads the keys file, starts the outside clients, and
  /// stores the facade as the shared instance. A second call runs the whole
  /// start-up again and replaces the first facade. A missing or undecodable
  /// keys file stops the process.
  static void initialize(const Configuration& configuration);

  /// Drops the shared instance. Outside clients keep running; nothing persisted changes.
  static void terminate();

  // Analytics. Safe to call from any thread; dispatches are serialised, so
  // the conversion value only rises and every value sent is the one stored.

  /// Tracks the event and, during the first days after installation, lets it
  /// move the conversion value. Returns once the event is decided and its
  /// own conversion-value update, if any, has been given to the clients,
  /// after the updates stored before it; it never sends another thread's.
  /// Throws nothing that the host's store or clients throw: a store that
  /// throws is logged at `error` and that event's value is neither stored
  /// nor sent, while every update already stored is still sent. Only
  /// `std::bad_alloc`, when memory runs out, can leave it.
  static void sendEvent(const Event& event);
  /// The same for a predefined event.
  static void sendEvent(const BasicEvent& event);
  /// Hands the id to the analytics and purchases clients and keeps it for
  /// later launches.
  static void setAmplitudeUserId(const std::string& userId);
  /// Sets one analytics user property.
  static void setUserProperty(const std::string& key, const std::string& value);

  /// Asks for tracking authorization. The completion receives the device's
  /// status, read when the attribution client answers, later and on another
  /// thread, after "na_att_activate" or "na_att_deactivate" was sent. It is
  /// called at most once: a second answer of the client is ignored; without
  /// the attribution client, or when the client drops its completion without
  /// answering, it is never called.
  static void promptTrackingAuthorization(
      std::function<void(platform::TrackingAuthorizationStatus)> completion);
  /// The same, as a future that always completes, exactly once and never with
  /// an exception. Without the attribution client it holds the current status
  /// at once; when the client drops its completion without answering, it
  /// holds the device's status read at that moment. In both cases no event is
  /// sent.
  static std::future<platform::TrackingAuthorizationStatus> promptTrackingAuthorization();

  // Remote configuration. Safe to call from any thread; the reads run on the
  // background pool and their futures complete on the client's thread.
  // Without a "firebase" section in the keys file there is no
  // remote-configuration client: the defaults are dropped and the reads give
  // none.

  /// Sets the client's defaults, the values it gives for keys without a remote
  /// value, on the calling thread. When any one value does not convert (see
  /// `RemoteConfigDefaults`) the client receives no map at all.
  static void setDefaultValues(const RemoteConfigDefaults& values);
  /// Fetches and activates the remote values, then reads the key's value, on
  /// the background pool. `get()` throws
  /// `LumoraError::remoteValueAlreadyUsedForABTest` for the stored A/B key
  /// (before anything is fetched) and nothing else: fetch failures are logged
  /// and the value the client holds is returned.
  static std::future<std::optional<RemoteConfigValue>> remoteValue(const std::string& key);
  /// The one sticky A/B value: the first call fetches the key's value and
  /// stores key and value; later calls for that key give the stored value
  /// without fetching, calls for any other key give none. Each call sets the
  /// analytics user property "ab_test_version" to the value's text ("0" when
  /// there is none). Never throws.
  static std::future<std::optional<RemoteConfigValue>> abTestValue(const std::string& key);

  // Ads. Safe to call from any thread; completions and futures complete on
  // the ads client's thread, and load retries run on the main queue. Don't
  // wait on a rewarded future from inside an ads callback. The ads client
  // starts in the background after `initialize` (only
  // with an "applovin" section in the keys file); until it is up the display
  // operations send their event and do nothing more, the others nothing at
  // all. No ad operation looks at purchases: premium users get ads too.

  /// Hands the Audience Network privacy choices to its settings at once.
  static void setupfbAdProcessingOptions(const FBAdProcessingOptions& options);
  /// Opens the ads client's mediation debugger.
  static void showMediationDebugger();
  /// Sends "ads_interstitial_show", then requests an interstitial ad, shown
  /// as soon as it has loaded.
  static void displayInterstitialAd();
  /// Sends "ads_rewarded_show", then requests a rewarded ad. The completion
  /// (none clears the stored one) is called, on the ads client's thread, on
  /// every reward until a later rewarded request replaces it.
  static void displayRewardedAd(std::function<void()> andRewardCompletion);
  /// The same with a future: true when the reward for this request is
  /// granted, false when the request ends without one: no ads client yet or
  /// not initialized, the ad closed or failed to display without a reward, a
  /// later rewarded request, the facade terminated, or six failed loads of
  /// the rewarded ad in a row. A later reward changes nothing.
  static std::future<bool> displayRewardedAd();

  // Purchases. Safe to call from any thread; the futures complete on the
  // purchases client's thread. The purchases client is configured at
  // `initialize` (only with
  // a "revenue_cat" section in the keys file). The asynchronous operations
  // run on the background pool; their futures always complete. A client
  // failure is thrown by `get()` as `PurchasesError` where said; without the
  // purchases client they give none and throw nothing. Payment events go
  // through the dispatcher like any event, so a purchase can still move the
  // conversion value before the user is stored as premium.

  /// Logs the app user in to the purchases client, in the background; a
  /// failure leaves no trace. Returns at once.
  static void setRevenueCatUserId(const std::string& userId);
  /// The customer's information; sets the user property "premium" to "yes"
  /// when a subscription is active, else "no". Throws the client's failure.
  static std::future<std::shared_ptr<CustomerInfo>> customerInfo();
  /// Sets the user property "premium": "yes" for true, "no" for false.
  static void setIsUserPremium(bool isPremium);
  /// Every offering. Throws the client's failure.
  static std::future<std::optional<Offerings>> fetchOfferings();
  /// The current offering; null when the client names none. Throws the
  /// client's failure.
  static std::future<std::shared_ptr<Offering>> fetchCurrentOffering();
  /// Restores purchases: one "payment_restore" per active subscription and
  /// "premium" set by them; a failure sends "payment_restore_fail" and gives
  /// null, never an exception.
  static std::future<std::shared_ptr<CustomerInfo>> restorePurchases(const std::string& fromSource);
  /// Purchases the package: "payment_start", then "payment_finish" (premium
  /// from then on) or "payment_cancel". Throws the client's failure, after
  /// "payment_start" only.
  static std::future<std::optional<PurchaseResultData>> purchase(const Package& package,
                                                                 const std::string& fromSource);

  // Payment events of the host's own purchase flow.

  static void startedPurchasing(std::int64_t subscriptionWithDuration,
                                const std::string& fromSource);
  static void paymentFailed(std::int64_t forSubscriptionWithDuration,
                            const std::string& fromSource);
  static void paymentCancelledForSubscription(const std::string& fromSource);
  /// Sends "payment_finish", sets "premium" to "yes" and stores the user as
  /// premium: later events move the conversion value no more.
  static void succesfullyPurchased(const std::string& subscriptionWithProductId,
                                   std::int64_t andDuration, const std::string& fromSource);
  static void paymentRestored(const std::string& fromSource);
  static void paymentRestoredFailed(const std::string& fromSource);

  ~Lumora();
  Lumora(const Lumora&) = delete;
  Lumora& operator=(const Lumora&) = delete;

 private:
  friend struct detail::FacadeAccess;
  struct Members;

  LUMORA_HIDDEN Lumora(const Configuration& configuration, const Storage& storage);

  std::unique_ptr<Members> members_;
};

}  // namespace lumora
