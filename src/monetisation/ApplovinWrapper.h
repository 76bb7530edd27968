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
/// Audience Network settings, the main queue or a completion is called. The
/// ads do not call the wrapper itself: each ad is given one of two small
/// delegates of the wrapper's, one for the interstitial and one for the
/// rewarded ad, which it holds weakly and which go when the wrapper closes.
///
/// The wrapper calls the client as given: the facade hands it a client
/// contained by `platform::contained`, whose calls never throw.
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
  /// has answered, or at once when the client gives no SDK object; an
  /// initialization whose completion is dropped unanswered (the client let it
  /// go, or threw) hands it over without a configuration. The verbose-logging
  /// flag follows the log level of this moment. Only the first answer counts,
  /// through whichever copy of the completion it comes; once it has answered,
  /// the completion holds neither the wrapper nor `done`.
  ///
  /// Returns what abandons the hand-over (empty when it is already done):
  /// from then on the completion the client may keep holds nothing, and
  /// `done` is never called.
  static std::function<void()> make(const LumoraKeys::Applovin& key, Services services,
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
  /// to display, `kFailedLoadsEndingARequest` failed loads, a reload the main
  /// queue would not take, or `close()`. False, with nothing stored, when
  /// the client is absent or not initialized or gives no ad (logged as a
  /// failed load of the rewarded unit).
  bool createRewardedAd(Completion completedVideo, Completion ended = {});
  /// False when there is no SDK object.
  bool showMediationDebugger();
  /// The facade has gone: ends the rewarded request and drops the pending
  /// ads, the reward completion, its two delegates (so it is no ad's
  /// delegate) and the client, the SDK object, the settings and the queue.
  /// From then on the wrapper calls no host code and schedules nothing; a
  /// step under way when it closes stops at its next call into host code.
  void close();

  std::optional<platform::ads::Configuration> configuration() const;
  /// Whether a reload is scheduled on the main queue.
  bool reloadScheduled() const;

  // The client's callbacks, for an ad whose delegate is the wrapper itself;
  // `didHide` and `didFailToDisplay` then end no rewarded request.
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
  class Relay;
  struct Handover;

  // What an open wrapper holds of the host; `close()` drops it.
  struct Held {
    Services services;
    std::shared_ptr<platform::ads::Sdk> sdk;
    std::shared_ptr<platform::ads::AdDelegate> interstitialDelegate;
    std::shared_ptr<platform::ads::AdDelegate> rewardedDelegate;
  };

  ApplovinWrapper(std::string interstitialUnitId, std::string rewardedUnitId, Held held);
  // A copy of what the wrapper holds; none once closed.
  std::optional<Held> held() const;
  bool closed() const;
  // The ad going away (hidden or failed to display) is the rewarded one.
  void afterShow(bool rewarded);
  void reload();
  // The main queue dropped the scheduled reload unrun.
  void reloadDropped();

  const std::string interstitialUnitId_;
  const std::string rewardedUnitId_;

  mutable std::mutex mutex_;
  std::optional<Held> held_;  // none once closed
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
  bool reloadScheduled_ = false;
};

}  // namespace lumora
