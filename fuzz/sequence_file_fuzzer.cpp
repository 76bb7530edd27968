// The sequence-file reader on arbitrary bytes: loading must succeed or fail
// with `fileEmpty`, never crash; and the lookup, which probes without building
// the shortened keys, must agree with a plain implementation that builds them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/conversion/EventsSequence.h"
#include "analytics/conversion/SequenceTable.h"
#include "core/Log.h"
#include "lumora/platform/Platform.h"

namespace {

// A bundle holding the one sequence file under test.
class OneFileBundle final : public lumora::platform::Bundle {
 public:
  std::string contents;
  std::optional<std::filesystem::path> url(std::string_view name,
                                           std::string_view extension) const override {
    return std::filesystem::path("/fuzz") / (std::string(name) + "." + std::string(extension));
  }
  std::optional<std::string> contentsOf(const std::filesystem::path&) const override {
    return contents;
  }
};

// The lookup as plainly described: split at every "|", drop empty pieces and
// the first, join the rest, and try again until nothing is left.
std::optional<std::int64_t> plainLookup(const lumora::SequenceTable& table, std::string key) {
  for (;;) {
    if (auto value = table.find(key)) return value;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = key.find('|', start);
      const std::string piece = key.substr(start, end == std::string::npos ? end : end - start);
      if (!piece.empty()) pieces.push_back(piece);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (pieces.size() <= 1) return std::nullopt;
    key.clear();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      if (i > 1) key += '|';
      key += pieces[i];
    }
  }
}

// Candidate keys: the quoted texts of the input, as written.
std::vector<std::string> quotedTexts(std::string_view input) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (texts.size() < 16) {
    const std::size_t open = input.find('"', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = input.find('"', open + 1);
    if (close == std::string_view::npos) break;
    texts.emplace_back(input.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto bundle = [] {
    lumora::setCurrentLogLevel(lumora::LogLevel::error);
    auto b = std::make_shared<OneFileBundle>();
    return b;
  }();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  bundle->contents.assign(input);

  auto sequence = lumora::EventsSequence::makeDefault(bundle, "Fuzz", "us", -1);
  const auto failure = sequence->load();
  const auto table = lumora::SequenceTable::decode(input);
  if (failure.has_value() == table.has_value()) __builtin_trap();
  if (failure && *failure != lumora::FileReaderError::fileEmpty) __builtin_trap();
  if (failure && failure->file.reason.empty()) __builtin_trap();  // a refusal says why
  if (!table) return 0;

  for (std::string key : quotedTexts(input)) {
    for (int variant = 0; variant < 3; ++variant) {
      if (variant == 1) key = "x||" + key + "|";
      if (variant == 2) key = "|" + key + "||y";
      const auto fast = sequence->conversionValueFromEventsSequence(key);
      if (fast != plainLookup(*table, key)) __builtin_trap();
      if (table->findJoinedPieces(key) != table->find(key) && key.find('|') == std::string::npos) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
