#include "analytics/conversion/EventsSequence.h"

#include <filesystem>
#include <memory>

#include "analytics/conversion/CountryTier.h"
#include "analytics/conversion/RuleFile.h"
#include "analytics/conversion/SequenceFile.h"
#include "analytics/conversion/SharedSnapshot.h"
#include "analytics/conversion/SequenceTable.h"
#include "core/Log.h"
#include "lumora/platform/Platform.h"

namespace lumora {
namespace {

// The shared cell: the current map, replaced whole by a successful load.
struct TableCell {
  SharedSnapshot<SequenceTable> table{std::make_shared<const SequenceTable>()};
};

// The start of the first non-empty piece of `key` at or after `from`.
std::size_t nextPiece(std::string_view key, std::size_t from) noexcept {
  while (from < key.size() && key[from] == '|') ++from;
  return from;
}

}  // namespace

std::optional<EventsSequence> EventsSequence::makeDefault(const std::string& appCode,
                                                          const std::optional<std::string>& locale,
                                                          std::int64_t history) {
  return makeDefault(platform::Platform::mainBundle(), appCode, locale, history);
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

  auto cell = std::make_shared<TableCell>();
  auto load = [cell, bundle = std::move(bundle),
               url = std::move(url)]() -> std::optional<FileReaderError> {
    if (!url) return FileReaderError::fileNotFound;
    const auto bytes = readRuleFile(*bundle, *url);
    if (!bytes) return FileReaderError::fileEmpty;
    auto table = SequenceTable::decode(*bytes);
    if (!table) return FileReaderError::fileEmpty;
    cell->table.store(std::make_shared<const SequenceTable>(std::move(*table)));
    return std::nullopt;
  };
  auto lookup = [cell](std::string_view key) -> std::optional<std::int64_t> {
    const auto table = cell->table.load();
    if (auto value = table->find(key)) return value;
    // Drop the oldest piece at each miss: the rest of the key after its
    // first non-empty piece, looked up as its non-empty pieces joined.
    std::size_t at = nextPiece(key, 0);
    for (;;) {
      const std::size_t end = key.find('|', at);
      if (end == std::string_view::npos) return std::nullopt;
      at = nextPiece(key, end);
      if (at == key.size()) return std::nullopt;
      if (auto value = table->findJoinedPieces(key.substr(at))) return value;
    }
  };
  return EventsSequence(std::move(load), std::move(lookup));
}

}  // namespace lumora
