/*
 * Checks every factory of BasicEvent and DefaultEvents against the event name, property map and
 * token it should produce. Helper functions capture each factory's name() and properties() into a
 * Row, and expectRows then compares them with the expected text. The token is rebuilt from the
 * captured name and properties through Event(...).description(). For DefaultEvents, the row helper
 * also checks the token of event() directly.
 */
#include <gtest/gtest.h>

#include "analytics/DefaultEvents.h"
#include "lumora/BasicEvent.h"

namespace lumora {
namespace {

// "key=kind:text" for each property, in key order; "absent" for no map.
std::string dump(const std::optional<EventProperties>& properties) {
  // A missing map prints "absent" and an empty map prints "", so the two stay distinguishable.
  if (!properties) return "absent";
  std::string out;
  for (const auto& [key, value] : *properties) {
    // Showing the kind proves how a value is stored. For example, paymentFinish's 7 must print
    // "name=int:7", not text.
    const char* kind = value.as<std::string>()    ? "text"
                       : value.as<std::int64_t>() ? "int"
                                                  : "other";
    // The space goes only between entries, and entries come out in map order, e.g. "name=int:7
    // product_id=text:pro.weekly source=text:Paywall".
    out += (out.empty() ? "" : " ") + key + "=" + kind + ":" + value.description();
  }
  return out;
}

struct Row {
  std::string name;
  std::optional<EventProperties> properties;
  std::string expectedName;
  std::string expectedProperties;
  std::string expectedToken;
};

void expectRows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    EXPECT_EQ(row.name, row.expectedName);
    EXPECT_EQ(dump(row.properties), row.expectedProperties) << row.expectedName;
    // A fresh Event built from only the captured name and properties must give the expected token.
    EXPECT_EQ(Event(row.name, row.properties).description(), row.expectedToken);
  }
}

Row basic(const BasicEvent& event, std::string name, std::string properties, std::string token) {
  return {event.name(), event.properties(), std::move(name), std::move(properties),
          std::move(token)};
}

Row library(const DefaultEvents& event, std::string name, std::string properties,
            std::string token) {
  // This check runs while the row list is built, so it happens before expectRows sees the row.
  EXPECT_EQ(event.event().description(), token);
  return {event.name(), event.properties(), std::move(name), std::move(properties),
          std::move(token)};
}

TEST(BasicEventTest, EveryCase) {
  expectRows({
      basic(BasicEvent::pageView("Home Screen"), "page_view", "name=text:Home Screen",
            "page_view__home_screen"),
      basic(BasicEvent::pageViewPaywall("Onboarding"), "page_view_paywall",
            "source=text:Onboarding", "page_view_paywall"),
      basic(BasicEvent::pageViewPaywall("Settings"), "page_view_paywall", "source=text:Settings",
            "page_view_paywall"),
      basic(BasicEvent::acClick("Buy Now"), "ac_click", "name=text:Buy Now", "ac_click__buy_now"),
      basic(BasicEvent::acContentClick("Banner"), "ac_content_click",
            "name=text:Banner type=text:todo", "ac_content_click__todo__0"),
      basic(BasicEvent::acContentClick("Video Tile"), "ac_content_click",
            "name=text:Video Tile type=text:todo", "ac_content_click__todo__0"),
      basic(BasicEvent::notificationActivate(), "na_notification_activate",
            "name=text:notifications", "na_notification_activate__name_notifications"),
      basic(BasicEvent::notificationDeactivate(), "na_notification_deactivate",
            "name=text:notifications", "na_notification_deactivate__name_notifications"),
  });
}

// Payment tokens carry only the integer "name", and source and product_id never appear. Events
// without properties print "absent" and keep their plain name as token.
TEST(DefaultEventsTest, EveryCase) {
  expectRows({
      library(DefaultEvents::paymentCancel("Paywall"), "payment_cancel", "source=text:Paywall",
              "payment_cancel"),
      library(DefaultEvents::paymentFailure("Paywall", 30), "payment_failure",
              "name=int:30 source=text:Paywall", "payment_failure__30"),
      library(DefaultEvents::paymentFinish("Paywall", 7, "pro.weekly"), "payment_finish",
              "name=int:7 product_id=text:pro.weekly source=text:Paywall", "payment_finish__7"),
      library(DefaultEvents::paymentFinish("Settings", 7, "pro.yearly"), "payment_finish",
              "name=int:7 product_id=text:pro.yearly source=text:Settings", "payment_finish__7"),
      library(DefaultEvents::paymentRestore("Settings"), "payment_restore",
              "source=text:Settings", "payment_restore"),
      library(DefaultEvents::paymentRestoreFail("Settings"), "payment_restore_fail",
              "source=text:Settings", "payment_restore_fail"),
      library(DefaultEvents::paymentStart("Paywall", 365), "payment_start",
              "name=int:365 source=text:Paywall", "payment_start__365"),
      library(DefaultEvents::updateConversionValue(12), "update_conversion_value",
              "number=int:12", "update_conversion_value__number_12"),
      library(DefaultEvents::firstAppOpen(), "first_app_open", "absent", "first_app_open"),
      library(DefaultEvents::appOpen(), "app_open", "absent", "app_open"),
      library(DefaultEvents::naAttActivate(), "na_att_activate", "name=text:att_prompt",
              "na_att_activate__name_att_prompt"),
      library(DefaultEvents::naAttDeactivate(), "na_att_deactivate", "name=text:att_prompt",
              "na_att_deactivate__name_att_prompt"),
      library(DefaultEvents::adsInterstitialShow(), "ads_interstitial_show", "absent",
              "ads_interstitial_show"),
      library(DefaultEvents::adsRewardedShow(), "ads_rewarded_show", "absent",
              "ads_rewarded_show"),
  });
}

}  // namespace
}  // namespace lumora
