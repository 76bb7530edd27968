// Predefined host events: common screen, click and notification events that a
// host sends by case instead of writing names and property keys itself.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <string>

#include "lumora/Event.h"
#include "lumora/Export.h"

namespace lumora {

/// One predefined host event. Each case is built by its static function and
/// carries its payload text unchanged:
///
///     Lumora::sendEvent(BasicEvent::pageView("Home Screen"));
class LUMORA_EXPORT BasicEvent {
 public:
  /// "page_view" with "name": screen.
  static BasicEvent pageView(std::string screen);
  /// "page_view_paywall" with "source": source.
  static BasicEvent pageViewPaywall(std::string source);
  /// "ac_click" with "name": name.
  static BasicEvent acClick(std::string name);
  /// "ac_content_click" with "name": name and "type": "todo".
  static BasicEvent acContentClick(std::string name);
  /// "na_notification_activate" with "name": "notifications".
  static BasicEvent notificationActivate();
  /// "na_notification_deactivate" with "name": "notifications".
  static BasicEvent notificationDeactivate();

  /// The event name.
  std::string name() const;
  /// The event's properties (always present).
  EventProperties properties() const;

 private:
  enum class Case : std::uint8_t {
    pageView,
    pageViewPaywall,
    acClick,
    acContentClick,
    notificationActivate,
    notificationDeactivate,
  };

  BasicEvent(Case kind, std::string payload) : case_(kind), payload_(std::move(payload)) {}

  Case case_;
  std::string payload_;
};

}  // namespace lumora
