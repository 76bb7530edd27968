// The library's one object over the Firebase clients.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/Storage.h"
#include "lumora/LumoraError.h"
#include "lumora/LumoraKeys.h"
#include "lumora/RemoteConfigValue.h"
#include "lumora/platform/RemoteConfig.h"

namespace lumora {

/// Configures the Firebase app, switches analytics collection on and reads
/// remote values, fetching and activating before every read. Keeps the one
/// sticky A/B value in the store. A value: copies share the client and the
/// store.
///
/// The reads are asynchronous: each completion is called exactly once, on
/// the thread the client answers on (or the calling thread when nothing is
/// fetched).
class FirebaseWrapper {
 public:
  using Done = std::function<void()>;
  using ValueDone = std::function<void(RemoteConfigValue)>;
  /// The value, or `remoteValueAlreadyUsedForABTest`.
  using GuardedValueDone = std::function<void(std::variant<RemoteConfigValue, LumoraError>)>;
  using OptionalValueDone = std::function<void(std::optional<RemoteConfigValue>)>;

  /// Configures the service from the keys file's `firebase` map (a missing
  /// entry gives the empty text) and keeps its remote-configuration client;
  /// the A/B experiment is kept in `storage`.
  FirebaseWrapper(const LumoraKeys::FirebaseOptions& keys,
                  const std::shared_ptr<platform::remoteconfig::RemoteConfigService>& service,
                  Storage storage);

  /// Fetches and activates. Failures are logged; none reaches `done`.
  void fetchAndActivateRemoteConfig(Done done) const;
  /// Fetches and activates, then reads the client's value for the key.
  void value(const std::string& key, ValueDone done) const;
  /// As `value`, but refuses the stored A/B key before fetching anything.
  void remoteValue(const std::string& key, GuardedValueDone done) const;
  /// The sticky A/B read: the stored value for the stored key, nothing for any
  /// other key, and on the first call the fetched value, which is stored.
  void abTestValue(const std::string& key, OptionalValueDone done) const;

  const std::shared_ptr<platform::remoteconfig::RemoteConfigClient>& remoteConfig() const {
    return remoteConfig_;
  }

 private:
  std::shared_ptr<platform::remoteconfig::RemoteConfigClient> remoteConfig_;
  Storage storage_;
};

}  // namespace lumora
