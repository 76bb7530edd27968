// The library's one object over the ads client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lumora/FBAdProcessingOptions.h"
#include "lumora/LumoraKeys.h"
#include "lumora/platform/AdsClient.h"
#include "lumora/platform/AudienceNetwork.h"
#include "lumora/platform/Executor.h"

namespace lumora {

/// Starts the ads client for the keys file's SDK key, loads interstitial and
/// rewarded ads, shows whatever is pending as soon as a load succeeds and
/// reloads after a failed load with a growing delay on the main queue.
///
/// Its state is reached from the host's threads, the client's callbacks and
/// the main queue, under one mutex that is never held while the client, the
/// Audience Network settings or a completion is called.
///
/// A call into the client or its objects that throws is logged once at
/// `error` and ends as the client's failure would: a load as a failed load
/// (reloaded on the schedule), a show as a failed display, a rewarded ad that
/// cannot be had or adopted as a request the client cannot serve.
class ApplovinWrapper final : public platform::ads::AdDelegate,
                              public std::enable_shared_from_this<ApplovinWrapper> {
 public:
  using Completion = std::function<void()>;

  struct Services {
    std::shared_ptr<platform::ads::AdsClient> client;
    std::shared_ptr<platform::ads::AudienceNetworkSettings> audienceNetwork;
    std::shared_ptr<platform::Executor> mainQueue;
  };

  /// Failed loads of the rewarded unit after which a rewarded request that
  /// asked to hear of its end (see `createRewardedAd`) ends without a reward.
  /// Its ad is then dropped: not reloaded, never shown for it.
  static constexpr int kFailedLoadsEndingARequest = 6;

  /// Builds a wrapper and hands it to `done` once the client's initialization
  /// has completed, or at once when the client gives no SDK object or its
  /// initialization throws (then without a configuration). The
  /// verbose-logging flag follows the log level of this moment. Only the
  /// first answer of the initialization counts, through whichever copy of its
  /// completion it comes; once it has answered, the completion holds neither
  /// the wrapper nor `done`.
  static void make(const LumoraKeys::Applovin& key, Services services,
                   std::function<void(std::shared_ptr<ApplovinWrapper>)> done);

  ~ApplovinWrapper() override;
  ApplovinWrapper(const ApplovinWrapper&) = delete;
  ApplovinWrapper& operator=(const ApplovinWrapper&) = delete;

  void setupfbAdProcessingOptions(const FBAdProcessingOptions& options);
  void createInterstitialAd();
  /// Requests a rewarded ad; `completedVideo` replaces the stored reward
  /// completion (empty clears it) and is called on every reward until a later
  /// request replaces it. `ended`, when given, is called at most once when
  /// this request ends: replaced by a later request, its ad hidden or failed
  /// to display, `kFailedLoadsEndingARequest` failed loads, or `close()`.
  /// False, with nothing stored, when the client is absent or not initialized,
  /// or throws before the ad is adopted.
  bool createRewardedAd(Completion completedVideo, Completion ended = {});
  /// False when there is no SDK object.
  bool showMediationDebugger();
  /// The facade has gone: ends the rewarded request and drops the pending ads
  /// and the reward completion. From then on the wrapper shows nothing, calls
  /// neither the host nor the client, and schedules nothing; late callbacks
  /// and a due reload do nothing.
  void close();

  std::optional<platform::ads::Configuration> configuration() const;
  /// Whether a reload is scheduled on the main queue.
  bool reloadScheduled() const;

  void didLoad(const std::shared_ptr<platform::ads::Ad>& ad) override;
  void didFailToLoadAd(const std::string& adUnitIdentifier,
                       const platform::ads::Error& error) override;
  void didDisplay(const std::shared_ptr<platform::ads::Ad>& ad) override;
  void didHide(const std::shared_ptr<platform::ads::Ad>& ad) override;
  void didClick(const std::shared_ptr<platform::ads::Ad>& ad) override;
  void didFailToDisplay(const std::shared_ptr<platform::ads::Ad>& ad,
                        const platform::ads::Error& error) override;
  void didRewardUser(const std::shared_ptr<platform::ads::Ad>& ad,
                     const platform::ads::Reward& reward) override;

 private:
  ApplovinWrapper(std::string interstitialUnitId, std::string rewardedUnitId, Services services,
                  std::shared_ptr<platform::ads::Sdk> sdk);
  bool sdkReady() const;
  bool closed() const;
  void reload();
  // Loads `ad`; a load that throws fails as a failed load of its unit.
  void load(const std::shared_ptr<platform::ads::Ad>& ad, const std::string& adUnitIdentifier);
  // Shows `ad`; a show that throws fails as a failed display.
  void show(const std::shared_ptr<platform::ads::Ad>& ad);
  // Makes the wrapper the ad's delegate; false when the client threw.
  bool adopt(const std::shared_ptr<platform::ads::Ad>& ad);
  // Loads what is pending; ends the shown rewarded request when `ad` is it.
  void afterShow(const std::shared_ptr<platform::ads::Ad>& ad);

  const std::string interstitialUnitId_;
  const std::string rewardedUnitId_;
  const Services services_;
  const std::shared_ptr<platform::ads::Sdk> sdk_;

  mutable std::mutex mutex_;
  std::optional<platform::ads::Configuration> configuration_;
  std::shared_ptr<platform::ads::Ad> interstitialAd_;
  std::shared_ptr<platform::ads::Ad> rewardedAd_;
  double retryAttempt_ = 0;
  Completion didCompleteRewardedVideo_;
  // The rewarded request's end notice, its number and the number of the
  // request whose ad was last shown; failed rewarded loads since the request.
  Completion ended_;
  std::uint64_t request_ = 0;
  std::uint64_t shownRequest_ = 0;
  int rewardedFailures_ = 0;
  std::weak_ptr<platform::ads::Ad> rewardedObject_;
  bool reloadScheduled_ = false;
  bool closed_ = false;
};

}  // namespace lumora
