/*
 * Formats decimal amounts as currency text for one locale and currency code. The factory checks
 * the code, builds an ICU formatter once and keeps it behind Impl. format then renders each amount
 * to text, lets that formatter produce UTF-8, and gives none on any ICU failure.
 */
#include "lumora/purchases/NumberFormatter.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <utility>

namespace lumora {

// Keeps the identifiers as given, next to the formatter built from them, so the accessors return
// the same strings the factory was called with.
struct NumberFormatter::Impl {
  std::string localeIdentifier;
  std::string currencyCode;
  icu::number::LocalizedNumberFormatter formatter;
};

namespace {

// Only the shape is checked here: three ASCII letters of either case, so "usd" and "USD" both pass
// while "US" or "U5D" fail. Whether ICU knows the code is decided by the CurrencyUnit constructor
// below.
bool isCurrencyCode(std::string_view code) noexcept {
  if (code.size() != 3) return false;
  for (const char c : code) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const NumberFormatter> NumberFormatter::currency(std::string_view localeIdentifier,
                                                                 std::string_view currencyCode) {
  if (!isCurrencyCode(currencyCode)) return nullptr;
  const std::string code(currencyCode);
  UErrorCode status = U_ZERO_ERROR;
  const icu::CurrencyUnit unit(icu::StringPiece(code.c_str()), status);
  if (U_FAILURE(status)) return nullptr;
  const std::string locale(localeIdentifier);
  auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale(locale.c_str())).unit(unit);
  auto impl = std::make_unique<Impl>(Impl{locale, code, std::move(formatter)});
  return std::shared_ptr<const NumberFormatter>(new NumberFormatter(std::move(impl)));
}

NumberFormatter::NumberFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NumberFormatter::~NumberFormatter() = default;

const std::string& NumberFormatter::localeIdentifier() const noexcept {
  return impl_->localeIdentifier;
}

const std::string& NumberFormatter::currencyCode() const noexcept { return impl_->currencyCode; }

std::optional<std::string> NumberFormatter::format(const Decimal& amount) const {
  const std::string text = amount.toString();
  // ICU takes the text's length as int32_t, so longer text cannot be passed and gives none rather
  // than a truncated amount.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const auto formatted =
      impl_->formatter.formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                                     status);
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString unicode = formatted.toString(status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace lumora
