/*
 * Keeps remote config in memory. The constructor seeds the remote map from the bundle's JSON
 * values file, fetchAndActivate copies that remote map into the active one, and configValue reads
 * the active map first, then the stored defaults. Most calls write a line to a CallLog.
 * Completions are posted to an AnswerThread instead of running on the caller's thread, so a caller
 * waits for them with drain. One mutex in Impl guards the shared state, and most log lines are
 * written outside it. setRemoteValue, failNextInitialization and failNextFetch change the remote
 * side or make the next call fail once.
 */
#include <simdjson.h>

#include <charconv>
#include <mutex>
#include <utility>

#include "lumora/platform/local/LocalRemoteConfig.h"
#include "platform/local/CallLog.h"
#include "platform/local/AnswerThread.h"

namespace lumora::platform::remoteconfig {

RemoteConfigClient::~RemoteConfigClient() = default;
RemoteConfigService::~RemoteConfigService() = default;

namespace {

// The switch covers the three named statuses; any other value cast into the enum falls through to
// its number, so a status of 7 prints as "7".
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
  // Strings and byte arrays are copied as they are, and bool becomes "true" or "false". Other
  // alternatives go through std::to_chars in its shortest form, so 42 gives "42" and 1.5 gives
  // "1.5"; 64 characters is room enough for that form.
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

// Byte defaults are shown only by their size, such as "<3 bytes>", so raw bytes never reach the
// log line; every other value is shown in its bytesOf text.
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
  // Both an unreadable file and JSON whose top level is not an object, such as an array, end here
  // with a logged note and an empty map.
  if (!contents || parser.parse(*contents).get(object)) {
    note("ignored " + std::string(LocalRemoteConfig::valuesFileName) + ".json: not a JSON object");
    return values;
  }
  // A string field keeps its text without quotes, and any other value keeps its minified JSON. For
  // example {"a":"x","b":{"c": 1}} gives a = x and b = {"c":1}. If a key repeats, insert_or_assign
  // keeps the last one.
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

// Holds all state behind the public object. The log and worker are used outside the mutex, while
// the maps, counters and one-shot failures are read and written only under it.
struct LocalRemoteConfig::Impl {
  void record(const std::string& line) { log.record(line); }

  std::mutex mutex;
  CallLog log{"RemoteConfig"};
  std::optional<AppOptions> options;
  std::optional<bool> analyticsCollection;
  std::optional<Defaults> defaults;
  int setDefaultsCalls = 0;
  int fetches = 0;
  std::map<std::string, Bytes, std::less<>> remote;
  std::map<std::string, Bytes, std::less<>> active;
  bool activatedOnce = false;
  // This is a one-shot error: ensureInitialized takes it out and clears it, so only the next call
  // fails.
  std::optional<std::string> nextInitializationError;
  // The outer optional says whether the next fetch fails, and the inner one holds its message.
  // failNextFetch(std::nullopt) therefore still makes the next fetch fail, but with no error text.
  std::optional<std::optional<std::string>> nextFetchFailure;
  // Declared last, so it is built after everything its tasks might touch.
  std::unique_ptr<AnswerThread> worker = std::make_unique<AnswerThread>();
};

LocalRemoteConfig::LocalRemoteConfig(std::shared_ptr<Bundle> bundle)
    : impl_(std::make_unique<Impl>()) {
  if (bundle) {
    // The tracer holds a raw Impl pointer. It is only used while readValuesFile runs, so an
    // ignored file ends up in the call log.
    Tracer note = [impl = impl_.get()](const std::string& line) { impl->record(line); };
    impl_->remote = readValuesFile(*bundle, note);
  }
}

// The answer thread stops first, while everything its tasks may reach is alive.
LocalRemoteConfig::~LocalRemoteConfig() { impl_->worker.reset(); }

void LocalRemoteConfig::configure(const AppOptions& options) {
  // The API key is a secret: only its length is traced.
  impl_->record("configure googleAppID=" + options.googleAppID + " gcmSenderID=" +
                options.gcmSenderID + " apiKey=<" + std::to_string(options.apiKey.size()) +
                " characters> projectID=" + options.projectID);
  const std::lock_guard lock(impl_->mutex);
  impl_->options = options;
}

void LocalRemoteConfig::setAnalyticsCollectionEnabled(bool enabled) {
  impl_->record(std::string("setAnalyticsCollectionEnabled ") + (enabled ? "true" : "false"));
  const std::lock_guard lock(impl_->mutex);
  impl_->analyticsCollection = enabled;
}

std::shared_ptr<RemoteConfigClient> LocalRemoteConfig::remoteConfig() { return shared_from_this(); }

void LocalRemoteConfig::ensureInitialized(ErrorCompletion completion) {
  std::optional<std::string> error;
  {
    const std::lock_guard lock(impl_->mutex);
    // Taking the error and clearing it happen under one lock, so two calls running at once cannot
    // both get the same failure.
    error = std::exchange(impl_->nextInitializationError, std::nullopt);
  }
  impl_->record("ensureInitialized" + (error ? " -> " + *error : std::string()));
  if (completion)
    impl_->worker->post([completion = std::move(completion), error] { completion(error); });
}

void LocalRemoteConfig::fetchAndActivate(FetchCompletion completion) {
  FetchStatus status = FetchStatus::successUsingPreFetchedData;
  std::optional<std::string> error;
  {
    const std::lock_guard lock(impl_->mutex);
    ++impl_->fetches;
    if (auto failure = std::exchange(impl_->nextFetchFailure, std::nullopt)) {
      status = FetchStatus::error;
      error = *failure;
    } else {
      // A fetch reports successFetchedFromRemote on the first activation or when the remote map
      // differs from the active one. Otherwise it reports successUsingPreFetchedData. For example,
      // after one fetch, a setRemoteValue("k", …) makes the next fetch report fetched, and the
      // fetch after that reports pre-fetched.
      if (!impl_->activatedOnce || impl_->active != impl_->remote)
        status = FetchStatus::successFetchedFromRemote;
      // A failed fetch skips this block, so the active values stay as they were.
      impl_->active = impl_->remote;
      impl_->activatedOnce = true;
    }
  }
  impl_->record("fetchAndActivate -> " + statusName(status) +
                (error ? " " + *error : std::string()));
  if (completion) {
    impl_->worker->post(
        [completion = std::move(completion), status, error] { completion(status, error); });
  }
}

std::vector<std::string> LocalRemoteConfig::remoteKeys() {
  std::vector<std::string> keys;
  const std::lock_guard lock(impl_->mutex);
  // The keys come out in the std::map's sorted order. Only activated keys appear, so a value set
  // with setRemoteValue is absent until the next successful fetch.
  for (const auto& entry : impl_->active) keys.push_back(entry.first);
  return keys;
}

Bytes LocalRemoteConfig::configValue(const std::string& key) {
  Bytes bytes;
  // If the key is neither active nor in the defaults, the source stays "static" and the result is
  // empty bytes.
  std::string source = "static";
  {
    const std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->active.find(key); it != impl_->active.end()) {
      bytes = it->second;
      source = "remote";
    } else if (impl_->defaults) {
      if (auto d = impl_->defaults->find(key); d != impl_->defaults->end()) {
        bytes = bytesOf(d->second);
        source = "default";
      }
    }
  }
  impl_->record("configValue " + key + " -> " + source + " <" + std::to_string(bytes.size()) +
                " bytes>");
  return bytes;
}

void LocalRemoteConfig::setDefaults(const std::optional<Defaults>& defaults) {
  std::string line = "setDefaults";
  if (!defaults) {
    line += " none";
  } else {
    // Every key and its value are logged in the Defaults container's iteration order.
    for (const auto& [key, value] : *defaults) line += " " + key + "=" + describe(value);
  }
  impl_->record(line);
  const std::lock_guard lock(impl_->mutex);
  // The whole defaults container is replaced rather than merged, and nullopt clears it. The call
  // count goes up in both cases.
  impl_->defaults = defaults;
  ++impl_->setDefaultsCalls;
}

void LocalRemoteConfig::setRemoteValue(const std::string& key, std::optional<Bytes> value) {
  impl_->record(
      "remote side: " + key +
      (value ? " = <" + std::to_string(value->size()) + " bytes>" : std::string(" removed")));
  const std::lock_guard lock(impl_->mutex);
  if (value) {
    // A removal of a key that is not present does nothing. Either change only reaches configValue
    // after fetchAndActivate.
    impl_->remote.insert_or_assign(key, std::move(*value));
  } else if (auto it = impl_->remote.find(key); it != impl_->remote.end()) {
    impl_->remote.erase(it);
  }
}

void LocalRemoteConfig::failNextInitialization(std::string error) {
  const std::lock_guard lock(impl_->mutex);
  impl_->nextInitializationError = std::move(error);
}

void LocalRemoteConfig::failNextFetch(std::optional<std::string> error) {
  const std::lock_guard lock(impl_->mutex);
  impl_->nextFetchFailure = std::move(error);
}

// Blocks until the posted completions have run, so the caller can check what they did.
void LocalRemoteConfig::drain() { impl_->worker->drain(); }

void LocalRemoteConfig::setTracer(Tracer tracer) { impl_->log.setTracer(std::move(tracer)); }

void LocalRemoteConfig::setRecording(bool recording) { impl_->log.setRecording(recording); }

std::vector<std::string> LocalRemoteConfig::calls() const { return impl_->log.lines(); }

std::optional<AppOptions> LocalRemoteConfig::configuredOptions() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->options;
}

std::optional<bool> LocalRemoteConfig::analyticsCollectionEnabled() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->analyticsCollection;
}

std::optional<Defaults> LocalRemoteConfig::defaults() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->defaults;
}

int LocalRemoteConfig::setDefaultsCalls() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->setDefaultsCalls;
}

int LocalRemoteConfig::fetches() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->fetches;
}

}  // namespace lumora::platform::remoteconfig
