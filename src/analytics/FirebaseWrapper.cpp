#include "analytics/FirebaseWrapper.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "analytics/RemoteConfigValue.h"
#include "core/Log.h"
#include "lumora/platform/Platform.h"

namespace lumora {
namespace {

namespace remote = platform::remoteconfig;

constexpr std::string_view kFile = "FirebaseWrapper";
constexpr std::string_view kFetch = "fetchAndActivateRemoteConfig()";
constexpr std::string_view kValue = "value(forKey:)";
constexpr std::string_view kAbTest = "abTestValue(forKey:)";

// Guards the check-and-store of the A/B experiment: of two first A/B reads in
// flight together, the first to finish stores its experiment and the other
// answers as if it had found it stored.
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

void logOtherExperiment(const std::string& stored) {
  LUMORA_LOG(LogLevel::debug, kFile, kAbTest,
             "\U0001F6F0\uFE0F User already partecipated in a different experiment with " + stored);
}

void logStoredValue() {
  LUMORA_LOG(LogLevel::debug, kFile, kAbTest,
             "\U0001F6F0\uFE0F Fetched AB Experiment value from local storage");
}

}  // namespace

FirebaseWrapper::FirebaseWrapper(const LumoraKeys::FirebaseOptions& keys)
    : storage_(Storage::userDefaults(platform::Platform::standardUserDefaults())) {
  remote::AppOptions options(entry(keys, "appId"), entry(keys, "senderId"));
  options.apiKey = entry(keys, "apiKey");
  options.projectID = entry(keys, "projectId");
  const auto service = platform::Platform::remoteConfigService();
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
  if (const auto stored = storedKey(storage_); stored && *stored != key) {
    logOtherExperiment(*stored);
    done(std::nullopt);
    return;
  }
  if (auto bytes = storedValue(storage_)) {
    logStoredValue();
    done(detail::RemoteConfigValueAccess::make(std::move(*bytes)));
    return;
  }
  value(key, [storage = storage_, key, done = std::move(done)](RemoteConfigValue fetched) {
    std::optional<RemoteConfigValue> answer;
    {
      // Another A/B read may have stored its experiment while this one fetched.
      const std::lock_guard lock(abExperimentMutex());
      const auto stored = storedKey(storage);
      if (stored && *stored != key) {
        logOtherExperiment(*stored);
      } else if (auto bytes = stored ? storedValue(storage) : std::nullopt) {
        logStoredValue();
        answer = detail::RemoteConfigValueAccess::make(std::move(*bytes));
      } else {
        storage.persistToStorage(StorageKeys::abExperimentKey, key);
        storage.persistToStorage(StorageKeys::abExperimentValue, fetched.dataValue);
        answer = std::move(fetched);
      }
    }
    done(std::move(answer));
  });
}

}  // namespace lumora
