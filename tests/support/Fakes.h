// Test doubles for the platform seam: each replaces one piece.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lumora/platform/Platform.h"
#include "lumora/platform/local/FixedLocale.h"
#include "lumora/platform/local/LocalAdsClient.h"
#include "lumora/platform/local/LocalAnalyticsService.h"
#include "lumora/platform/local/LocalAttributionClient.h"
#include "lumora/platform/local/LocalAudienceNetworkSettings.h"
#include "lumora/platform/local/LocalDevice.h"
#include "lumora/platform/local/LocalRemoteConfig.h"
#include "lumora/support/InMemory.h"
#include "lumora/support/SteppedExecutor.h"

namespace lumora::test {

using support::ManualClock;
using support::MemoryBundle;
using support::MemoryUserDefaults;
using support::SteppedExecutor;

/// An environment of exactly the given variables.
class FixedEnvironment final : public platform::Environment {
 public:
  explicit FixedEnvironment(std::map<std::string, std::string, std::less<>> vars = {})
      : vars_(std::move(vars)) {}
  std::optional<std::string> value(std::string_view name) const override;

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

/// UUIDs "00000000-0000-4000-8000-00000000000N", N counting up from 1.
class SequentialUuids final : public platform::UuidGenerator {
 public:
  std::string uuidString() override;

 private:
  std::mutex mutex_;
  int next_ = 1;
};

/// An attribution client that forwards every call to a local stand-in, with
/// hooks a test sets before the client is used. `afterStart` and
/// `beforeAttribution` run on the calling thread around the forwarded call;
/// `trackingRequest`, when set, takes a tracking request in place of the
/// stand-in (to answer twice, late or never).
class HookedAttributionClient final : public platform::attribution::AttributionClient {
 public:
  using Local = platform::attribution::LocalAttributionClient;
  using Completion = std::function<void(platform::TrackingAuthorizationStatus)>;

  explicit HookedAttributionClient(std::shared_ptr<Local> local) : local_(std::move(local)) {}

  std::optional<platform::attribution::Config> makeConfig(
      const std::string& appToken, platform::attribution::Environment environment) override {
    return local_->makeConfig(appToken, environment);
  }
  void start(const std::optional<platform::attribution::Config>& config) override {
    local_->start(config);
    if (afterStart) afterStart();
  }
  std::optional<platform::attribution::Attribution> attribution() override {
    if (beforeAttribution) beforeAttribution();
    return local_->attribution();
  }
  void updatePostbackConversionValue(
      std::int64_t value, const std::string& coarseValue, bool lockWindow,
      std::function<void(const std::optional<std::string>& error)> completion) override {
    local_->updatePostbackConversionValue(value, coarseValue, lockWindow, std::move(completion));
  }
  void requestTrackingAuthorization(Completion completion) override {
    if (trackingRequest) {
      trackingRequest(std::move(completion));
    } else {
      local_->requestTrackingAuthorization(std::move(completion));
    }
  }

  std::function<void()> afterStart;
  std::function<void()> beforeAttribution;
  std::function<void(Completion)> trackingRequest;

 private:
  std::shared_ptr<Local> local_;
};

/// Installs in-memory fakes for every system piece and restores the defaults
/// when it goes out of scope. Tests reach the fakes through its members.
struct FakePlatform {
  FakePlatform();
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::shared_ptr<MemoryBundle> bundle = std::make_shared<MemoryBundle>();
  std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
  std::shared_ptr<FixedEnvironment> environment = std::make_shared<FixedEnvironment>();
  std::shared_ptr<platform::FixedLocale> locale = std::make_shared<platform::FixedLocale>("US");
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<SequentialUuids> uuids = std::make_shared<SequentialUuids>();
  std::shared_ptr<SteppedExecutor> mainQueue = std::make_shared<SteppedExecutor>();
  std::shared_ptr<SteppedExecutor> backgroundPool = std::make_shared<SteppedExecutor>();
  std::shared_ptr<platform::LocalDevice> device = std::make_shared<platform::LocalDevice>();
  std::shared_ptr<platform::attribution::LocalAttributionClient> attribution =
      std::make_shared<platform::attribution::LocalAttributionClient>(device);
  std::shared_ptr<platform::analytics::LocalAnalyticsService> analytics =
      std::make_shared<platform::analytics::LocalAnalyticsService>();
  std::shared_ptr<platform::remoteconfig::LocalRemoteConfig> remoteConfig =
      std::make_shared<platform::remoteconfig::LocalRemoteConfig>();
  std::shared_ptr<platform::ads::LocalAdsClient> ads =
      std::make_shared<platform::ads::LocalAdsClient>(device);
  std::shared_ptr<platform::ads::LocalAudienceNetworkSettings> audienceNetwork =
      std::make_shared<platform::ads::LocalAudienceNetworkSettings>();

  /// Replaces the environment with exactly these variables.
  void setEnvironment(std::map<std::string, std::string, std::less<>> vars);
  /// Replaces the locale's region.
  void setRegion(std::optional<std::string> region);
};

/// A keys file holding only the three required entries.
inline constexpr std::string_view kMinimalKeys =
    R"({"app_code": "demo", "adjust": "adjust-token", "amplitude": "amplitude-key"})";

}  // namespace lumora::test
