#include <utility>

#include "lumora/platform/AttributionClient.h"
#include "platform/local/AnswerThread.h"

namespace lumora::platform::attribution {

Delegate::~Delegate() = default;
AttributionClient::~AttributionClient() = default;

namespace {

std::string environmentName(Environment e) {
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

class LocalAttributionClient::Worker : public AnswerThread {};

LocalAttributionClient::LocalAttributionClient(std::shared_ptr<Device> device)
    : device_(std::move(device)), worker_(std::make_unique<Worker>()) {}

LocalAttributionClient::~LocalAttributionClient() { worker_.reset(); }

void LocalAttributionClient::record(const std::string& line) {
  Tracer tracer;
  {
    const std::lock_guard lock(mutex_);
    if (recording_) calls_.push_back(line);
    tracer = tracer_;
  }
  if (tracer) tracer("[Attribution] " + line);
}

std::optional<Config> LocalAttributionClient::makeConfig(const std::string& appToken,
                                                         Environment environment) {
  record("makeConfig appToken=" + masked(appToken) + " environment=" + environmentName(environment) +
         (appToken.empty() ? " -> refused" : ""));
  if (appToken.empty()) return std::nullopt;
  Config config;
  config.appToken = appToken;
  config.environment = environment;
  return config;
}

void LocalAttributionClient::start(const std::optional<Config>& config) {
  if (config) {
    record("start environment=" + environmentName(config->environment) +
           " logLevel=" + std::to_string(config->logLevel) +
           " delayStart=" + std::to_string(config->delayStart).substr(0, 4) +
           " delegate=" + (config->delegate.expired() ? "none" : "set"));
  } else {
    record("start without configuration");
  }
  const std::lock_guard lock(mutex_);
  started_ = config;
  ++starts_;
}

std::optional<Attribution> LocalAttributionClient::attribution() {
  const std::lock_guard lock(mutex_);
  return attribution_;
}

void LocalAttributionClient::updatePostbackConversionValue(
    std::int64_t value, const std::string& coarseValue, bool lockWindow,
    std::function<void(const std::optional<std::string>& error)> completion) {
  record("updatePostbackConversionValue " + std::to_string(value) + " coarseValue=" + coarseValue +
         " lockWindow=" + (lockWindow ? "true" : "false"));
  std::optional<std::string> error;
  {
    const std::lock_guard lock(mutex_);
    if (recording_) postbacks_.push_back({value, coarseValue, lockWindow});
    error = std::exchange(nextPostbackError_, std::nullopt);
  }
  if (completion) {
    worker_->post([completion = std::move(completion), error] { completion(error); });
  }
}

void LocalAttributionClient::requestTrackingAuthorization(
    std::function<void(TrackingAuthorizationStatus status)> completion) {
  const auto status =
      device_ ? device_->trackingAuthorizationStatus() : TrackingAuthorizationStatus::notDetermined;
  record("requestTrackingAuthorization -> " + std::to_string(static_cast<unsigned>(status)));
  if (completion) worker_->post([completion = std::move(completion), status] { completion(status); });
}

void LocalAttributionClient::deliverAttribution(const std::optional<Attribution>& attribution) {
  record("attributionChanged adid=" +
         (attribution ? attribution->adid.value_or("none") : std::string("no record")));
  std::shared_ptr<Delegate> delegate;
  {
    const std::lock_guard lock(mutex_);
    attribution_ = attribution;
    if (started_) delegate = started_->delegate.lock();
  }
  if (delegate) delegate->attributionChanged(attribution);
}

void LocalAttributionClient::failNextPostback(std::string error) {
  const std::lock_guard lock(mutex_);
  nextPostbackError_ = std::move(error);
}

void LocalAttributionClient::drain() { worker_->drain(); }

void LocalAttributionClient::setTracer(Tracer tracer) {
  const std::lock_guard lock(mutex_);
  tracer_ = std::move(tracer);
}

void LocalAttributionClient::setRecording(bool recording) {
  const std::lock_guard lock(mutex_);
  recording_ = recording;
}

std::vector<std::string> LocalAttributionClient::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<LocalAttributionClient::Postback> LocalAttributionClient::postbacks() const {
  const std::lock_guard lock(mutex_);
  return postbacks_;
}

std::optional<Config> LocalAttributionClient::startedConfig() const {
  const std::lock_guard lock(mutex_);
  return started_;
}

int LocalAttributionClient::starts() const {
  const std::lock_guard lock(mutex_);
  return starts_;
}

}  // namespace lumora::platform::attribution
