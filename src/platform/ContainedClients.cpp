/*
 * Wraps each outside client and executor in a class that sends every call through guarded, so that
 * an exception a client throws is logged and turned into the answer a failure of that client would
 * give. For calls that take a completion, Revocable sits between the library's completion and the
 * client. Whichever comes first wins: the client's answer or the wrapper's take after a throw. A
 * take that finds the completion still there lets the wrapper answer it with the failure or drop
 * it. Service wrappers also wrap the clients and objects they make, and ContainedPurchases can
 * release its client so that later requests are dropped.
 */
#include "platform/ContainedClients.h"

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Log.h"

namespace lumora::platform {
namespace {

// Passed as the file field of every log line that reportThrown writes.
constexpr std::string_view kFile = "ContainedClients";

// The text of the exception being handled.
std::string currentReason() {
  try {
    // Rethrows the exception currently being handled. This works only inside a catch block; with
    // no exception active, the language calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // Anything not derived from std::exception, such as a thrown int, gets this fixed text.
    return "an exception of unknown type";
  }
}

}  // namespace

// Building the log line allocates and can throw, so the outer try keeps the noexcept promise. If
// even currentReason fails, reason stays empty, yet guarded still returns it as a present
// optional, so the call still counts as thrown.
std::string detail::reportThrown(std::string_view thrower, std::string_view operation) noexcept {
  std::string reason;
  try {
    reason = currentReason();
    LUMORA_LOG(LogLevel::error, kFile, operation,
               "The " + std::string(thrower) + " threw from " + std::string(operation) + ": " +
                   reason);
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

  // State is shared: every function that forClient returns holds it. The completion can therefore
  // outlive this Revocable while the client keeps its copy, until one take empties it.
  explicit Revocable(Function f) : state_(std::make_shared<State>(std::move(f))) {}

  // What the client receives.
  Function forClient() const {
    // Every call tries take, and only the first take across all copies, including the wrapper's
    // own, finds the function. The function runs after State's lock is released, so a completion
    // that calls back into the client cannot deadlock on it.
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
      // exchange leaves null behind, so each later take returns an empty function and the caller's
      // if skips it.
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
    // config is assigned only if makeConfig returns; after a throw it stays empty.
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
    // The completion is moved into the client without a Revocable. After a throw the wrapper
    // neither answers nor withdraws it, and whatever the client does with it stands.
    guarded(kName, "updatePostbackConversionValue", [&] {
      inner_->updatePostbackConversionValue(value, coarseValue, lockWindow, std::move(completion));
    });
  }
  void requestTrackingAuthorization(
      std::function<void(TrackingAuthorizationStatus status)> completion) override {
    const Revocable<TrackingAuthorizationStatus> revocable(std::move(completion));
    // guarded returns a value only on a throw. Taking the completion then makes any later answer
    // from the client a no-op, and it frees the completion and its captures now rather than when
    // the client lets go of its copy.
    if (guarded(kName, "requestTrackingAuthorization",
                [&] { inner_->requestTrackingAuthorization(revocable.forClient()); })) {
      // Ends as a request whose completion the client dropped.
      static_cast<void>(revocable.take());
    }
  }

 private:
  static constexpr std::string_view kName = "attribution client";
  std::shared_ptr<AttributionClient> inner_;
};

class ContainedAnalyticsClient final : public analytics::AnalyticsClient {
 public:
  explicit ContainedAnalyticsClient(std::shared_ptr<AnalyticsClient> inner)
      : inner_(std::move(inner)) {}

  void track(analytics::EventRecord event) override {
    // inner_ is null when makeClient threw or returned none; each call is then dropped without a
    // log line.
    if (inner_) guarded(kName, "track", [&] { inner_->track(std::move(event)); });
  }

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
  static constexpr std::string_view kName = "analytics client";
  std::shared_ptr<AnalyticsClient> inner_;  // null: a client that could not be made
};

class ContainedAnalyticsService final : public analytics::AnalyticsService {
 public:
  explicit ContainedAnalyticsService(std::shared_ptr<AnalyticsService> inner)
      : inner_(std::move(inner)) {}

  std::shared_ptr<analytics::AnalyticsClient> makeClient(
      const analytics::Configuration& configuration) override {
    std::shared_ptr<analytics::AnalyticsClient> client;
    // Even after a failed makeClient the caller gets a non-null wrapper, around a null client,
    // which drops every call.
    guarded("analytics client", "makeClient", [&] { client = inner_->makeClient(configuration); });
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
    // With no inner client the call counts as thrown, with kNoClient as its text, so the
    // completion is still answered with an error; nothing is logged in that case.
    const auto threw = inner_ ? guarded(kName, "ensureInitialized",
                                        [&] { inner_->ensureInitialized(revocable.forClient()); })
                              : std::optional<std::string>(kNoClient);
    if (!threw) return;
    // take finds the completion only if the client did not answer before throwing; an answer it
    // already gave stands.
    if (auto unanswered = revocable.take()) unanswered(threw);
  }
  void fetchAndActivate(FetchCompletion completion) override {
    const Revocable<remoteconfig::FetchStatus, const std::optional<std::string>&> revocable(
        std::move(completion));
    const auto threw = inner_ ? guarded(kName, "fetchAndActivate",
                                        [&] { inner_->fetchAndActivate(revocable.forClient()); })
                              : std::optional<std::string>(kNoClient);
    if (!threw) return;
    // A fetch that threw reaches the completion as FetchStatus::error, with the exception's text
    // as the error.
    if (auto unanswered = revocable.take()) unanswered(remoteconfig::FetchStatus::error, threw);
  }
  std::vector<std::string> remoteKeys() override {
    std::vector<std::string> keys;
    // keys is assigned only when remoteKeys returns, so a throw yields an empty list, never a
    // partial one.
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
  static constexpr std::string_view kName = "remote-configuration client";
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
    // As with analytics, a failed or null remoteConfig still yields a wrapper, whose callback
    // calls then answer with kNoClient and whose other calls return empty or do nothing.
    return std::make_shared<ContainedRemoteConfigClient>(std::move(client));
  }

 private:
  static constexpr std::string_view kName = "remote-configuration client";
  std::shared_ptr<RemoteConfigService> inner_;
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
  static constexpr std::string_view kName = "Audience Network client";
  std::shared_ptr<AudienceNetworkSettings> inner_;
};

// Every ads wrapper logs under this one name, the SDK and ad objects included.
constexpr std::string_view kAds = "ads client";

// An ad object of the ads client. A load or show that throws is reported to
// the delegate the ad was given, as the client reports a failed load or a
// failed display. An ad whose delegate could not be set can report nothing,
// so each of its loads fails at once.
class ContainedAd final : public ads::Ad {
 public:
  ContainedAd(std::shared_ptr<Ad> inner, std::string adUnitIdentifier)
      : inner_(std::move(inner)), adUnitIdentifier_(std::move(adUnitIdentifier)) {}

  // The delegate is stored even when setDelegate threw, so that a failed show can still reach it.
  // deaf_ is recomputed on each call, so a later setDelegate that returns normally lets loads
  // reach the inner ad again.
  void setDelegate(std::weak_ptr<ads::AdDelegate> delegate) override {
    // The inner call runs before the lock is taken, so mutex_ is never held across client code.
    const auto threw = guarded(kAds, "setDelegate", [&] { inner_->setDelegate(delegate); });
    const std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    deaf_ = threw.has_value();
  }
  void load() override {
    bool deaf = false;
    {
      const std::lock_guard lock(mutex_);
      deaf = deaf_;
    }
    const auto failure = deaf ? std::optional<std::string>("the ad has no delegate")
                              : guarded(kAds, "load", [&] { inner_->load(); });
    if (!failure) return;
    // delegate_ is weak; if the delegate is gone, the failure is only logged, or for a deaf ad not
    // even logged.
    if (const auto delegate = this->delegate()) {
      delegate->didFailToLoadAd(adUnitIdentifier_, ads::Error{ads::kThrewCode, *failure});
    }
  }
  void show() override {
    const auto threw = guarded(kAds, "show", [&] { inner_->show(); });
    if (!threw) return;
    if (const auto delegate = this->delegate()) {
      // The delegate receives the inner ad, not this wrapper, as the ad that failed to display.
      delegate->didFailToDisplay(inner_, ads::Error{ads::kThrewCode, *threw});
    }
  }

 private:
  // Locking the weak pointer under the mutex gives a strong reference that keeps the delegate
  // alive for the callback.
  std::shared_ptr<ads::AdDelegate> delegate() const {
    const std::lock_guard lock(mutex_);
    return delegate_.lock();
  }

  const std::shared_ptr<Ad> inner_;
  const std::string adUnitIdentifier_;
  mutable std::mutex mutex_;
  std::weak_ptr<ads::AdDelegate> delegate_;
  bool deaf_ = false;
};

class ContainedSdk final : public ads::Sdk {
 public:
  explicit ContainedSdk(std::shared_ptr<Sdk> inner) : inner_(std::move(inner)) {}

  void setMediationProvider(const std::string& provider) override {
    guarded(kAds, "setMediationProvider", [&] { inner_->setMediationProvider(provider); });
  }
  void setVerboseLogging(bool verbose) override {
    guarded(kAds, "setVerboseLogging", [&] { inner_->setVerboseLogging(verbose); });
  }
  void initialize(std::function<void(const ads::Configuration&)> completion) override {
    const Revocable<const ads::Configuration&> revocable(std::move(completion));
    // As for tracking authorization, a throw takes the completion back, so a later answer from the
    // SDK is ignored.
    if (guarded(kAds, "initialize", [&] { inner_->initialize(revocable.forClient()); })) {
      // Ends as an initialization whose completion was dropped.
      static_cast<void>(revocable.take());
    }
  }
  bool isInitialized() override {
    bool initialized = false;
    // initialized stays false on a throw, so a throwing SDK reads as not initialized.
    guarded(kAds, "isInitialized", [&] { initialized = inner_->isInitialized(); });
    return initialized;
  }
  void showMediationDebugger() override {
    guarded(kAds, "showMediationDebugger", [&] { inner_->showMediationDebugger(); });
  }

  // Lets ContainedAdsClient hand the inner client back the SDK object it made.
  const std::shared_ptr<Sdk>& inner() const { return inner_; }

 private:
  const std::shared_ptr<Sdk> inner_;
};

class ContainedAdsClient final : public ads::AdsClient {
 public:
  explicit ContainedAdsClient(std::shared_ptr<AdsClient> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<ads::Sdk> sharedSdk(const std::string& sdkKey) override {
    std::shared_ptr<ads::Sdk> sdk;
    guarded(kAds, "sharedSdk", [&] { sdk = inner_->sharedSdk(sdkKey); });
    // A null or failed SDK is passed on as null, not wrapped, unlike the analytics and
    // remote-configuration services.
    if (!sdk) return nullptr;
    auto made = std::make_shared<ContainedSdk>(std::move(sdk));
    const std::lock_guard lock(mutex_);
    // made_ holds weak pointers, so it keeps no SDK alive. Expired entries are pruned each time a
    // new SDK is made, so the list holds only live wrappers plus the new one.
    std::erase_if(made_, [](const auto& weak) { return weak.expired(); });
    made_.push_back(made);
    return made;
  }
  std::shared_ptr<ads::Ad> newInterstitialAd(const std::string& adUnitIdentifier,
                                             const std::shared_ptr<ads::Sdk>& sdk) override {
    return ad("newInterstitialAd", adUnitIdentifier, [&] {
      // clientsOwn swaps the wrapper back for the SDK object the inner client returned, so the
      // client is called with an object it made.
      return inner_->newInterstitialAd(adUnitIdentifier, clientsOwn(sdk));
    });
  }
  std::shared_ptr<ads::Ad> sharedRewardedAd(const std::string& adUnitIdentifier,
                                            const std::shared_ptr<ads::Sdk>& sdk) override {
    return ad("sharedRewardedAd", adUnitIdentifier, [&] {
      return inner_->sharedRewardedAd(adUnitIdentifier, clientsOwn(sdk));
    });
  }

 private:
  // The client's ad, contained; none when it gives none or throws.
  template <class Make>
  static std::shared_ptr<ads::Ad> ad(std::string_view operation,
                                     const std::string& adUnitIdentifier, Make&& make) {
    std::shared_ptr<ads::Ad> ad;
    guarded(kAds, operation, [&] { ad = make(); });
    // A null ad from the client stays null; only a real ad is wrapped, carrying its unit
    // identifier for the failed-load report.
    return ad ? std::make_shared<ContainedAd>(std::move(ad), adUnitIdentifier) : nullptr;
  }

  // The client's own SDK object behind one that this object made, else `sdk`.
  std::shared_ptr<ads::Sdk> clientsOwn(const std::shared_ptr<ads::Sdk>& sdk) const {
    const std::lock_guard lock(mutex_);
    for (const auto& weak : made_) {
      // Matching is by pointer identity. A ContainedSdk made by another ContainedAdsClient has no
      // entry here and is passed through unchanged.
      if (const auto made = weak.lock(); made && made == sdk) return made->inner();
    }
    return sdk;
  }

  const std::shared_ptr<AdsClient> inner_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<ContainedSdk>> made_;
};

class ContainedExecutor final : public Executor {
 public:
  ContainedExecutor(std::shared_ptr<Executor> inner, std::string_view name)
      : inner_(std::move(inner)), name_(name) {}

  void post(Task task) override {
    // When post throws, the task is neither run nor retried.
    guarded(name_, "post", [&] { inner_->post(std::move(task)); });
  }
  void postAfter(std::chrono::milliseconds delay, Task task) override {
    guarded(name_, "postAfter", [&] { inner_->postAfter(delay, std::move(task)); });
  }

 private:
  const std::shared_ptr<Executor> inner_;
  const std::string name_;
};

}  // namespace

ContainedPurchases::ContainedPurchases(std::shared_ptr<PurchasesClient> inner)
    : inner_(std::move(inner)) {}

// released is declared before the lock_guard, so it is destroyed after the lock is released. The
// client's destructor, and any completions it frees, never run while mutex_ is held.
void ContainedPurchases::release() {
  std::shared_ptr<PurchasesClient> released;  // let go of outside the lock
  const std::lock_guard lock(mutex_);
  // After this, inner() returns null and every method below becomes a no-op.
  released = std::exchange(inner_, nullptr);
}

// Returns a copy taken under the lock, so a call already in progress keeps the client alive across
// a concurrent release; only calls that start afterwards see null.
std::shared_ptr<purchases::PurchasesClient> ContainedPurchases::inner() const {
  const std::lock_guard lock(mutex_);
  return inner_;
}

namespace {
constexpr std::string_view kPurchases = "purchases client";
}  // namespace

void ContainedPurchases::setLogLevel(std::int64_t rawValue) {
  // The method reads inner() once and calls that copy, so release in between cannot pull the
  // client away mid-call.
  if (const auto client = inner()) {
    guarded(kPurchases, "setLogLevel", [&] { client->setLogLevel(rawValue); });
  }
}
void ContainedPurchases::configure(const purchases::Configuration& configuration) {
  if (const auto client = inner()) {
    guarded(kPurchases, "configure", [&] { client->configure(configuration); });
  }
}
void ContainedPurchases::logIn(const std::string& appUserId,
                               purchases::Completion<purchases::LogInResult> completion) {
  // The lambda receives the client and the revocable completion from request, which supplies both
  // only while a client is held.
  request("logIn", std::move(completion),
          [&](auto& client, auto forClient) { client.logIn(appUserId, std::move(forClient)); });
}
void ContainedPurchases::getOfferings(purchases::Completion<purchases::Offerings> completion) {
  request("getOfferings", std::move(completion),
          [&](auto& client, auto forClient) { client.getOfferings(std::move(forClient)); });
}
void ContainedPurchases::purchase(const std::shared_ptr<const purchases::Package>& package,
                                  purchases::Completion<purchases::PurchaseResult> completion) {
  request("purchase", std::move(completion),
          [&](auto& client, auto forClient) { client.purchase(package, std::move(forClient)); });
}
void ContainedPurchases::restorePurchases(
    purchases::Completion<purchases::CustomerInfo> completion) {
  request("restorePurchases", std::move(completion),
          [&](auto& client, auto forClient) { client.restorePurchases(std::move(forClient)); });
}
void ContainedPurchases::getCustomerInfo(
    purchases::Completion<purchases::CustomerInfo> completion) {
  request("getCustomerInfo", std::move(completion),
          [&](auto& client, auto forClient) { client.getCustomerInfo(std::move(forClient)); });
}
void ContainedPurchases::setAttributes(const std::map<std::string, std::string>& attributes) {
  if (const auto client = inner()) {
    guarded(kPurchases, "setAttributes", [&] { client->setAttributes(attributes); });
  }
}
void ContainedPurchases::setAdjustID(const std::string& adjustId) {
  if (const auto client = inner()) {
    guarded(kPurchases, "setAdjustID", [&] { client->setAdjustID(adjustId); });
  }
}

// A request whose call throws fails with the exception's text, unless the
// client answered it first. Once released, the completion is dropped unanswered.
template <class T, class Call>
void ContainedPurchases::request(std::string_view operation, purchases::Completion<T> completion,
                                 Call&& call) {
  // Once released, inner() is null and the completion is destroyed unanswered when this call
  // returns.
  const auto client = inner();
  if (!client) return;
  const Revocable<purchases::Answer<T>> revocable(std::move(completion));
  // client is a local strong copy, so the purchases client stays alive for the whole call even if
  // release runs on another thread.
  const auto threw = guarded(kPurchases, operation, [&] { call(*client, revocable.forClient()); });
  if (!threw) return;
  if (auto unanswered = revocable.take()) {
    // in_place_index<1> builds the Answer alternative that holds the Error. For example, an
    // exception whose text is "timeout" answers with kThrewCode and "The purchases client failed:
    // timeout".
    unanswered(purchases::Answer<T>(
        std::in_place_index<1>,
        purchases::Error{purchases::kThrewCode, "The purchases client failed: " + *threw}));
  }
}

EventTracker::EventTracker(std::shared_ptr<analytics::AnalyticsClient> client)
    : client_(std::move(client)) {}

void EventTracker::track(const std::string& eventType,
                         const std::optional<EventProperties>& properties) const {
  // A tracker made by the default constructor, or with a null client, drops the event here.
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
  // The last two record fields are left empty. RecordProperties holds only a reference, which
  // stays valid because the conversion happens within this full expression.
  client_->track({eventType, RecordProperties{properties}, std::nullopt, std::nullopt});
}

// Each overload wraps its argument in the matching Contained class; the purchases overload returns
// the concrete ContainedPurchases so that its owner can call release().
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

std::shared_ptr<ContainedPurchases> contained(std::shared_ptr<purchases::PurchasesClient> client) {
  return std::make_shared<ContainedPurchases>(std::move(client));
}

std::shared_ptr<ads::AdsClient> contained(std::shared_ptr<ads::AdsClient> client) {
  return std::make_shared<ContainedAdsClient>(std::move(client));
}

std::shared_ptr<ads::AudienceNetworkSettings> contained(
    std::shared_ptr<ads::AudienceNetworkSettings> settings) {
  return std::make_shared<ContainedAudienceNetwork>(std::move(settings));
}

// name is copied into a std::string inside the wrapper, so the view need not outlive this call.
std::shared_ptr<Executor> contained(std::shared_ptr<Executor> executor, std::string_view name) {
  return std::make_shared<ContainedExecutor>(std::move(executor), name);
}

}  // namespace lumora::platform
