// The bundle that the dispatch and start-up measurements share: keys for app
// code "bench", a 1,000-token events list, a second list of the tokens of a
// few events with two properties, and two copies (the first session's and
// day 0's) of a sequence file of 100,000 keys for the US tier.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "lumora/Event.h"
#include "lumora/platform/Platform.h"
#include "lumora/platform/linux/DirectoryBundle.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"
#include "lumora/platform/local/FixedLocale.h"
#include "lumora/platform/local/LocalAnalyticsService.h"
#include "lumora/platform/local/LocalAttributionClient.h"

namespace lumora::bench {

inline constexpr int kListedTokens = 1000;
inline constexpr int kSequenceKeys = 100'000;

/// The i-th listed token, "event_<i>"; the events named so have no properties.
inline std::string listedToken(int i) { return std::string("event_").append(std::to_string(i)); }

/// The number of events with properties that the second events list holds.
inline constexpr int kListedEventsWithProperties = 7;

/// The i-th listed event with two properties: "event_<i>" with a level and a
/// world; its token is listed by the second events list (the sequence file
/// holds none of them).
inline Event listedEventWithProperties(int i) {
  return Event(listedToken(i), {{"level", i}, {"world", "Forest Zone"}});
}
inline std::string listedTokenWithProperties(int i) {
  return listedToken(i).append("__level_").append(std::to_string(i)).append(
      "__world_forest_zone");
}

/// The name of the sequence file that the first launch reads.
inline constexpr const char* kFirstSessionSequenceFile = "bench-ios_cv_sequences_us_sess_1.json";

/// Writes an events list of the tokens `token(0)` to `token(count - 1)`.
inline void writeEventsList(const std::filesystem::path& file, int count,
                            std::string (*token)(int)) {
  std::ofstream list(file);
  list << "{";
  for (int i = 0; i < count; ++i) list << (i ? "," : "") << '"' << token(i) << "\": true";
  list << "}";
}

/// Writes the bundle into `dir`. The sequence keys are the listed tokens
/// alone, then pairs of them, with values 1 to 62.
inline void writeBundle(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "LumoraKeys.json")
      << R"({"app_code": "bench", "adjust": "token", "amplitude": "key"})";
  writeEventsList(dir / "bench-ios_events_included.json", kListedTokens, listedToken);
  writeEventsList(dir / "bench-ios_events_with_event_properties_included.json",
                  kListedEventsWithProperties, listedTokenWithProperties);
  std::string sequence = "[{";
  for (int k = 0; k < kSequenceKeys; ++k) {
    std::string key = listedToken(k % kListedTokens);
    if (k >= kListedTokens) {
      key.append("|").append(listedToken((k / kListedTokens) % kListedTokens));
    }
    sequence.append(k ? ",\"" : "\"").append(key).append("\": {\"cv\": ");
    sequence.append(std::to_string(k % 62 + 1)).append("}");
  }
  sequence += "}]";
  std::ofstream(dir / kFirstSessionSequenceFile) << sequence;
  std::ofstream(dir / "bench-ios_cv_sequences_us_D0.json") << sequence;
}

/// A new directory under the temporary directory, removed with everything in
/// it (the store's journal files included) when the program exits normally.
/// For one directory per program.
inline std::filesystem::path scratchDirectory(const std::string& name) {
  static std::filesystem::path made;
  std::string pattern =
      (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  made = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  });
  return made;
}

/// Installs the bundle at `dir`, the US locale and analytics and attribution
/// stand-ins (which keep nothing of the calls they receive).
inline void installPieces(const std::filesystem::path& dir) {
  using platform::Platform;
  Platform::setMainBundle(std::make_shared<platform::DirectoryBundle>(dir));
  Platform::setLocale(std::make_shared<platform::FixedLocale>("US"));
  Platform::setAttributionClient(std::make_shared<platform::attribution::LocalAttributionClient>());
  Platform::setAnalyticsService(std::make_shared<platform::analytics::LocalAnalyticsService>());
}

}  // namespace lumora::bench
