/*
 * Imitates an attribution SDK inside the process. start records the configuration and counts the
 * starts, and postback updates are recorded and answered. deliverAttribution stores an attribution
 * and passes it to the delegate of the started configuration. Completions for postbacks and
 * tracking authorization are posted to an answer thread instead of running on the caller's.
 * failNextPostback arms one error, which the next postback update consumes. The accessors read the
 * stored state under the Impl mutex.
 */
#include <mutex>
#include <utility>

#include "lumora/platform/local/LocalAttributionClient.h"
#include "platform/local/CallLog.h"
#include "platform/local/AnswerThread.h"

namespace lumora::platform::attribution {

Delegate::~Delegate() = default;
AttributionClient::~AttributionClient() = default;

namespace {

std::string environmentName(Environment e) {
  // Every value other than production is traced as sandbox.
  return e == Environment::production ? "production" : "sandbox";
}

// Service keys never appear in a trace: only their length does.
std::string masked(const std::string& secret) {
  std::string text = "<";
  text += std::to_string(secret.size());
  text += " characters>";
  return text;
}

}  // namespace

struct LocalAttributionClient::Impl {
  explicit Impl(std::shared_ptr<Device> d) : device(std::move(d)) {}

  void record(const std::string& line) { log.record(line); }

  const std::shared_ptr<Device> device;
  std::mutex mutex;
  CallLog log{"Attribution"};
  std::vector<Postback> postbacks;
  std::optional<Config> started;
  std::optional<Attribution> attribution;
  int starts = 0;
  std::optional<std::string> nextPostbackError;
  std::unique_ptr<AnswerThread> worker = std::make_unique<AnswerThread>();
};

LocalAttributionClient::LocalAttributionClient(std::shared_ptr<Device> device)
    : impl_(std::make_unique<Impl>(std::move(device))) {}

// The answer thread stops first, while everything its tasks may reach is alive.
LocalAttributionClient::~LocalAttributionClient() { impl_->worker.reset(); }

std::optional<Config> LocalAttributionClient::makeConfig(const std::string& appToken,
                                                         Environment environment) {
  impl_->record("makeConfig appToken=" + masked(appToken) + " environment=" +
                environmentName(environment) + (appToken.empty() ? " -> refused" : ""));
  // An empty token is refused with nullopt; passing that to start is traced as a start without
  // configuration.
  if (appToken.empty()) return std::nullopt;
  Config config;
  config.appToken = appToken;
  config.environment = environment;
  return config;
}

void LocalAttributionClient::start(const std::optional<Config>& config) {
  if (config) {
    impl_->record("start environment=" + environmentName(config->environment) +
                  " logLevel=" + std::to_string(config->logLevel) +
                  " delayStart=" + std::to_string(config->delayStart).substr(0, 4) +
                  " delegate=" + (config->delegate.expired() ? "none" : "set"));
  } else {
    impl_->record("start without configuration");
  }
  const std::lock_guard lock(impl_->mutex);
  // A start without configuration replaces an earlier one with none, so later attributions reach
  // no delegate. The start is still counted.
  impl_->started = config;
  ++impl_->starts;
}

std::optional<Attribution> LocalAttributionClient::attribution() {
  const std::lock_guard lock(impl_->mutex);
  return impl_->attribution;
}

void LocalAttributionClient::updatePostbackConversionValue(
    std::int64_t value, const std::string& coarseValue, bool lockWindow,
    std::function<void(const std::optional<std::string>& error)> completion) {
  impl_->record("updatePostbackConversionValue " + std::to_string(value) +
                " coarseValue=" + coarseValue + " lockWindow=" + (lockWindow ? "true" : "false"));
  std::optional<std::string> error;
  {
    const std::lock_guard lock(impl_->mutex);
    // The postback is kept only while recording, but an armed error is consumed either way.
    if (impl_->log.recording()) impl_->postbacks.push_back({value, coarseValue, lockWindow});
    error = std::exchange(impl_->nextPostbackError, std::nullopt);
  }
  if (completion) {
    // The completion gets the armed error, or nullopt when none was armed.
    impl_->worker->post([completion = std::move(completion), error] { completion(error); });
  }
}

void LocalAttributionClient::requestTrackingAuthorization(
    std::function<void(TrackingAuthorizationStatus status)> completion) {
  // Without a device the status reported is notDetermined.
  const auto status = impl_->device ? impl_->device->trackingAuthorizationStatus()
                                    : TrackingAuthorizationStatus::notDetermined;
  // The status is traced as its numeric value.
  impl_->record("requestTrackingAuthorization -> " + std::to_string(static_cast<unsigned>(status)));
  if (completion) {
    impl_->worker->post([completion = std::move(completion), status] { completion(status); });
  }
}

void LocalAttributionClient::deliverAttribution(const std::optional<Attribution>& attribution) {
  impl_->record("attributionChanged adid=" +
                (attribution ? attribution->adid.value_or("none") : std::string("no record")));
  std::shared_ptr<Delegate> delegate;
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->attribution = attribution;
    // The delegate is resolved under the lock and called outside it, so it may call attribution(),
    // which takes the same mutex.
    if (impl_->started) delegate = impl_->started->delegate.lock();
  }
  // Without a started configuration, or once its delegate is gone, the attribution is only stored.
  if (delegate) delegate->attributionChanged(attribution);
}

void LocalAttributionClient::failNextPostback(std::string error) {
  const std::lock_guard lock(impl_->mutex);
  impl_->nextPostbackError = std::move(error);
}

void LocalAttributionClient::drain() { impl_->worker->drain(); }

void LocalAttributionClient::setTracer(Tracer tracer) { impl_->log.setTracer(std::move(tracer)); }

void LocalAttributionClient::setRecording(bool recording) { impl_->log.setRecording(recording); }

std::vector<std::string> LocalAttributionClient::calls() const { return impl_->log.lines(); }

std::vector<LocalAttributionClient::Postback> LocalAttributionClient::postbacks() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->postbacks;
}

std::optional<Config> LocalAttributionClient::startedConfig() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->started;
}

int LocalAttributionClient::starts() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->starts;
}

}  // namespace lumora::platform::attribution
