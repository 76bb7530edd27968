// The attribution client: install attribution and postback conversion values.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lumora/Export.h"
#include "lumora/platform/TrackingAuthorizationStatus.h"

namespace lumora::platform::attribution {

enum class Environment { sandbox, production };

/// The current attribution; only its device identifier is read.
struct Attribution {
  std::optional<std::string> adid;
};

/// Receives attribution changes. The client holds its delegate weakly.
class LUMORA_EXPORT Delegate {
 public:
  virtual ~Delegate();
  virtual void attributionChanged(const std::optional<Attribution>& attribution) = 0;
};

/// The client's start configuration.
struct Config {
  std::string appToken;
  Environment environment = Environment::sandbox;
  /// The client's log level: verbose 1, debug 2, info 3, warn 4, error 5.
  int logLevel = 3;
  /// Seconds the client holds back its first report.
  double delayStart = 0.0;
  std::weak_ptr<Delegate> delegate;
};

/// The process-wide attribution client, under the client contract of
/// `Platform.h` (threads, re-entry, completions once, exceptions); completions
/// and callbacks arrive on the client's own threads. A tracking request whose
/// completion is dropped, or whose call throws, is not waited for (see
/// `Lumora::promptTrackingAuthorization`).
class LUMORA_EXPORT AttributionClient {
 public:
  virtual ~AttributionClient();

  /// A configuration for the token, or none when the client refuses it.
  virtual std::optional<Config> makeConfig(const std::string& appToken,
                                           Environment environment) = 0;
  /// Starts the client (the application has launched), with or without a configuration.
  virtual void start(const std::optional<Config>& config) = 0;
  /// The current attribution, or none before the first one arrives.
  virtual std::optional<Attribution> attribution() = 0;
  /// Updates the postback conversion value; the completion gets an error text
  /// or none. The library makes these calls one at a time, in the order in
  /// which it stored the values, so the last value received is the current one.
  virtual void updatePostbackConversionValue(
      std::int64_t value, const std::string& coarseValue, bool lockWindow,
      std::function<void(const std::optional<std::string>& error)> completion) = 0;
  /// Asks the system for tracking authorization; the completion gets the status.
  virtual void requestTrackingAuthorization(
      std::function<void(TrackingAuthorizationStatus status)> completion) = 0;
};

}  // namespace lumora::platform::attribution
