// The Firebase clients: the app's configuration, the analytics-collection
// switch and the remote-configuration client.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumora/Export.h"
#include "lumora/platform/Bundle.h"
#include "lumora/platform/Tracer.h"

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

/// The remote-configuration client's shared instance. Safe for concurrent
/// use; completions arrive on the client's own threads.
///
/// The library holds none of its locks while it calls the client or while a
/// completion runs. So from inside a call or a completion the client may call
/// back into `Lumora` on the same thread; such a call may reach this client
/// again before the first one has returned, so the client must not hold a
/// lock of its own (unless recursive) across its completions or the calls it
/// makes into the library. It must not block waiting for a result that itself
/// needs this client to answer, such as the future of `Lumora::remoteValue`
/// or `Lumora::abTestValue`, or for another thread that waits so. A
/// completion called more than once counts once; one dropped unanswered ends
/// the read with none.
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

/// The local stand-in: plays the app, the switch and the client. Its remote
/// side holds the values of the bundle's "RemoteConfigValues.json" (an object
/// of keys to values; a text value is its bytes, any other its JSON text) and
/// those set with `setRemoteValue`; a fetch activates them. It answers on a
/// thread of its own and records every call.
class LUMORA_EXPORT LocalRemoteConfig final
    : public RemoteConfigService,
      public RemoteConfigClient,
      public std::enable_shared_from_this<LocalRemoteConfig> {
 public:
  /// The file of remote values in the bundle, without its "json" extension.
  static constexpr const char* valuesFileName = "RemoteConfigValues";

  /// Reads the remote values from `bundle`, when given and holding the file.
  explicit LocalRemoteConfig(std::shared_ptr<Bundle> bundle = nullptr);
  ~LocalRemoteConfig() override;

  void configure(const AppOptions& options) override;
  void setAnalyticsCollectionEnabled(bool enabled) override;
  std::shared_ptr<RemoteConfigClient> remoteConfig() override;

  void ensureInitialized(ErrorCompletion completion) override;
  void fetchAndActivate(FetchCompletion completion) override;
  std::vector<std::string> remoteKeys() override;
  Bytes configValue(const std::string& key) override;
  void setDefaults(const std::optional<Defaults>& defaults) override;

  /// Sets a value on the remote side (none removes it); the next successful
  /// fetch activates it.
  void setRemoteValue(const std::string& key, std::optional<Bytes> value);
  /// The next initialisation completes with this error.
  void failNextInitialization(std::string error);
  /// The next fetch ends with the error status and, when given, this error;
  /// nothing is activated.
  void failNextFetch(std::optional<std::string> error);
  /// Waits until every answer queued so far has been delivered.
  void drain();

  void setTracer(Tracer tracer);
  /// Whether calls are kept in `calls()` (on by default).
  void setRecording(bool recording);

  std::vector<std::string> calls() const;
  std::optional<AppOptions> configuredOptions() const;
  std::optional<bool> analyticsCollectionEnabled() const;
  /// The last defaults set (none when none or cleared).
  std::optional<Defaults> defaults() const;
  int setDefaultsCalls() const;
  int fetches() const;

  class Worker;

 private:
  void record(const std::string& line);

  mutable std::mutex mutex_;
  Tracer tracer_;
  bool recording_ = true;
  std::vector<std::string> calls_;
  std::optional<AppOptions> options_;
  std::optional<bool> analyticsCollection_;
  std::optional<Defaults> defaults_;
  int setDefaultsCalls_ = 0;
  int fetches_ = 0;
  std::map<std::string, Bytes, std::less<>> remote_;
  std::map<std::string, Bytes, std::less<>> active_;
  bool activatedOnce_ = false;
  std::optional<std::string> nextInitializationError_;
  std::optional<std::optional<std::string>> nextFetchFailure_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace lumora::platform::remoteconfig
