/*
 * Turns each host-facing basic event into a fixed event name and a properties map. The factories
 * store the case and, where the case has one, a single text payload. `name` and `properties` then
 * switch on that case, so the payload's meaning (screen, source or name) depends only on the case.
 */
#include "lumora/BasicEvent.h"

namespace lumora {

BasicEvent BasicEvent::pageView(std::string screen) { return {Case::pageView, std::move(screen)}; }

BasicEvent BasicEvent::pageViewPaywall(std::string source) {
  return {Case::pageViewPaywall, std::move(source)};
}

BasicEvent BasicEvent::acClick(std::string name) { return {Case::acClick, std::move(name)}; }

BasicEvent BasicEvent::acContentClick(std::string name) {
  return {Case::acContentClick, std::move(name)};
}

// The notification cases carry no payload; their properties use a fixed value instead.
BasicEvent BasicEvent::notificationActivate() { return {Case::notificationActivate, {}}; }

BasicEvent BasicEvent::notificationDeactivate() { return {Case::notificationDeactivate, {}}; }

std::string BasicEvent::name() const {
  switch (case_) {
    case Case::pageView:
      return "page_view";
    case Case::pageViewPaywall:
      return "page_view_paywall";
    case Case::acClick:
      return "ac_click";
    case Case::acContentClick:
      return "ac_content_click";
    case Case::notificationActivate:
      return "na_notification_activate";
    case Case::notificationDeactivate:
      return "na_notification_deactivate";
  }
  // Reached only for a value outside the enum's named cases, giving an empty name.
  return {};
}

EventProperties BasicEvent::properties() const {
  switch (case_) {
    case Case::pageView:
    case Case::acClick:
      // `pageView` and `acClick` both put the payload under "name", while `pageViewPaywall` puts
      // it under "source".
      return {{"name", payload_}};
    case Case::pageViewPaywall:
      return {{"source", payload_}};
    case Case::acContentClick:
      return {{"name", payload_}, {"type", "todo"}};
    case Case::notificationActivate:
    case Case::notificationDeactivate:
      return {{"name", "notifications"}};
  }
  return {};
}

}  // namespace lumora
