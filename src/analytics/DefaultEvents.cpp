/*
 * Builds the events the library sends on its own behalf. Each factory fixes a case plus whichever
 * of source, number and product that case uses, leaving the others empty or zero. `name` and
 * `properties` switch on the case, and `event` combines the two. For example,
 * `paymentFinish("paywall", 12, "pro")` gives "payment_finish" with source "paywall", name 12 and
 * product_id "pro".
 */
#include "analytics/DefaultEvents.h"

namespace lumora {

DefaultEvents DefaultEvents::paymentCancel(std::string source) {
  // Cancel, restore and restore-fail leave `number_` at 0; their properties never read it.
  return DefaultEvents(Case::paymentCancel, std::move(source));
}

DefaultEvents DefaultEvents::paymentFailure(std::string source, std::int64_t duration) {
  return DefaultEvents(Case::paymentFailure, std::move(source), duration);
}

DefaultEvents DefaultEvents::paymentFinish(std::string source, std::int64_t duration,
                                           std::string product) {
  return DefaultEvents(Case::paymentFinish, std::move(source), duration, std::move(product));
}

DefaultEvents DefaultEvents::paymentRestore(std::string source) {
  return DefaultEvents(Case::paymentRestore, std::move(source));
}

DefaultEvents DefaultEvents::paymentRestoreFail(std::string source) {
  return DefaultEvents(Case::paymentRestoreFail, std::move(source));
}

DefaultEvents DefaultEvents::paymentStart(std::string source, std::int64_t duration) {
  return DefaultEvents(Case::paymentStart, std::move(source), duration);
}

DefaultEvents DefaultEvents::updateConversionValue(std::int64_t number) {
  // The conversion value shares `number_` with the payment duration; `source_` stays empty and is
  // never read for this case.
  return DefaultEvents(Case::updateConversionValue, {}, number);
}

// These cases carry no data, so every field keeps its default.
DefaultEvents DefaultEvents::firstAppOpen() { return DefaultEvents(Case::firstAppOpen); }
DefaultEvents DefaultEvents::appOpen() { return DefaultEvents(Case::appOpen); }
DefaultEvents DefaultEvents::naAttActivate() { return DefaultEvents(Case::naAttActivate); }
DefaultEvents DefaultEvents::naAttDeactivate() { return DefaultEvents(Case::naAttDeactivate); }
DefaultEvents DefaultEvents::adsInterstitialShow() {
  return DefaultEvents(Case::adsInterstitialShow);
}
DefaultEvents DefaultEvents::adsRewardedShow() { return DefaultEvents(Case::adsRewardedShow); }

std::string DefaultEvents::name() const {
  switch (case_) {
    case Case::paymentCancel:
      return "payment_cancel";
    case Case::paymentFailure:
      return "payment_failure";
    case Case::paymentFinish:
      return "payment_finish";
    case Case::paymentRestore:
      return "payment_restore";
    case Case::paymentRestoreFail:
      return "payment_restore_fail";
    case Case::paymentStart:
      return "payment_start";
    case Case::updateConversionValue:
      return "update_conversion_value";
    case Case::firstAppOpen:
      return "first_app_open";
    case Case::appOpen:
      return "app_open";
    case Case::naAttActivate:
      return "na_att_activate";
    case Case::naAttDeactivate:
      return "na_att_deactivate";
    case Case::adsInterstitialShow:
      return "ads_interstitial_show";
    case Case::adsRewardedShow:
      return "ads_rewarded_show";
  }
  return {};
}

// Cases are grouped by the fields they read. Fields a case does not use keep their defaults and
// never appear in its properties.
std::optional<EventProperties> DefaultEvents::properties() const {
  switch (case_) {
    case Case::paymentCancel:
    case Case::paymentRestore:
    case Case::paymentRestoreFail:
      return EventProperties{{"source", source_}};
    case Case::paymentFailure:
    case Case::paymentStart:
      return EventProperties{{"source", source_}, {"name", number_}};
    case Case::paymentFinish:
      return EventProperties{{"source", source_}, {"name", number_}, {"product_id", product_}};
    case Case::updateConversionValue:
      return EventProperties{{"number", number_}};
    case Case::naAttActivate:
    case Case::naAttDeactivate:
      // The tracking-authorization cases read no stored field; both send the same fixed value, and
      // only the event name tells them apart.
      return EventProperties{{"name", "att_prompt"}};
    case Case::firstAppOpen:
    case Case::appOpen:
    case Case::adsInterstitialShow:
    case Case::adsRewardedShow:
      return std::nullopt;
  }
  // Reached only for a value outside the enum's named cases.
  return std::nullopt;
}

// `name` and `properties` are recomputed on every call; nothing is cached.
Event DefaultEvents::event() const { return Event(name(), properties()); }

}  // namespace lumora
