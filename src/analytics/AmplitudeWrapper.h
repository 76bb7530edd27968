// The library's one door to the analytics client.
#pragma once

#include <memory>
#include <string>

#include "lumora/Event.h"
#include "lumora/LogLevel.h"
#include "lumora/platform/AnalyticsClient.h"

namespace lumora {

/// Stamps every event with the advertising identifier when tracking is
/// authorized, and with the vendor identifier otherwise.
class IDFACollectionPlugin final : public platform::analytics::Plugin {
 public:
  IDFACollectionPlugin() = default;
  Type type() const override { return Type::enrichment; }
  std::optional<platform::analytics::EventRecord> execute(
      platform::analytics::EventRecord event) override;
};

/// Tracks events, sets the user id and user properties. Copies share the client.
class AmplitudeWrapper {
 public:
  /// Builds and configures a client for the API key.
  explicit AmplitudeWrapper(const std::string& apiKey);

  void sendEvent(const Event& event) const;
  void setUserId(const std::string& userId) const;
  void setUserProperty(const std::string& key, const std::string& value) const;

  const std::shared_ptr<platform::analytics::AnalyticsClient>& client() const { return amplitude_; }

 private:
  std::shared_ptr<platform::analytics::AnalyticsClient> amplitude_;
};

/// The client's log level for the library's level.
platform::analytics::LogLevel analyticsClientLogLevel(LogLevel level);

}  // namespace lumora
