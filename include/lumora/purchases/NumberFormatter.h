// The formatter that turns a price into display text.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/Export.h"
#include "lumora/purchases/Decimal.h"

namespace lumora {

/// Formats amounts of one currency for one locale, through ICU. A product's
/// formatter is one shared object (`std::shared_ptr`): every copy of the
/// product refers to the same formatter, which cannot be copied. It does not
/// change after it is built and can be used from any thread.
class LUMORA_EXPORT NumberFormatter {
 public:
  /// A currency formatter for an ICU locale identifier ("en_US", "de_DE") and
  /// an ISO 4217 currency code ("USD"). None when the code is not three
  /// ASCII letters or ICU cannot build the formatter; an unknown locale
  /// formats with ICU's root locale.
  static std::shared_ptr<const NumberFormatter> currency(std::string_view localeIdentifier,
                                                         std::string_view currencyCode);

  ~NumberFormatter();
  NumberFormatter(const NumberFormatter&) = delete;
  NumberFormatter& operator=(const NumberFormatter&) = delete;

  const std::string& localeIdentifier() const noexcept;
  const std::string& currencyCode() const noexcept;

  /// The amount as display text in UTF-8, e.g. "$0.99" or "1.234,50 €",
  /// rounded to the currency's usual fraction digits. The exact decimal goes
  /// to ICU as text, so no digit is lost on the way. None if ICU fails.
  std::optional<std::string> format(const Decimal& amount) const;

 private:
  struct Impl;
  explicit NumberFormatter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora
