// The local stand-in for the ads client.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <memory>
#include <string>
#include <vector>

#include "lumora/Export.h"
#include "lumora/platform/AdsClient.h"
#include "lumora/platform/Device.h"
#include "lumora/platform/local/Tracer.h"

namespace lumora::platform::ads {

/// The local ads client: gives an SDK object for any non-empty key, records
/// calls when asked to, and answers initialization, loads and shows on a
/// thread of its own. Initialization delivers the device's
/// tracking-authorization status.
class LUMORA_EXPORT LocalAdsClient final : public AdsClient {
 public:
  /// `device` gives the tracking-authorization status.
  explicit LocalAdsClient(std::shared_ptr<Device> device = nullptr);
  ~LocalAdsClient() override;
  LocalAdsClient(const LocalAdsClient&) = delete;
  LocalAdsClient& operator=(const LocalAdsClient&) = delete;

  std::shared_ptr<Sdk> sharedSdk(const std::string& sdkKey) override;
  std::shared_ptr<Ad> newInterstitialAd(const std::string& adUnitIdentifier,
                                        const std::shared_ptr<Sdk>& sdk) override;
  std::shared_ptr<Ad> sharedRewardedAd(const std::string& adUnitIdentifier,
                                       const std::shared_ptr<Sdk>& sdk) override;

  /// The next `count` loads fail.
  void failNextAdLoads(int count);
  /// The next show of a rewarded ad hides without a reward.
  void closeNextAdWithoutReward();
  /// The next show fails to display.
  void failNextAdDisplay();
  /// Whether the client gives SDK objects at all (on by default).
  void setAdsSdkAvailable(bool available);
  /// The next initialization waits until `completeAdsInitialization`.
  void holdAdsInitialization();
  /// Completes the initializations held so far.
  void completeAdsInitialization();
  /// Waits until every answer queued so far has been delivered.
  void drain();

  void setTracer(Tracer tracer);
  /// Whether calls are kept in `calls()` (off by default).
  void setRecording(bool recording);
  std::vector<std::string> calls() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace lumora::platform::ads
