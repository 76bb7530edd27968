/*
 * Builds the sequence lookup chosen at start-up. makeDefault names the file from the locale's
 * country tier and the history window, resolves its bundle address once, and returns load and
 * lookup closures that share one Cell. A load reads and decodes the file, then publishes a new
 * immutable table into the cell; a failure leaves the table as it was. Lookups read whichever
 * table was published last.
 */
#include "analytics/conversion/EventsSequence.h"

#include <filesystem>
#include <memory>

#include "analytics/conversion/CountryTier.h"
#include "analytics/conversion/RuleFile.h"
#include "analytics/conversion/SequenceFile.h"
#include "analytics/conversion/SharedSnapshot.h"
#include "core/Log.h"

namespace lumora {

// The shared cell: the current map, replaced whole by a successful load.
struct EventsSequence::Cell {
  // Starts as an empty table, so lookups before a successful load find nothing.
  SharedSnapshot<SequenceTable> table{std::make_shared<const SequenceTable>()};
};

std::optional<std::int64_t> EventsSequence::conversionValue(
    std::string_view canonicalKey, std::span<const SequenceTable::Piece> pieces) const {
  return cell_->table.get().findLongestRun(canonicalKey, pieces);
}

std::optional<EventsSequence> EventsSequence::makeDefault(std::shared_ptr<platform::Bundle> bundle,
                                                          const std::string& appCode,
                                                          const std::optional<std::string>& locale,
                                                          std::int64_t history) {
  const CountryTier tier = countryTierOf(locale.value_or(std::string()));
  const auto file = SequenceFile::make(appCode, tier, historyWindow(history));
  if (!file) return std::nullopt;
  const std::string name = file->fileName();
  LUMORA_LOG(LogLevel::info, "EventsSequence", "default(appCode:locale:history:)",
             "Loading file: " + name);
  std::optional<std::filesystem::path> url = bundle->url(name, "json");

  auto cell = std::make_shared<Cell>();
  auto load = [cell, bundle = std::move(bundle), url = std::move(url),
               fileName = name + ".json"]() -> std::optional<LoadFailure> {
    // The address was resolved once, so a missing file fails every load in the same way.
    if (!url) {
      return LoadFailure{FileReaderError::fileNotFound, {fileName, std::string(kNotInBundle)}};
    }
    std::string whyNot;
    auto bytes = readRuleFile(*bundle, *url, &whyNot);
    auto table = bytes ? SequenceTable::decodeReleasing(std::move(*bytes), &whyNot) : std::nullopt;
    // A read failure and a decode failure are both reported as fileEmpty, with the reason from
    // whichever step failed.
    if (!table) return LoadFailure{FileReaderError::fileEmpty, {url->filename().string(), whyNot}};
    // The new table replaces the old one whole, so a lookup that already holds the old table keeps
    // using it.
    cell->table.store(std::make_shared<const SequenceTable>(std::move(*table)));
    return std::nullopt;
  };
  // Drops the oldest piece at each miss: the rest of the key after its
  // first non-empty piece, looked up as its non-empty pieces joined.
  auto lookup = [cell](std::string_view key) -> std::optional<std::int64_t> {
    return cell->table.get().findLongestRun(key);
  };
  return EventsSequence(cell, std::move(load), std::move(lookup));
}

}  // namespace lumora
