// The Firebase clients: the app's configuration, the analytics-collection
// switch and the remote-configuration client.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumora/Export.h"

namespace lumora::platform::remoteconfig {

using Bytes = std::vector<std::uint8_t>;

/// The options the Firebase app is configured from.
struct AppOptions {
  AppOptions(std::string appID, std::string senderID)
      : googleAppID(std::move(appID)), gcmSenderID(std::move(senderID)) {}

  std::string googleAppID;
  std::string gcmSenderID;
  /// A secret: never logged.
  std::string apiKey;
  std::string projectID;
};

/// How a fetch and activate ended, as its raw number.
enum class FetchStatus : int {
  successFetchedFromRemote = 0,
  successUsingPreFetchedData = 1,
  error = 2,
};

/// A default value in the client's own form.
using DefaultValue = std::variant<std::string, std::int64_t, double, bool, Bytes>;
using Defaults = std::map<std::string, DefaultValue, std::less<>>;

/// The remote-configuration client's shared instance, under the client
/// contract of `Platform.h` (threads, re-entry, completions once,
/// exceptions); completions arrive on the client's own threads. A completion
/// dropped unanswered ends the read with none.
class LUMORA_EXPORT RemoteConfigClient {
 public:
  /// The completion receives an error's description, or none on success.
  using ErrorCompletion = std::function<void(const std::optional<std::string>& error)>;
  using FetchCompletion =
      std::function<void(FetchStatus status, const std::optional<std::string>& error)>;

  virtual ~RemoteConfigClient();

  /// Calls the completion once the client has finished initialising.
  virtual void ensureInitialized(ErrorCompletion completion) = 0;
  /// Fetches the remote values and activates them.
  virtual void fetchAndActivate(FetchCompletion completion) = 0;
  /// The keys of the activated values whose source is the remote side.
  virtual std::vector<std::string> remoteKeys() = 0;
  /// The bytes of the value for `key`: the activated remote value, else the
  /// default, else no bytes. There is a value for every key.
  virtual Bytes configValue(const std::string& key) = 0;
  /// Replaces the defaults; none clears them.
  virtual void setDefaults(const std::optional<Defaults>& defaults) = 0;
};

/// The platform piece: the process-wide Firebase app, its analytics
/// collection and the remote-configuration client. Safe for concurrent use.
class LUMORA_EXPORT RemoteConfigService {
 public:
  virtual ~RemoteConfigService();

  /// Configures the process-wide app.
  virtual void configure(const AppOptions& options) = 0;
  /// Switches the analytics client's collection on or off.
  virtual void setAnalyticsCollectionEnabled(bool enabled) = 0;
  /// The remote-configuration client's shared instance; never null.
  virtual std::shared_ptr<RemoteConfigClient> remoteConfig() = 0;
};

}  // namespace lumora::platform::remoteconfig
