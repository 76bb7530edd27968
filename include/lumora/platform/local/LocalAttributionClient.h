// The local stand-in for the attribution client.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/Export.h"
#include "lumora/platform/AttributionClient.h"
#include "lumora/platform/Device.h"
#include "lumora/platform/local/Tracer.h"

namespace lumora::platform::attribution {

/// The local stand-in: records calls when asked to, answers on a thread of its own,
/// and delivers an attribution change when told to. It refuses an empty app
/// token, as a real client refuses an invalid one.
class LUMORA_EXPORT LocalAttributionClient final : public AttributionClient {
 public:
  /// `device` answers tracking-authorization requests.
  explicit LocalAttributionClient(std::shared_ptr<Device> device = nullptr);
  ~LocalAttributionClient() override;
  LocalAttributionClient(const LocalAttributionClient&) = delete;
  LocalAttributionClient& operator=(const LocalAttributionClient&) = delete;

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
  /// Whether calls are kept in `calls()` and `postbacks()` (off by default).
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform::attribution
