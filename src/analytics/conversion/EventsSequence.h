// The sequence file chosen at start-up: loading it and looking sequence keys
// up in it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analytics/conversion/RuleFile.h"
#include "analytics/conversion/SequenceTable.h"
#include "core/Errors.h"
#include "lumora/platform/Bundle.h"

namespace lumora {

/// Two stored operations over one shared sequence map. Copies share the map;
/// each load publishes a new, immutable map, so lookups may run on any thread.
class EventsSequence {
 public:
  /// Why a load failed: `fileNotFound` (no such file) or `fileEmpty`
  /// (unreadable, too large or not in the format), with the file and why.
  struct LoadFailure {
    FileReaderError error;
    RuleFileFailure file;

    friend bool operator==(const LoadFailure& failure, FileReaderError expected) {
      return failure.error == expected;
    }
  };
  /// Reads the file into the map; none on success, otherwise why not, which
  /// leaves the map as it was.
  using Load = std::function<std::optional<LoadFailure>()>;
  using ConversionValueFromEventsSequence =
      std::function<std::optional<std::int64_t>(std::string_view key)>;

  /// The sequence for the region's tier and the install history, with an
  /// empty map; none (after "Timeframe out of bound") outside the windows.
  /// The file's address is resolved here, once, in `bundle`, which every load
  /// reads.
  static std::optional<EventsSequence> makeDefault(std::shared_ptr<platform::Bundle> bundle,
                                                   const std::string& appCode,
                                                   const std::optional<std::string>& locale,
                                                   std::int64_t history);

  Load load;
  /// The value of the longest listed run of the key's most recent tokens:
  /// the key as given, then its non-empty "|"-pieces without the first, and
  /// so on; one table probe per non-empty piece and no allocation.
  ConversionValueFromEventsSequence conversionValueFromEventsSequence;

  /// The same lookup for a key already in NFC, given its pieces (see
  /// `SequenceTable::findLongestRun`).
  std::optional<std::int64_t> conversionValue(std::string_view canonicalKey,
                                              std::span<const SequenceTable::Piece> pieces) const;

  struct Cell;

 private:
  EventsSequence(std::shared_ptr<const Cell> cell, Load l, ConversionValueFromEventsSequence c)
      : load(std::move(l)), conversionValueFromEventsSequence(std::move(c)), cell_(std::move(cell)) {}

  std::shared_ptr<const Cell> cell_;
};

}  // namespace lumora
