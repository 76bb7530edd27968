// The events the library sends on its own account: payments, conversion-value
// updates, app opens, the tracking-authorization answer and ad displays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lumora/Event.h"

namespace lumora {

/// One of the library's own events, built by its case's static function.
/// `duration` is the subscription duration and travels under "name", so that
/// it becomes part of the payment tokens; `number` is a conversion value.
class DefaultEvents {
 public:
  static DefaultEvents paymentCancel(std::string source);
  static DefaultEvents paymentFailure(std::string source, std::int64_t duration);
  static DefaultEvents paymentFinish(std::string source, std::int64_t duration,
                                     std::string product);
  static DefaultEvents paymentRestore(std::string source);
  static DefaultEvents paymentRestoreFail(std::string source);
  static DefaultEvents paymentStart(std::string source, std::int64_t duration);
  static DefaultEvents updateConversionValue(std::int64_t number);
  static DefaultEvents firstAppOpen();
  static DefaultEvents appOpen();
  static DefaultEvents naAttActivate();
  static DefaultEvents naAttDeactivate();
  static DefaultEvents adsInterstitialShow();
  static DefaultEvents adsRewardedShow();

  /// The event name, e.g. "payment_finish".
  std::string name() const;
  /// The properties; none (not an empty map) for the cases without any.
  std::optional<EventProperties> properties() const;
  /// The event with this name and these properties.
  Event event() const;

 private:
  enum class Case : std::uint8_t {
    paymentCancel,
    paymentFailure,
    paymentFinish,
    paymentRestore,
    paymentRestoreFail,
    paymentStart,
    updateConversionValue,
    firstAppOpen,
    appOpen,
    naAttActivate,
    naAttDeactivate,
    adsInterstitialShow,
    adsRewardedShow,
  };

  explicit DefaultEvents(Case kind, std::string source = {}, std::int64_t number = 0,
                         std::string product = {})
      : case_(kind), source_(std::move(source)), number_(number), product_(std::move(product)) {}

  Case case_;
  std::string source_;
  std::int64_t number_;  // The duration or the conversion value.
  std::string product_;
};

}  // namespace lumora
