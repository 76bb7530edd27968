// The library's one door to the analytics client.
#pragma once

#include <memory>
#include <string>

#include "lumora/Event.h"
#include "lumora/LogLevel.h"
#include "lumora/platform/AnalyticsClient.h"
#include "lumora/platform/Device.h"
#include "platform/ContainedClients.h"

namespace lumora {

/// Stamps every event with the device's advertising identifier when tracking
/// is authorized, and with its vendor identifier otherwise.
class IDFACollectionPlugin final : public platform::analytics::Plugin {
 public:
  explicit IDFACollectionPlugin(std::shared_ptr<platform::Device> device)
      : device_(std::move(device)) {}
  Type type() const override { return Type::enrichment; }
  std::optional<platform::analytics::EventRecord> execute(
      platform::analytics::EventRecord event) override;

 private:
  const std::shared_ptr<platform::Device> device_;
};

/// Tracks events, sets the user id and user properties. Copies share the client.
class AmplitudeWrapper {
 public:
  /// Builds a client of the service for the API key and configures it; its
  /// plug-in reads the given device.
  AmplitudeWrapper(const std::string& apiKey,
                   const std::shared_ptr<platform::analytics::AnalyticsService>& service,
                   std::shared_ptr<platform::Device> device);

  void sendEvent(const Event& event) const;
  void setUserId(const std::string& userId) const;
  void setUserProperty(const std::string& key, const std::string& value) const;

  const std::shared_ptr<platform::analytics::AnalyticsClient>& client() const { return amplitude_; }

 private:
  std::shared_ptr<platform::analytics::AnalyticsClient> amplitude_;
  platform::EventTracker events_;  // tracks on amplitude_
};

/// The client's log level for the library's level.
platform::analytics::LogLevel analyticsClientLogLevel(LogLevel level);

}  // namespace lumora
