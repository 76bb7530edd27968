// The local stand-in for the remote-configuration service and client.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/Export.h"
#include "lumora/platform/Bundle.h"
#include "lumora/platform/RemoteConfig.h"
#include "lumora/platform/local/Tracer.h"

namespace lumora::platform::remoteconfig {

/// The local stand-in: plays the app, the switch and the client. Its remote
/// side holds the values of the bundle's "RemoteConfigValues.json" (an object
/// of keys to values; a text value is its bytes, any other its JSON text) and
/// those set with `setRemoteValue`; a fetch activates them. It answers on a
/// thread of its own and records calls when asked to.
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
  LocalRemoteConfig(const LocalRemoteConfig&) = delete;
  LocalRemoteConfig& operator=(const LocalRemoteConfig&) = delete;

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
  /// Whether calls are kept in `calls()` (off by default).
  void setRecording(bool recording);

  std::vector<std::string> calls() const;
  std::optional<AppOptions> configuredOptions() const;
  std::optional<bool> analyticsCollectionEnabled() const;
  /// The last defaults set (none when none or cleared).
  std::optional<Defaults> defaults() const;
  int setDefaultsCalls() const;
  int fetches() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform::remoteconfig
