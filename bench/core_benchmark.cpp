// Storage reads and writes on the SQLite user defaults in a scratch directory.
// (The start-up is measured in fresh processes by scripts/measure-cold-start.sh.)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchBundle.h"
#include "core/Storage.h"

namespace {

namespace fs = std::filesystem;

// A store in its own directory under the program's scratch directory, which
// goes at exit; the benchmarks close their stores before that.
std::shared_ptr<lumora::platform::SqliteUserDefaults> store(const std::string& name) {
  static const fs::path root = lumora::bench::scratchDirectory("lumora-core-bench");
  fs::create_directories(root / name);
  return lumora::platform::SqliteUserDefaults::open(root / name / "defaults.sqlite");
}

void BM_StorageHydratePresentKey(benchmark::State& state) {
  auto storage = lumora::Storage::userDefaults(store("hydrate"));
  storage.persistToStorage(lumora::StorageKeys::appOpenedCount, std::int64_t{7});
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        storage.hydrateFromStorage(lumora::StorageKeys::appOpenedCount, std::int64_t{0}));
  }
}
BENCHMARK(BM_StorageHydratePresentKey);

// The same read through the reader that the conversion-value manager uses,
// on a store that does not change meanwhile.
void BM_StoredValuesHydrateUnchanged(benchmark::State& state) {
  auto storage = lumora::Storage::userDefaults(store("stored-values"));
  storage.persistToStorage(lumora::StorageKeys::appOpenedCount, std::int64_t{7});
  lumora::StoredValues values(storage);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        values.hydrate(lumora::StorageKeys::appOpenedCount, std::int64_t{0}));
  }
}
BENCHMARK(BM_StoredValuesHydrateUnchanged);

void BM_StoragePersistNewValue(benchmark::State& state) {
  auto storage = lumora::Storage::userDefaults(store("persist"));
  std::int64_t value = 0;
  for (auto _ : state) storage.persistToStorage(lumora::StorageKeys::conversionValue, ++value);
}
BENCHMARK(BM_StoragePersistNewValue);

}  // namespace
