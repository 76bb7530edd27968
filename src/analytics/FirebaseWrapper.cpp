#include "analytics/FirebaseWrapper.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "analytics/RemoteConfigValue.h"
#include "core/Log.h"

namespace lumora {
namespace {

namespace remote = platform::remoteconfig;

constexpr std::string_view kFile = "FirebaseWrapper";
constexpr std::string_view kFetch = "fetchAndActivateRemoteConfig()";
constexpr std::string_view kValue = "value(forKey:)";
constexpr std::string_view kAbTest = "abTestValue(forKey:)";

// Guards the stored A/B experiment: every decision of an A/B read (the
// stored key, the stored value, and on a first read the store after the
// fetch) is taken under it, so a read never pairs one experiment's key with
// another's value, and of two first reads in flight together the first to
// finish stores its experiment and the other answers as if it had found it
// stored. Neither a client nor a completion is called under it.
std::mutex& abExperimentMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: reads may end at exit
  return *mutex;
}

std::string entry(const LumoraKeys::FirebaseOptions& keys, std::string_view name) {
  const auto it = keys.find(name);
  return it == keys.end() ? std::string() : it->second;
}

std::string statusText(remote::FetchStatus status) {
  switch (status) {
    case remote::FetchStatus::successFetchedFromRemote: return "successFetchedFromRemote";
    case remote::FetchStatus::successUsingPreFetchedData: return "successUsingPreFetchedData";
    case remote::FetchStatus::error: return "error";
  }
  return std::to_string(static_cast<int>(status));
}

void logFetchError(std::string_view error) {
  LUMORA_LOG(LogLevel::error, kFile, kFetch,
             "\u274C Got an error fetching remote values " + std::string(error));
}

// A completion that runs at most once, however often a client calls it.
template <class Signature, class F>
std::function<Signature> once(F f) {
  auto called = std::make_shared<std::atomic<bool>>(false);
  return [called, f = std::move(f)](auto&&... args) mutable {
    if (!called->exchange(true)) f(std::forward<decltype(args)>(args)...);
  };
}

std::optional<std::string> storedKey(const Storage& storage) {
  const auto stored = storage.hydrateFromStorage(StorageKeys::abExperimentKey, std::nullopt);
  if (!stored) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*stored)) return *text;
  return std::nullopt;  // another type counts as no stored key
}

std::optional<platform::Bytes> storedValue(const Storage& storage) {
  const auto stored = storage.hydrateFromStorage(StorageKeys::abExperimentValue, std::nullopt);
  if (!stored) return std::nullopt;
  if (const auto* bytes = std::get_if<platform::Bytes>(&*stored)) return *bytes;
  return std::nullopt;  // another type counts as no stored value
}

// What an A/B read answers, from the stored experiment.
struct AbDecision {
  enum class Kind { otherExperiment, storedValue, none };
  Kind kind = Kind::none;
  std::string storedKey;   // for otherExperiment
  platform::Bytes stored;  // for storedValue
};

// Reads the stored key, then the stored value. Called under the mutex.
AbDecision decideAbRead(const Storage& storage, const std::string& key) {
  if (auto stored = storedKey(storage); stored && *stored != key) {
    return {AbDecision::Kind::otherExperiment, std::move(*stored), {}};
  }
  if (auto bytes = storedValue(storage)) {
    return {AbDecision::Kind::storedValue, {}, std::move(*bytes)};
  }
  return {AbDecision::Kind::none, {}, {}};
}

AbDecision decideAbReadLocked(const Storage& storage, const std::string& key) {
  const std::lock_guard lock(abExperimentMutex());
  return decideAbRead(storage, key);
}

// The answer for a decision that found an experiment, with its log line.
std::optional<RemoteConfigValue> storedAnswer(AbDecision decision) {
  if (decision.kind == AbDecision::Kind::otherExperiment) {
    LUMORA_LOG(LogLevel::debug, kFile, kAbTest,
               "\U0001F6F0\uFE0F User already partecipated in a different experiment with " +
                   decision.storedKey);
    return std::nullopt;
  }
  LUMORA_LOG(LogLevel::debug, kFile, kAbTest,
             "\U0001F6F0\uFE0F Fetched AB Experiment value from local storage");
  return detail::RemoteConfigValueAccess::make(std::move(decision.stored));
}

}  // namespace

FirebaseWrapper::FirebaseWrapper(const LumoraKeys::FirebaseOptions& keys,
                                 const std::shared_ptr<remote::RemoteConfigService>& service,
                                 Storage storage)
    : storage_(std::move(storage)) {
  remote::AppOptions options(entry(keys, "appId"), entry(keys, "senderId"));
  options.apiKey = entry(keys, "apiKey");
  options.projectID = entry(keys, "projectId");
  service->configure(options);
  service->setAnalyticsCollectionEnabled(true);
  remoteConfig_ = service->remoteConfig();
}

void FirebaseWrapper::fetchAndActivateRemoteConfig(Done done) const {
  auto client = remoteConfig_;
  client->ensureInitialized(once<void(const std::optional<std::string>&)>(
      [client, done = std::move(done)](const std::optional<std::string>& initError) mutable {
        if (initError) {
          logFetchError(*initError);
          done();
          return;
        }
        client->fetchAndActivate(once<void(remote::FetchStatus, const std::optional<std::string>&)>(
            [client, done = std::move(done)](remote::FetchStatus status,
                                             const std::optional<std::string>& error) {
              if (error) {
                logFetchError(*error);
                done();
                return;
              }
              LUMORA_LOG(LogLevel::debug, kFile, kFetch,
                         "\U0001F6F0\uFE0F Remote config activated: " + statusText(status));
              if (status == remote::FetchStatus::error) {
                logFetchError("remoteValueFetchError");
                done();
                return;
              }
              if (isLogged(LogLevel::debug)) {
                std::string keys;
                for (const auto& key : client->remoteKeys()) {
                  if (!keys.empty()) keys += ",";
                  keys += key;
                }
                LUMORA_LOG(LogLevel::debug, kFile, kFetch,
                           "\U0001F6F0\uFE0F Found remote config keys: [" + keys + "]");
              }
              done();
            }));
      }));
}

void FirebaseWrapper::value(const std::string& key, ValueDone done) const {
  auto client = remoteConfig_;
  fetchAndActivateRemoteConfig([client, key, done = std::move(done)] {
    LUMORA_LOG(LogLevel::debug, kFile, kValue, "\U0001F6F0\uFE0F initialization complete");
    auto result = detail::RemoteConfigValueAccess::make(client->configValue(key));
    LUMORA_LOG(LogLevel::debug, kFile, kValue,
               "\U0001F6F0\uFE0F Retrieved value " + result.value.value_or("") +
                   " for key: " + key);
    done(std::move(result));
  });
}

void FirebaseWrapper::remoteValue(const std::string& key, GuardedValueDone done) const {
  if (storedKey(storage_) == key) {
    done(LumoraError::remoteValueAlreadyUsedForABTest);
    return;
  }
  value(key, [done = std::move(done)](RemoteConfigValue result) { done(std::move(result)); });
}

void FirebaseWrapper::abTestValue(const std::string& key, OptionalValueDone done) const {
  if (auto decision = decideAbReadLocked(storage_, key);
      decision.kind != AbDecision::Kind::none) {
    done(storedAnswer(std::move(decision)));
    return;
  }
  value(key, [storage = storage_, key, done = std::move(done)](RemoteConfigValue fetched) {
    AbDecision decision;
    {
      // Another A/B read may have stored its experiment while this one fetched.
      const std::lock_guard lock(abExperimentMutex());
      decision = decideAbRead(storage, key);
      if (decision.kind == AbDecision::Kind::none) {
        storage.persistToStorage(StorageKeys::abExperimentKey, key);
        storage.persistToStorage(StorageKeys::abExperimentValue, fetched.dataValue);
      }
    }
    done(decision.kind == AbDecision::Kind::none ? std::optional(std::move(fetched))
                                                  : storedAnswer(std::move(decision)));
  });
}

}  // namespace lumora
