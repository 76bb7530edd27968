// The sequence file for one app, country tier and time window.
#pragma once

#include <optional>
#include <string>

#include "analytics/conversion/CountryTier.h"
#include "analytics/conversion/HistoryWindow.h"

namespace lumora {

struct SequenceFile {
  /// The file for these three, or none (after the debug line "Timeframe out
  /// of bound") when there is no window.
  static std::optional<SequenceFile> make(std::string appCode, CountryTier country,
                                          std::optional<HistoryWindow> history);

  /// The resource name without its "json" extension: the app code as written,
  /// "-ios_cv_sequences_", the tier's text, "_" and the window's text.
  std::string fileName() const;

  std::string appCode;
  CountryTier country;
  HistoryWindow history;
};

}  // namespace lumora
