#include <simdjson.h>

#include <charconv>
#include <utility>

#include "lumora/platform/RemoteConfig.h"
#include "platform/local/AnswerThread.h"

namespace lumora::platform::remoteconfig {

RemoteConfigClient::~RemoteConfigClient() = default;
RemoteConfigService::~RemoteConfigService() = default;

namespace {

std::string statusName(FetchStatus status) {
  switch (status) {
    case FetchStatus::successFetchedFromRemote:
      return "successFetchedFromRemote";
    case FetchStatus::successUsingPreFetchedData:
      return "successUsingPreFetchedData";
    case FetchStatus::error:
      return "error";
  }
  return std::to_string(static_cast<int>(status));
}

// The stand-in's own text form of a default value.
Bytes bytesOf(const DefaultValue& value) {
  return std::visit(
      [](const auto& v) -> Bytes {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return Bytes(v.begin(), v.end());
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return v;
        } else if constexpr (std::is_same_v<T, bool>) {
          const std::string text = v ? "true" : "false";
          return Bytes(text.begin(), text.end());
        } else {
          char text[64];
          const auto end = std::to_chars(text, text + sizeof text, v).ptr;
          return Bytes(text, end);
        }
      },
      value);
}

std::string describe(const DefaultValue& value) {
  if (const auto* bytes = std::get_if<Bytes>(&value)) {
    return "<" + std::to_string(bytes->size()) + " bytes>";
  }
  const Bytes text = bytesOf(value);
  return std::string(text.begin(), text.end());
}

// Remote values from the bundle's JSON file; an unreadable file gives none.
std::map<std::string, Bytes, std::less<>> readValuesFile(const Bundle& bundle, Tracer& note) {
  std::map<std::string, Bytes, std::less<>> values;
  const auto url = bundle.url(LocalRemoteConfig::valuesFileName, "json");
  if (!url) return values;
  const auto contents = bundle.contentsOf(*url);
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  if (!contents || parser.parse(*contents).get(object)) {
    note("ignored " + std::string(LocalRemoteConfig::valuesFileName) + ".json: not a JSON object");
    return values;
  }
  for (const auto field : object) {
    std::string text;
    if (field.value.is_string()) {
      text = std::string(std::string_view(field.value.get_string().value_unsafe()));
    } else {
      text = simdjson::minify(field.value);
    }
    values.insert_or_assign(std::string(field.key), Bytes(text.begin(), text.end()));
  }
  return values;
}

}  // namespace

class LocalRemoteConfig::Worker : public AnswerThread {};

LocalRemoteConfig::LocalRemoteConfig(std::shared_ptr<Bundle> bundle)
    : worker_(std::make_unique<Worker>()) {
  if (bundle) {
    Tracer note = [this](const std::string& line) { record(line); };
    remote_ = readValuesFile(*bundle, note);
  }
}

LocalRemoteConfig::~LocalRemoteConfig() { worker_.reset(); }

void LocalRemoteConfig::record(const std::string& line) {
  Tracer tracer;
  {
    const std::lock_guard lock(mutex_);
    if (recording_) calls_.push_back(line);
    tracer = tracer_;
  }
  if (tracer) tracer("[RemoteConfig] " + line);
}

void LocalRemoteConfig::configure(const AppOptions& options) {
  // The API key is a secret: only its length is traced.
  record("configure googleAppID=" + options.googleAppID + " gcmSenderID=" + options.gcmSenderID +
         " apiKey=<" + std::to_string(options.apiKey.size()) +
         " characters> projectID=" + options.projectID);
  const std::lock_guard lock(mutex_);
  options_ = options;
}

void LocalRemoteConfig::setAnalyticsCollectionEnabled(bool enabled) {
  record(std::string("setAnalyticsCollectionEnabled ") + (enabled ? "true" : "false"));
  const std::lock_guard lock(mutex_);
  analyticsCollection_ = enabled;
}

std::shared_ptr<RemoteConfigClient> LocalRemoteConfig::remoteConfig() { return shared_from_this(); }

void LocalRemoteConfig::ensureInitialized(ErrorCompletion completion) {
  std::optional<std::string> error;
  {
    const std::lock_guard lock(mutex_);
    error = std::exchange(nextInitializationError_, std::nullopt);
  }
  record("ensureInitialized" + (error ? " -> " + *error : std::string()));
  if (completion) worker_->post([completion = std::move(completion), error] { completion(error); });
}

void LocalRemoteConfig::fetchAndActivate(FetchCompletion completion) {
  FetchStatus status = FetchStatus::successUsingPreFetchedData;
  std::optional<std::string> error;
  {
    const std::lock_guard lock(mutex_);
    ++fetches_;
    if (auto failure = std::exchange(nextFetchFailure_, std::nullopt)) {
      status = FetchStatus::error;
      error = *failure;
    } else {
      if (!activatedOnce_ || active_ != remote_) status = FetchStatus::successFetchedFromRemote;
      active_ = remote_;
      activatedOnce_ = true;
    }
  }
  record("fetchAndActivate -> " + statusName(status) + (error ? " " + *error : std::string()));
  if (completion) {
    worker_->post(
        [completion = std::move(completion), status, error] { completion(status, error); });
  }
}

std::vector<std::string> LocalRemoteConfig::remoteKeys() {
  std::vector<std::string> keys;
  const std::lock_guard lock(mutex_);
  for (const auto& entry : active_) keys.push_back(entry.first);
  return keys;
}

Bytes LocalRemoteConfig::configValue(const std::string& key) {
  Bytes bytes;
  std::string source = "static";
  {
    const std::lock_guard lock(mutex_);
    if (auto it = active_.find(key); it != active_.end()) {
      bytes = it->second;
      source = "remote";
    } else if (defaults_) {
      if (auto d = defaults_->find(key); d != defaults_->end()) {
        bytes = bytesOf(d->second);
        source = "default";
      }
    }
  }
  record("configValue " + key + " -> " + source + " <" + std::to_string(bytes.size()) + " bytes>");
  return bytes;
}

void LocalRemoteConfig::setDefaults(const std::optional<Defaults>& defaults) {
  std::string line = "setDefaults";
  if (!defaults) {
    line += " none";
  } else {
    for (const auto& [key, value] : *defaults) line += " " + key + "=" + describe(value);
  }
  record(line);
  const std::lock_guard lock(mutex_);
  defaults_ = defaults;
  ++setDefaultsCalls_;
}

void LocalRemoteConfig::setRemoteValue(const std::string& key, std::optional<Bytes> value) {
  record("remote side: " + key +
         (value ? " = <" + std::to_string(value->size()) + " bytes>" : std::string(" removed")));
  const std::lock_guard lock(mutex_);
  if (value) {
    remote_.insert_or_assign(key, std::move(*value));
  } else if (auto it = remote_.find(key); it != remote_.end()) {
    remote_.erase(it);
  }
}

void LocalRemoteConfig::failNextInitialization(std::string error) {
  const std::lock_guard lock(mutex_);
  nextInitializationError_ = std::move(error);
}

void LocalRemoteConfig::failNextFetch(std::optional<std::string> error) {
  const std::lock_guard lock(mutex_);
  nextFetchFailure_ = std::move(error);
}

void LocalRemoteConfig::drain() { worker_->drain(); }

void LocalRemoteConfig::setTracer(Tracer tracer) {
  const std::lock_guard lock(mutex_);
  tracer_ = std::move(tracer);
}

void LocalRemoteConfig::setRecording(bool recording) {
  const std::lock_guard lock(mutex_);
  recording_ = recording;
}

std::vector<std::string> LocalRemoteConfig::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<AppOptions> LocalRemoteConfig::configuredOptions() const {
  const std::lock_guard lock(mutex_);
  return options_;
}

std::optional<bool> LocalRemoteConfig::analyticsCollectionEnabled() const {
  const std::lock_guard lock(mutex_);
  return analyticsCollection_;
}

std::optional<Defaults> LocalRemoteConfig::defaults() const {
  const std::lock_guard lock(mutex_);
  return defaults_;
}

int LocalRemoteConfig::setDefaultsCalls() const {
  const std::lock_guard lock(mutex_);
  return setDefaultsCalls_;
}

int LocalRemoteConfig::fetches() const {
  const std::lock_guard lock(mutex_);
  return fetches_;
}

}  // namespace lumora::platform::remoteconfig
