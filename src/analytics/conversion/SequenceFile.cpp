/*
 * Builds the sequence file for an app, tier and window, giving none when there is no window, and
 * forms its resource name from those three texts.
 */
#include "analytics/conversion/SequenceFile.h"

#include "core/Log.h"

namespace lumora {

std::optional<SequenceFile> SequenceFile::make(std::string appCode, CountryTier country,
                                               std::optional<HistoryWindow> history) {
  if (!history) {
    LUMORA_LOG(LogLevel::debug, "EventsSequence", "init(appCode:country:history:)",
               "Timeframe out of bound");
    return std::nullopt;
  }
  return SequenceFile{std::move(appCode), country, *history};
}

// The app code goes in exactly as stored, with nothing put between it and "-ios".
std::string SequenceFile::fileName() const {
  return appCode + "-ios_cv_sequences_" + std::string(rawValue(country)) + "_" +
         std::string(rawValue(history));
}

}  // namespace lumora
