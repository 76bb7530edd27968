/*
 * Builds an analytics client from the service with IP, carrier, city and location tracking turned
 * off and the client's own console output silenced. The client reports each delivery through a
 * callback that writes a debug line instead. A plug-in attached to it stamps device identifiers on
 * every event. `sendEvent`, `setUserId` and `setUserProperty` go through that client, or through
 * the event tracker built over it, and each writes a debug line. When the service returns no
 * client, the user-id and property calls only log.
 */
#include "analytics/AmplitudeWrapper.h"

#include "analytics/EventToken.h"
#include "core/Log.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "AmplitudeWrapper";
namespace client = platform::analytics;

}  // namespace

// `verbose` and `info` both map to the client's `log` level, so the client cannot tell them apart.
client::LogLevel analyticsClientLogLevel(LogLevel level) {
  switch (level) {
    case LogLevel::verbose: return client::LogLevel::log;
    case LogLevel::debug: return client::LogLevel::debug;
    case LogLevel::info: return client::LogLevel::log;
    case LogLevel::warn: return client::LogLevel::warn;
    case LogLevel::error: return client::LogLevel::error;
  }
  // Reached only for a value outside the enum's named cases.
  return client::LogLevel::log;
}

std::optional<client::EventRecord> IDFACollectionPlugin::execute(client::EventRecord event) {
  // Only the identifier that the status chooses is read; the record holds it twice.
  if (device_->trackingAuthorizationStatus() == platform::TrackingAuthorizationStatus::authorized) {
    event.deviceId = device_->advertisingIdentifier();
  } else {
    event.deviceId = device_->vendorIdentifier();
  }
  // `idfa` copies `deviceId`, so when tracking is not authorized both fields hold the vendor
  // identifier.
  event.idfa = event.deviceId;
  return event;
}

AmplitudeWrapper::AmplitudeWrapper(const std::string& apiKey,
                                   const std::shared_ptr<client::AnalyticsService>& service,
                                   std::shared_ptr<platform::Device> device) {
  client::TrackingOptions options;
  options.ipAddress = false;
  options.carrier = false;
  options.city = false;
  options.latLng = false;

  client::Configuration configuration;
  configuration.apiKey = apiKey;
  configuration.logLevel = analyticsClientLogLevel(currentLogLevel());
  // The client's own logger is set to `off`; its reports come only through the callback below.
  configuration.loggerProvider =
      std::make_shared<client::ConsoleLogger>(client::ConsoleLogger{client::LogLevel::off});
  configuration.callback = [](const client::EventRecord& event, int code,
                              const std::string& message) {
    // Returns early so the line is never built while debug lines are off.
    if (!isLogged(LogLevel::debug)) return;
    // For example, code 200, message "OK" and event type "app_open" give "200: OK → app_open",
    // followed by the properties if the event has any.
    std::string line = std::to_string(code) + ": " + message + " \u2192 " + event.eventType;
    if (event.eventProperties) {
      line.append(" ").append(EventValue(*event.eventProperties).description());
    }
    LUMORA_LOG(LogLevel::debug, kFile, "init(withConfiguration:)", line);
  };
  configuration.trackingOptions = options;

  amplitude_ = service->makeClient(configuration);
  // The plug-in is added only when the service made a client; `events_` is still built over a
  // possibly null client.
  if (amplitude_) amplitude_->add(std::make_shared<IDFACollectionPlugin>(std::move(device)));
  events_ = platform::EventTracker(amplitude_);
}

void AmplitudeWrapper::sendEvent(const Event& event) const {
  const auto& properties = detail::EventAccess::properties(event);
  events_.track(detail::EventAccess::name(event), properties);
  // The debug line ends with an empty string when the event has no properties.
  LUMORA_LOG(LogLevel::debug, kFile, "sendEvent(_:)",
             "Sending Event: " + detail::EventAccess::name(event) + " " +
                 (properties ? formattedProperties(*properties) : std::string()));
}

void AmplitudeWrapper::setUserId(const std::string& userId) const {
  if (amplitude_) amplitude_->setUserId(userId);
  LUMORA_LOG(LogLevel::debug, kFile, "setUserId(_:)", "Setting userId: " + userId);
}

void AmplitudeWrapper::setUserProperty(const std::string& key, const std::string& value) const {
  // Sends one identify operation that sets a single key to a single value.
  if (amplitude_) amplitude_->identify({{{key, value}}});
  LUMORA_LOG(LogLevel::debug, kFile, "setUserProperty(key:value:)",
             "Setting user property: " + key + " \u2192 " + value);
}

}  // namespace lumora
