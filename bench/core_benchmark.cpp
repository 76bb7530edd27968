// Storage reads and writes, and the start-up of the facade, on the real
// platform pieces (SQLite defaults, a bundle directory) in a scratch directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/Log.h"
#include "core/Storage.h"
#include "lumora/Lumora.h"
#include "lumora/platform/Platform.h"
#include "lumora/platform/linux/DirectoryBundle.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"

namespace {

namespace fs = std::filesystem;
using lumora::platform::Platform;

fs::path scratch(const std::string& name) {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("lumora-bench-" + std::to_string(::getpid()));
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("lumora-bench-" + std::to_string(::getpid()))); });
    return p;
  }();
  const fs::path dir = root / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void BM_StorageHydratePresentKey(benchmark::State& state) {
  auto storage = lumora::Storage::userDefaults(
      lumora::platform::SqliteUserDefaults::open(scratch("hydrate") / "defaults.sqlite"));
  storage.persistToStorage(lumora::StorageKeys::appOpenedCount, std::int64_t{7});
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        storage.hydrateFromStorage(lumora::StorageKeys::appOpenedCount, std::int64_t{0}));
  }
}
BENCHMARK(BM_StorageHydratePresentKey);

void BM_StoragePersistNewValue(benchmark::State& state) {
  auto storage = lumora::Storage::userDefaults(
      lumora::platform::SqliteUserDefaults::open(scratch("persist") / "defaults.sqlite"));
  std::int64_t value = 0;
  for (auto _ : state) storage.persistToStorage(lumora::StorageKeys::conversionValue, ++value);
}
BENCHMARK(BM_StoragePersistNewValue);

// initialize() on a fresh store (a new database file each time) or on an
// existing one; the log is silenced by its level.
void BM_Initialize(benchmark::State& state) {
  const bool fresh = state.range(0) == 0;
  const fs::path dir = scratch(fresh ? "init-fresh" : "init-existing");
  std::ofstream(dir / "LumoraKeys.json")
      << R"({"app_code": "Bench", "adjust": "token", "amplitude": "key"})";
  Platform::setMainBundle(std::make_shared<lumora::platform::DirectoryBundle>(dir));
  const lumora::Configuration configuration(lumora::Configuration::Environment::sandbox,
                                            "LumoraKeys", lumora::LogLevel::error);
  Platform::setStandardUserDefaults(lumora::platform::SqliteUserDefaults::open(dir / "d.sqlite"));
  int run = 0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      lumora::Lumora::terminate();  // closing the previous store is not start-up work
      Platform::setStandardUserDefaults(lumora::platform::SqliteUserDefaults::open(
          dir / ("fresh-" + std::to_string(run++) + ".sqlite")));
      state.ResumeTiming();
    }
    lumora::Lumora::initialize(configuration);
  }
  lumora::Lumora::terminate();
  Platform::resetToDefaults();
}
BENCHMARK(BM_Initialize)->Arg(0)->Arg(1)->ArgNames({"existing"});

}  // namespace
