// The attribution client: install attribution and postback conversion values.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lumora/Export.h"
#include "lumora/platform/Device.h"
#include "lumora/platform/Tracer.h"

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

/// The process-wide attribution client. Safe for concurrent use; completions
/// and callbacks arrive on the client's own threads.
///
/// The library holds none of its locks while it calls the client or while a
/// completion or the delegate runs. So from inside any of them the client may
/// call back into `Lumora` on the same thread (send an event, set a user
/// property, ...); such a call may reach this client again before the first
/// one has returned, so the client must not hold a lock of its own (unless
/// recursive) across the calls it makes into the library. It must not block
/// waiting for a result that itself needs this client to answer, such as the
/// future of `Lumora::promptTrackingAuthorization`, or for another thread
/// that waits so. A completion called more than once counts once; one dropped
/// unanswered is not waited for (see `Lumora::promptTrackingAuthorization`).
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

/// The local stand-in: records every call, answers on a thread of its own,
/// and delivers an attribution change when told to. It refuses an empty app
/// token, as a real client refuses an invalid one.
class LUMORA_EXPORT LocalAttributionClient final : public AttributionClient {
 public:
  /// `device` answers tracking-authorization requests.
  explicit LocalAttributionClient(std::shared_ptr<Device> device = nullptr);
  ~LocalAttributionClient() override;

  std::optional<Config> makeConfig(const std::string& appToken, Environment environment) override;
  void start(const std::optional<Config>& config) override;
  std::optional<Attribution> attribution() override;
  void updatePostbackConversionValue(
      std::int64_t value, const std::string& coarseValue, bool lockWindow,
      std::function<void(const std::optional<std::string>& error)> completion) override;
  void requestTrackingAuthorization(
      std::function<void(TrackingAuthorizationStatus status)> completion) override;

  /// Makes `attribution` current and calls the started configuration's
  /// delegate with it, on the calling thread.
  void deliverAttribution(const std::optional<Attribution>& attribution);
  /// The next postback update completes with this error.
  void failNextPostback(std::string error);
  /// Waits until every answer queued so far has been delivered.
  void drain();

  void setTracer(Tracer tracer);
  /// Whether calls are kept in `calls()` (on by default).
  void setRecording(bool recording);

  struct Postback {
    std::int64_t value;
    std::string coarseValue;
    bool lockWindow;
  };
  std::vector<std::string> calls() const;
  std::vector<Postback> postbacks() const;
  std::optional<Config> startedConfig() const;
  int starts() const;

  class Worker;

 private:
  void record(const std::string& line);

  std::shared_ptr<Device> device_;
  mutable std::mutex mutex_;
  Tracer tracer_;
  bool recording_ = true;
  std::vector<std::string> calls_;
  std::vector<Postback> postbacks_;
  std::optional<Config> started_;
  std::optional<Attribution> attribution_;
  int starts_ = 0;
  std::optional<std::string> nextPostbackError_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace lumora::platform::attribution
