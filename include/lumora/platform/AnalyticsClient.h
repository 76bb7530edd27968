// The analytics client: events, user ids and user properties.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lumora/Event.h"
#include "lumora/Export.h"

namespace lumora::platform::analytics {

/// The client's log levels.
enum class LogLevel { off, error, warn, log, debug };

/// What the client collects about the device besides the events.
struct TrackingOptions {
  bool ipAddress = true;
  bool carrier = true;
  bool city = true;
  bool latLng = true;
  bool language = true;
  bool platform = true;
  bool osVersion = true;
  bool deviceModel = true;
};

/// The client's console logger, printing at or above its level.
struct ConsoleLogger {
  LogLevel logLevel = LogLevel::off;
};

/// One event as the client sends it.
struct EventRecord {
  std::string eventType;
  std::optional<EventProperties> eventProperties;
  std::optional<std::string> idfa;
  std::optional<std::string> deviceId;
};

/// Called by the client for each event it has handled: the event, a status
/// code and a message.
using EventCallback = std::function<void(const EventRecord&, int code, const std::string& message)>;

class AnalyticsClient;

/// A plug-in that sees every event before it is sent.
class LUMORA_EXPORT Plugin {
 public:
  enum class Type { before, enrichment, destination };
  virtual ~Plugin();
  virtual Type type() const = 0;
  /// The event to send on; none drops it.
  virtual std::optional<EventRecord> execute(EventRecord event) = 0;
  /// Called when the plug-in is added; the default keeps the client weakly.
  virtual void setup(const std::shared_ptr<AnalyticsClient>& client);
  std::shared_ptr<AnalyticsClient> client() const { return client_.lock(); }

 private:
  std::weak_ptr<AnalyticsClient> client_;
};

/// The client's configuration. Fields without a comment hold the client's
/// usual constants.
struct Configuration {
  std::string apiKey;
  LogLevel logLevel = LogLevel::warn;
  std::shared_ptr<ConsoleLogger> loggerProvider;
  EventCallback callback;
  TrackingOptions trackingOptions;
  int flushQueueSize = 30;
  int flushIntervalMillis = 30'000;
  std::string instanceName = "$default_instance";
  int flushMaxRetries = 5;
  long minTimeBetweenSessionsMillis = 300'000;
  long identifyBatchIntervalMillis = 30'000;
  bool optOut = false;
  std::optional<int> minIdLength;
  std::optional<std::string> partnerId;
  bool useBatch = false;
  std::string serverZone = "US";
  std::optional<std::string> serverUrl;
  bool enableCoppaControl = false;
  bool flushEventsOnClose = true;
  bool trackingSessionEvents = true;
};

/// One identify operation: user properties to set.
struct Identify {
  std::map<std::string, std::string> set;
};

/// One analytics client instance, under the client contract of `Platform.h`
/// (threads, re-entry, exceptions). It may call the configuration's callback
/// and the plug-ins from inside a call, and must not call back into `Lumora`
/// unconditionally from `track` (each event it sends would send another).
class LUMORA_EXPORT AnalyticsClient {
 public:
  virtual ~AnalyticsClient();
  virtual void track(EventRecord event) = 0;
  virtual void identify(const Identify& identify) = 0;
  virtual void setUserId(const std::string& userId) = 0;
  virtual void add(std::shared_ptr<Plugin> plugin) = 0;
};

/// Creates analytics clients; the platform piece.
class LUMORA_EXPORT AnalyticsService {
 public:
  virtual ~AnalyticsService();
  /// A client for the configuration, under the instance name.
  virtual std::shared_ptr<AnalyticsClient> makeClient(const Configuration& configuration) = 0;
};

}  // namespace lumora::platform::analytics
