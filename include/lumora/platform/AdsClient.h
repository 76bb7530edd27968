// The ad-mediation client: interstitial and rewarded ads.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <functional>
#include <memory>
#include <string>

#include "lumora/Export.h"

namespace lumora::platform::ads {

/// What the client's initialization delivers.
struct Configuration {
  /// The tracking-authorization status as a whole number; 3 is authorized.
  int trackingAuthorizationStatus = 0;
};

/// Why a load or a display failed.
struct Error {
  int code = 0;
  std::string message;
};

/// What a rewarded ad grants.
struct Reward {
  std::string label;
  int amount = 0;
};

class Ad;

/// Receives an ad's callbacks, on the client's own threads. An ad holds its
/// delegate weakly.
class LUMORA_EXPORT AdDelegate {
 public:
  virtual ~AdDelegate();
  virtual void didLoad(const std::shared_ptr<Ad>& ad) = 0;
  virtual void didFailToLoadAd(const std::string& adUnitIdentifier, const Error& error) = 0;
  virtual void didDisplay(const std::shared_ptr<Ad>& ad) = 0;
  virtual void didHide(const std::shared_ptr<Ad>& ad) = 0;
  virtual void didClick(const std::shared_ptr<Ad>& ad) = 0;
  virtual void didFailToDisplay(const std::shared_ptr<Ad>& ad, const Error& error) = 0;
  virtual void didRewardUser(const std::shared_ptr<Ad>& ad, const Reward& reward) = 0;
};

/// An interstitial or rewarded ad object.
class LUMORA_EXPORT Ad {
 public:
  virtual ~Ad();
  virtual void setDelegate(std::weak_ptr<AdDelegate> delegate) = 0;
  /// Loads the ad; the delegate hears `didLoad` or `didFailToLoadAd`.
  virtual void load() = 0;
  /// Shows the loaded ad; the delegate hears display (or failure to display),
  /// any reward, then hide.
  virtual void show() = 0;
};

/// The client's SDK object for one SDK key.
class LUMORA_EXPORT Sdk {
 public:
  virtual ~Sdk();
  virtual void setMediationProvider(const std::string& provider) = 0;
  /// The verbose-logging flag of the SDK object's settings.
  virtual void setVerboseLogging(bool verbose) = 0;
  /// Starts the client; the completion delivers its configuration. A
  /// completion dropped uncalled counts as an initialization that delivered
  /// none.
  virtual void initialize(std::function<void(const Configuration& configuration)> completion) = 0;
  virtual bool isInitialized() = 0;
  virtual void showMediationDebugger() = 0;
};

/// The process-wide ads client, under the client contract of `Platform.h`
/// (threads, re-entry, exceptions): the client must hold none of its own
/// locks while it calls a completion or a delegate. A call into it, its SDK
/// object or its ads that throws is contained as for every client.
class LUMORA_EXPORT AdsClient {
 public:
  virtual ~AdsClient();
  /// The shared SDK object for the key, or null when the client gives none.
  virtual std::shared_ptr<Sdk> sharedSdk(const std::string& sdkKey) = 0;
  /// A new interstitial ad object for the ad unit.
  virtual std::shared_ptr<Ad> newInterstitialAd(const std::string& adUnitIdentifier,
                                                const std::shared_ptr<Sdk>& sdk) = 0;
  /// The client's one rewarded ad object for the ad unit.
  virtual std::shared_ptr<Ad> sharedRewardedAd(const std::string& adUnitIdentifier,
                                               const std::shared_ptr<Sdk>& sdk) = 0;
};

}  // namespace lumora::platform::ads
