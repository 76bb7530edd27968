#include "platform/ContainedClients.h"

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/Log.h"

namespace lumora::platform {
namespace {

constexpr std::string_view kFile = "ContainedClients";

// The text of the exception being handled.
std::string currentReason() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

}  // namespace

std::string detail::reportThrown(std::string_view client, std::string_view operation) noexcept {
  std::string reason;
  try {
    reason = currentReason();
    LUMORA_LOG(LogLevel::error, kFile, operation,
               "The " + std::string(client) + " client threw from " + std::string(operation) +
                   ": " + reason);
  } catch (...) {
    // Not even the line could be made (out of memory): the call is dropped all the same.
  }
  return reason;
}

namespace {

// A completion handed to a client that the library can take back: once taken
// (by the first answer, or by the library when the client threw), later calls
// do nothing and the completion, with what it holds, is released.
template <class... Args>
class Revocable {
 public:
  using Function = std::function<void(Args...)>;

  explicit Revocable(Function f) : state_(std::make_shared<State>(std::move(f))) {}

  // What the client receives.
  Function forClient() const {
    return [state = state_](Args... args) {
      if (auto f = state->take()) f(std::forward<Args>(args)...);
    };
  }
  // Takes the completion back unanswered, or none when it was answered.
  Function take() const { return state_->take(); }

 private:
  struct State {
    explicit State(Function f) : function(std::move(f)) {}
    Function take() {
      const std::lock_guard lock(mutex);
      return std::exchange(function, nullptr);
    }
    std::mutex mutex;
    Function function;
  };
  std::shared_ptr<State> state_;
};

class ContainedAttribution final : public attribution::AttributionClient {
 public:
  explicit ContainedAttribution(std::shared_ptr<AttributionClient> inner)
      : inner_(std::move(inner)) {}

  std::optional<attribution::Config> makeConfig(const std::string& appToken,
                                                attribution::Environment environment) override {
    std::optional<attribution::Config> config;
    guarded(kName, "makeConfig", [&] { config = inner_->makeConfig(appToken, environment); });
    return config;
  }
  void start(const std::optional<attribution::Config>& config) override {
    guarded(kName, "start", [&] { inner_->start(config); });
  }
  std::optional<attribution::Attribution> attribution() override {
    std::optional<attribution::Attribution> record;
    guarded(kName, "attribution", [&] { record = inner_->attribution(); });
    return record;
  }
  void updatePostbackConversionValue(
      std::int64_t value, const std::string& coarseValue, bool lockWindow,
      std::function<void(const std::optional<std::string>& error)> completion) override {
    guarded(kName, "updatePostbackConversionValue", [&] {
      inner_->updatePostbackConversionValue(value, coarseValue, lockWindow, std::move(completion));
    });
  }
  void requestTrackingAuthorization(
      std::function<void(TrackingAuthorizationStatus status)> completion) override {
    const Revocable<TrackingAuthorizationStatus> revocable(std::move(completion));
    if (guarded(kName, "requestTrackingAuthorization",
                [&] { inner_->requestTrackingAuthorization(revocable.forClient()); })) {
      // Ends as a request whose completion the client dropped.
      static_cast<void>(revocable.take());
    }
  }

 private:
  static constexpr std::string_view kName = "attribution";
  std::shared_ptr<AttributionClient> inner_;
};

class ContainedAnalyticsClient final : public analytics::AnalyticsClient {
 public:
  explicit ContainedAnalyticsClient(std::shared_ptr<AnalyticsClient> inner)
      : inner_(std::move(inner)) {}

  void track(analytics::EventRecord event) override {
    if (inner_) guarded(kName, "track", [&] { inner_->track(std::move(event)); });
  }
  // For the event path's own guarded calls.
  const std::shared_ptr<AnalyticsClient>& inner() const { return inner_; }
  static constexpr std::string_view kName = "analytics";

  void identify(const analytics::Identify& identify) override {
    if (inner_) guarded(kName, "identify", [&] { inner_->identify(identify); });
  }
  void setUserId(const std::string& userId) override {
    if (inner_) guarded(kName, "setUserId", [&] { inner_->setUserId(userId); });
  }
  void add(std::shared_ptr<analytics::Plugin> plugin) override {
    if (inner_) guarded(kName, "add", [&] { inner_->add(std::move(plugin)); });
  }

 private:
  std::shared_ptr<AnalyticsClient> inner_;  // null: a client that could not be made
};

class ContainedAnalyticsService final : public analytics::AnalyticsService {
 public:
  explicit ContainedAnalyticsService(std::shared_ptr<AnalyticsService> inner)
      : inner_(std::move(inner)) {}

  std::shared_ptr<analytics::AnalyticsClient> makeClient(
      const analytics::Configuration& configuration) override {
    std::shared_ptr<analytics::AnalyticsClient> client;
    guarded("analytics", "makeClient", [&] { client = inner_->makeClient(configuration); });
    return std::make_shared<ContainedAnalyticsClient>(std::move(client));
  }

 private:
  std::shared_ptr<AnalyticsService> inner_;
};

class ContainedRemoteConfigClient final : public remoteconfig::RemoteConfigClient {
 public:
  explicit ContainedRemoteConfigClient(std::shared_ptr<RemoteConfigClient> inner)
      : inner_(std::move(inner)) {}

  void ensureInitialized(ErrorCompletion completion) override {
    const Revocable<const std::optional<std::string>&> revocable(std::move(completion));
    const auto threw = inner_ ? guarded(kName, "ensureInitialized",
                                        [&] { inner_->ensureInitialized(revocable.forClient()); })
                              : std::optional<std::string>(kNoClient);
    if (!threw) return;
    if (auto unanswered = revocable.take()) unanswered(threw);
  }
  void fetchAndActivate(FetchCompletion completion) override {
    const Revocable<remoteconfig::FetchStatus, const std::optional<std::string>&> revocable(
        std::move(completion));
    const auto threw = inner_ ? guarded(kName, "fetchAndActivate",
                                        [&] { inner_->fetchAndActivate(revocable.forClient()); })
                              : std::optional<std::string>(kNoClient);
    if (!threw) return;
    if (auto unanswered = revocable.take()) unanswered(remoteconfig::FetchStatus::error, threw);
  }
  std::vector<std::string> remoteKeys() override {
    std::vector<std::string> keys;
    if (inner_) guarded(kName, "remoteKeys", [&] { keys = inner_->remoteKeys(); });
    return keys;
  }
  remoteconfig::Bytes configValue(const std::string& key) override {
    remoteconfig::Bytes bytes;
    if (inner_) guarded(kName, "configValue", [&] { bytes = inner_->configValue(key); });
    return bytes;
  }
  void setDefaults(const std::optional<remoteconfig::Defaults>& defaults) override {
    if (inner_) guarded(kName, "setDefaults", [&] { inner_->setDefaults(defaults); });
  }

 private:
  static constexpr std::string_view kName = "remote-configuration";
  static constexpr std::string_view kNoClient = "no remote-configuration client";
  std::shared_ptr<RemoteConfigClient> inner_;  // null: the service gave none
};

class ContainedRemoteConfigService final : public remoteconfig::RemoteConfigService {
 public:
  explicit ContainedRemoteConfigService(std::shared_ptr<RemoteConfigService> inner)
      : inner_(std::move(inner)) {}

  void configure(const remoteconfig::AppOptions& options) override {
    guarded(kName, "configure", [&] { inner_->configure(options); });
  }
  void setAnalyticsCollectionEnabled(bool enabled) override {
    guarded(kName, "setAnalyticsCollectionEnabled",
            [&] { inner_->setAnalyticsCollectionEnabled(enabled); });
  }
  std::shared_ptr<remoteconfig::RemoteConfigClient> remoteConfig() override {
    std::shared_ptr<remoteconfig::RemoteConfigClient> client;
    guarded(kName, "remoteConfig", [&] { client = inner_->remoteConfig(); });
    return std::make_shared<ContainedRemoteConfigClient>(std::move(client));
  }

 private:
  static constexpr std::string_view kName = "remote-configuration";
  std::shared_ptr<RemoteConfigService> inner_;
};

class ContainedPurchases final : public purchases::PurchasesClient {
 public:
  explicit ContainedPurchases(std::shared_ptr<PurchasesClient> inner) : inner_(std::move(inner)) {}

  void setLogLevel(std::int64_t rawValue) override {
    guarded(kName, "setLogLevel", [&] { inner_->setLogLevel(rawValue); });
  }
  void configure(const purchases::Configuration& configuration) override {
    guarded(kName, "configure", [&] { inner_->configure(configuration); });
  }
  void logIn(const std::string& appUserId,
             purchases::Completion<purchases::LogInResult> completion) override {
    request("logIn", std::move(completion),
            [&](auto forClient) { inner_->logIn(appUserId, std::move(forClient)); });
  }
  void getOfferings(purchases::Completion<purchases::Offerings> completion) override {
    request("getOfferings", std::move(completion),
            [&](auto forClient) { inner_->getOfferings(std::move(forClient)); });
  }
  void purchase(const std::shared_ptr<const purchases::Package>& package,
                purchases::Completion<purchases::PurchaseResult> completion) override {
    request("purchase", std::move(completion),
            [&](auto forClient) { inner_->purchase(package, std::move(forClient)); });
  }
  void restorePurchases(purchases::Completion<purchases::CustomerInfo> completion) override {
    request("restorePurchases", std::move(completion),
            [&](auto forClient) { inner_->restorePurchases(std::move(forClient)); });
  }
  void getCustomerInfo(purchases::Completion<purchases::CustomerInfo> completion) override {
    request("getCustomerInfo", std::move(completion),
            [&](auto forClient) { inner_->getCustomerInfo(std::move(forClient)); });
  }
  void setAttributes(const std::map<std::string, std::string>& attributes) override {
    guarded(kName, "setAttributes", [&] { inner_->setAttributes(attributes); });
  }
  void setAdjustID(const std::string& adjustId) override {
    guarded(kName, "setAdjustID", [&] { inner_->setAdjustID(adjustId); });
  }

 private:
  static constexpr std::string_view kName = "purchases";

  // A request whose call throws fails with the exception's text, unless the
  // client answered it first.
  template <class T, class Call>
  static void request(std::string_view operation, purchases::Completion<T> completion,
                      Call&& call) {
    const Revocable<purchases::Answer<T>> revocable(std::move(completion));
    const auto threw = guarded(kName, operation, [&] { call(revocable.forClient()); });
    if (!threw) return;
    if (auto unanswered = revocable.take()) {
      unanswered(purchases::Answer<T>(
          std::in_place_index<1>,
          purchases::Error{purchases::kThrewCode, "The purchases client failed: " + *threw}));
    }
  }

  std::shared_ptr<PurchasesClient> inner_;
};

class ContainedAudienceNetwork final : public ads::AudienceNetworkSettings {
 public:
  explicit ContainedAudienceNetwork(std::shared_ptr<AudienceNetworkSettings> inner)
      : inner_(std::move(inner)) {}

  void setAdvertiserTrackingEnabled(bool enabled) override {
    guarded(kName, "setAdvertiserTrackingEnabled",
            [&] { inner_->setAdvertiserTrackingEnabled(enabled); });
  }
  void setDataProcessingOptions(const std::vector<std::string>& options, int country,
                                int state) override {
    guarded(kName, "setDataProcessingOptions",
            [&] { inner_->setDataProcessingOptions(options, country, state); });
  }
  void setDataProcessingOptions(const std::vector<std::string>& options) override {
    guarded(kName, "setDataProcessingOptions", [&] { inner_->setDataProcessingOptions(options); });
  }

 private:
  static constexpr std::string_view kName = "Audience Network";
  std::shared_ptr<AudienceNetworkSettings> inner_;
};

}  // namespace

EventTracker::EventTracker(std::shared_ptr<analytics::AnalyticsClient> client) {
  if (const auto* wrapper = dynamic_cast<const ContainedAnalyticsClient*>(client.get())) {
    client_ = wrapper->inner();
    guard_ = true;
  } else {
    client_ = std::move(client);
  }
}

void EventTracker::track(const std::string& eventType,
                         const std::optional<EventProperties>& properties) const {
  if (!client_) return;
  // An event without properties reaches the client with an empty map. The
  // record's map is built in place, not moved in from a temporary.
  struct RecordProperties {
    const std::optional<EventProperties>& properties;
    operator std::optional<EventProperties>() const {
      return properties ? std::optional<EventProperties>(std::in_place, *properties)
                        : std::optional<EventProperties>(std::in_place);
    }
  };
  const auto call = [&] {
    client_->track({eventType, RecordProperties{properties}, std::nullopt, std::nullopt});
  };
  if (guard_) {
    guarded(ContainedAnalyticsClient::kName, "track", call);
  } else {
    call();
  }
}

std::shared_ptr<attribution::AttributionClient> contained(
    std::shared_ptr<attribution::AttributionClient> client) {
  return std::make_shared<ContainedAttribution>(std::move(client));
}

std::shared_ptr<analytics::AnalyticsService> contained(
    std::shared_ptr<analytics::AnalyticsService> service) {
  return std::make_shared<ContainedAnalyticsService>(std::move(service));
}

std::shared_ptr<remoteconfig::RemoteConfigService> contained(
    std::shared_ptr<remoteconfig::RemoteConfigService> service) {
  return std::make_shared<ContainedRemoteConfigService>(std::move(service));
}

std::shared_ptr<purchases::PurchasesClient> contained(
    std::shared_ptr<purchases::PurchasesClient> client) {
  return std::make_shared<ContainedPurchases>(std::move(client));
}

std::shared_ptr<ads::AudienceNetworkSettings> contained(
    std::shared_ptr<ads::AudienceNetworkSettings> settings) {
  return std::make_shared<ContainedAudienceNetwork>(std::move(settings));
}

}  // namespace lumora::platform
