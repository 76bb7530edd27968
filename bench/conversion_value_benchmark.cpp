// Conversion values over generated rule files: loading a sequence file
// against a bare simdjson parse of the same bytes, the per-event cost of
// `conversionValue` with small and large sequence maps, and the memory a
// loaded sequence map keeps.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "BenchBundle.h"
#include "analytics/conversion/ConversionValueManager.h"
#include "analytics/conversion/EventsSequence.h"
#include "analytics/conversion/SequenceTable.h"
#include "analytics/conversion/TextHash.h"
#include "core/KeysDecoder.h"
#include "core/Log.h"
#include "lumora/platform/Platform.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"
#include "lumora/support/InMemory.h"

// Counts the bytes the program holds through operator new, and their peak.
namespace {
std::atomic<std::size_t> gHeldBytes{0};
std::atomic<std::size_t> gPeakBytes{0};

void* countedAllocation(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const std::size_t held = gHeldBytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = gPeakBytes.load();
  while (held > peak && !gPeakBytes.compare_exchange_weak(peak, held)) {
  }
  return p;
}
void countedRelease(void* p) noexcept {
  if (!p) return;
  gHeldBytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocation(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { countedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedRelease(p); }
void operator delete(void* p) noexcept { countedRelease(p); }
void operator delete[](void* p) noexcept { countedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { countedRelease(p); }

namespace {

using lumora::platform::Platform;

// Rule files held in memory, so that loading measures the library, not the disk.
using MemoryBundle = lumora::support::MemoryBundle;
using MemoryDefaults = lumora::support::MemoryUserDefaults;

constexpr int kTokens = 1000;

// Realistic tokens: screens, levels, payments and clicks.
std::string token(int i) {
  switch (i % 4) {
    case 0: return "page_view__screen_" + std::to_string(i);
    case 1: return "level_up__level_" + std::to_string(i);
    case 2: return "ac_click__button_" + std::to_string(i);
    default: return "payment_start__" + std::to_string(i);
  }
}

std::string eventsListFile() {
  std::string json = "{";
  for (int i = 0; i < kTokens; ++i) {
    if (i > 0) json += ",\n";
    json.append("\"").append(token(i)).append("\": true");
  }
  return json + "}";
}

// `keys` distinct sequence keys of one to five tokens.
std::string sequenceFile(int keys) {
  std::string json = "[{";
  for (int i = 0; i < keys; ++i) {
    if (i > 0) json += ",\n";
    std::string key = token(i % kTokens);
    if (i >= kTokens) key = token(i / kTokens % kTokens) + "|" + key;
    for (int extra = 0; extra < i % 4 && i >= kTokens; ++extra) {
      key = token((i * 7 + extra * 13) % kTokens) + "|" + key;
    }
    json += "\"" + key + "\": {\"cv\": " + std::to_string(i % 63) + "}";
  }
  return json + "}]";
}

struct Fixture {
  explicit Fixture(int keys) {
    lumora::setCurrentLogLevel(lumora::LogLevel::error);
    sequenceBytes = sequenceFile(keys);
    bundle->add("bench-ios_events_included.json", eventsListFile());
    bundle->add("Bench-ios_cv_sequences_us_D0.json", sequenceBytes);
    Platform::setMainBundle(bundle);
    Platform::setStandardUserDefaults(defaults);
  }
  ~Fixture() { Platform::resetToDefaults(); }

  std::shared_ptr<MemoryBundle> bundle = std::make_shared<MemoryBundle>();
  std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
  std::string sequenceBytes;
};

void BM_LoadSequenceFile(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  auto sequence = lumora::EventsSequence::makeDefault(fixture.bundle, "Bench", "US", 0);
  for (auto _ : state) {
    if (sequence->load()) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fixture.sequenceBytes.size()));
  state.counters["file_bytes"] = static_cast<double>(fixture.sequenceBytes.size());
}
BENCHMARK(BM_LoadSequenceFile)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same bytes through simdjson alone: padding copy, fresh parser, parse.
void BM_SimdjsonParseSequenceFile(benchmark::State& state) {
  const std::string bytes = sequenceFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(bytes);
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SimdjsonParseSequenceFile)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The decode of the plain form against the document reader's path on nearly
// the same bytes: one fractional member in the first entry, which the plain
// scanner refuses, sends the whole file through the document.
void BM_DecodeSequenceFile(benchmark::State& state) {
  std::string bytes = sequenceFile(static_cast<int>(state.range(0)));
  if (state.range(1) != 0) bytes.replace(bytes.find("{\"cv\": 0}"), 9, "{\"cv\": 0, \"w\": 0.5}");
  for (auto _ : state) {
    auto table = lumora::SequenceTable::decode(bytes);
    if (!table) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(table);
  }
  state.SetLabel(state.range(1) != 0 ? "document" : "plain");
}
BENCHMARK(BM_DecodeSequenceFile)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// The sequence table against a std::unordered_map with the same hash, over
// the same keys: the bytes each keeps, the build, and a lookup that misses
// (the common probe of a listed event).
void BM_SequenceKeysTable(benchmark::State& state) {
  const std::string bytes = sequenceFile(static_cast<int>(state.range(0)));
  const bool hashMap = state.range(1) != 0;
  double held = 0;
  std::optional<std::int64_t> found;
  for (auto _ : state) {
    const std::size_t before = gHeldBytes.load();
    auto table = lumora::SequenceTable::decode(bytes);
    if (!table) state.SkipWithError("decode failed");
    if (hashMap) {
      lumora::TextMap<std::int64_t> map;
      map.reserve(table->size());
      for (std::size_t at = bytes.find("\n\""); at != std::string::npos;
           at = bytes.find("\n\"", at + 1)) {
        const std::size_t end = bytes.find('"', at + 2);
        map.emplace(bytes.substr(at + 2, end - at - 2), 1);
      }
      table.reset();
      held = static_cast<double>(gHeldBytes.load() - before);
      for (int i = 0; i < 1000; ++i) {
        const auto it = map.find(token(i) + "|" + token(i));
        if (it != map.end()) found = it->second;
      }
    } else {
      held = static_cast<double>(gHeldBytes.load() - before);
      for (int i = 0; i < 1000; ++i) found = table->find(token(i) + "|" + token(i));
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(hashMap ? "std::unordered_map" : "SequenceTable");
  state.counters["held_x_file"] = held / static_cast<double>(bytes.size());
}
BENCHMARK(BM_SequenceKeysTable)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// The tables' hash against the standard library's over the benchmark tokens.
void BM_TokenHash(benchmark::State& state) {
  std::vector<std::string> tokens;
  for (int i = 0; i < kTokens; ++i) tokens.push_back(token(i));
  const bool standard = state.range(0) != 0;
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& t : tokens) {
      sum += standard ? std::hash<std::string_view>{}(t) : lumora::textHash(t);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(standard ? "std::hash" : "textHash");
}
BENCHMARK(BM_TokenHash)->Arg(0)->Arg(1);

// A listed event with a full queue that earns no new value: the stored value
// is above every value of the file, and the key misses, so every piece is probed.
void conversionValuePerEvent(benchmark::State& state, bool sqliteDefaults) {
  Fixture fixture(static_cast<int>(state.range(0)));
  std::shared_ptr<lumora::platform::UserDefaults> defaults = fixture.defaults;
  if (sqliteDefaults) {
    // A store made anew for each run, in a directory that goes at exit with
    // the store's journal files.
    static const std::filesystem::path scratch =
        lumora::bench::scratchDirectory("lumora-cv-bench");
    static int run = 0;
    defaults = lumora::platform::SqliteUserDefaults::open(
        scratch / ("defaults-" + std::to_string(run++) + ".sqlite"));
  }
  const auto storage = lumora::Storage::userDefaults(defaults);
  storage.persistToStorage(lumora::StorageKeys::appOpenedCount, std::int64_t{1});
  storage.persistToStorage(lumora::StorageKeys::conversionValue, std::int64_t{1000});
  const auto keys = lumora::decodeLumoraKeys(
      R"({"app_code": "Bench", "adjust": "a", "amplitude": "b"})");
  lumora::ConversionValueManager manager(*keys, std::string("US"), storage, fixture.bundle,
                                         Platform::clock());
  const lumora::Event event("level_up", {{"level", 5}});
  for (int i = 0; i < 5; ++i) {
    manager.conversionValue(lumora::Event("page_view", {{"name", "Screen " + std::to_string(i * 4)}}));
  }
  for (auto _ : state) benchmark::DoNotOptimize(manager.conversionValue(event));
  const std::string_view text = manager.eventsQueue.text();
  if (std::count(text.begin(), text.end(), '|') != 4) state.SkipWithError("queue not full");
}

void BM_ConversionValuePerEvent(benchmark::State& state) { conversionValuePerEvent(state, false); }
BENCHMARK(BM_ConversionValuePerEvent)
    ->Arg(1000)->Arg(100000)->Repetitions(9)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kNanosecond);

// The same on the SQLite user defaults that a real host uses.
void BM_ConversionValuePerEventSqliteDefaults(benchmark::State& state) {
  conversionValuePerEvent(state, true);
}
BENCHMARK(BM_ConversionValuePerEventSqliteDefaults)
    ->Arg(1000)->Arg(100000)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kNanosecond);

// A listed event whose name holds `range(0)` "|"-separated pieces, then a
// short listed event while the long token is in the queue, each looked up
// against a sequence file holding a key of as many pieces that differs in its
// first: every run is probed and none matches. 30,000 pieces against the same
// run with a one-piece name; a new manager (made untimed) for each pair.
void BM_LongListedEventThenShort(benchmark::State& state) {
  lumora::setCurrentLogLevel(lumora::LogLevel::error);
  std::string name = "a";
  std::string stored = "b";
  for (std::int64_t i = 1; i < state.range(0); ++i) {
    name += "|a";
    stored += "|a";
  }
  auto bundle = std::make_shared<MemoryBundle>();
  bundle->add("bench-ios_events_included.json", "{\"" + name + "\": true, \"short_event\": true}");
  bundle->add("Bench-ios_cv_sequences_us_D0.json", "[{\"" + stored + "\": {\"cv\": 2}}]");
  const auto keys = lumora::decodeLumoraKeys(
      R"({"app_code": "Bench", "adjust": "a", "amplitude": "b"})");
  const lumora::Event longEvent(name, std::nullopt);
  const lumora::Event shortEvent("short_event", std::nullopt);
  for (auto _ : state) {
    state.PauseTiming();
    const auto storage = lumora::Storage::userDefaults(std::make_shared<MemoryDefaults>());
    storage.persistToStorage(lumora::StorageKeys::appOpenedCount, std::int64_t{1});
    std::optional<lumora::ConversionValueManager> manager;
    manager.emplace(*keys, std::string("US"), storage, bundle, Platform::clock());
    state.ResumeTiming();
    benchmark::DoNotOptimize(manager->conversionValue(longEvent));
    benchmark::DoNotOptimize(manager->conversionValue(shortEvent));
    state.PauseTiming();
    manager.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LongListedEventThenShort)->Arg(1)->Arg(30000)->Unit(benchmark::kMicrosecond);

// Bytes held after loading (the map), and the peak while loading, both against
// the file's size.
void BM_SequenceMemory(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  const double fileBytes = static_cast<double>(fixture.sequenceBytes.size());
  double retained = 0;
  double peak = 0;
  double mallinfoRetained = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sequence = lumora::EventsSequence::makeDefault(fixture.bundle, "Bench", "US", 0);
    malloc_trim(0);
    const std::size_t before = gHeldBytes.load();
    const std::size_t mallinfoBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
    gPeakBytes.store(before);
    state.ResumeTiming();
    if (sequence->load()) state.SkipWithError("load failed");
    state.PauseTiming();
    retained = static_cast<double>(gHeldBytes.load() - before);
    peak = static_cast<double>(gPeakBytes.load() - before);
    mallinfoRetained =
        static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd) - static_cast<double>(mallinfoBefore);
    state.ResumeTiming();
  }
  state.counters["file_bytes"] = fileBytes;
  state.counters["retained_bytes"] = retained;
  state.counters["retained_x_file"] = retained / fileBytes;
  state.counters["mallinfo_retained_x_file"] = mallinfoRetained / fileBytes;
  state.counters["peak_while_loading_x_file"] = peak / fileBytes;
}
BENCHMARK(BM_SequenceMemory)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
