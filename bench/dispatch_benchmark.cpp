// Sending events through the whole dispatcher, and the start-up on a bundle
// with a 100,000-key sequence file, against loading its rule files alone.
// The local stand-ins record nothing; the log is silenced by its level.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "analytics/conversion/ConversionValueManager.h"
#include "core/Log.h"
#include "lumora/Lumora.h"
#include "lumora/platform/Platform.h"
#include "lumora/platform/linux/DirectoryBundle.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"
#include "lumora/platform/local/FixedLocale.h"
#include "lumora/platform/local/LocalAnalyticsService.h"
#include "lumora/platform/local/LocalAttributionClient.h"

namespace {

namespace fs = std::filesystem;
using lumora::platform::Platform;

constexpr int kTokens = 1000;
constexpr int kSequenceKeys = 100'000;

std::string token(int i) { return "event_" + std::to_string(i); }

// A bundle for app code "bench": keys, a 1,000-token events list and a
// sequence file of 100,000 keys (single tokens and pairs) for the US tier's
// first session and day 0, with values up to 62.
fs::path makeBundle() {
  const fs::path dir = fs::temp_directory_path() / ("lumora-dispatch-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  static const fs::path scratch = dir;
  std::atexit([] { fs::remove_all(scratch); });
  std::ofstream(dir / "LumoraKeys.json")
      << R"({"app_code": "bench", "adjust": "token", "amplitude": "key"})";
  std::ofstream list(dir / "bench-ios_events_included.json");
  list << "{";
  for (int i = 0; i < kTokens; ++i) list << (i ? "," : "") << '"' << token(i) << "\": true";
  list << "}";
  list.close();
  std::string sequence = "[{";
  for (int k = 0; k < kSequenceKeys; ++k) {
    const std::string key =
        k < kTokens ? token(k) : token(k % kTokens) + "|" + token((k / kTokens) % kTokens);
    sequence += (k ? ",\"" : "\"") + key + "\": {\"cv\": " + std::to_string(k % 62 + 1) + "}";
  }
  sequence += "}]";
  // The same rules for the first launch and for the later ones of day 0.
  std::ofstream(dir / "bench-ios_cv_sequences_us_sess_1.json") << sequence;
  std::ofstream(dir / "bench-ios_cv_sequences_us_D0.json") << sequence;
  return dir;
}

struct Environment {
  Environment() : bundle(makeBundle()) {
    Platform::setMainBundle(std::make_shared<lumora::platform::DirectoryBundle>(bundle));
    Platform::setLocale(std::make_shared<lumora::platform::FixedLocale>("US"));
    auto attribution = std::make_shared<lumora::platform::attribution::LocalAttributionClient>();
    attribution->setRecording(false);
    auto analytics = std::make_shared<lumora::platform::analytics::LocalAnalyticsService>();
    analytics->setRecording(false);
    Platform::setAttributionClient(attribution);
    Platform::setAnalyticsService(analytics);
  }
  void useStore(const std::string& name) {
    Platform::setStandardUserDefaults(lumora::platform::SqliteUserDefaults::open(bundle / name));
  }
  const fs::path bundle;
};

Environment& environment() {
  static Environment* env = new Environment;
  return *env;
}

const lumora::Configuration& configuration() {
  static const lumora::Configuration c(lumora::Configuration::Environment::sandbox, "LumoraKeys",
                                       lumora::LogLevel::error);
  return c;
}

// A started facade on its own store, its conversion value already at the top.
void startFacade(const std::string& store, bool premium) {
  environment().useStore(store);
  lumora::Lumora::initialize(configuration());
  auto defaults = Platform::standardUserDefaults();
  defaults->set("LM_conversion_value", lumora::platform::DefaultsValue(std::int64_t{63}));
  defaults->set("LM_is_user_premium", lumora::platform::DefaultsValue(premium));
}

void BM_SendEventListedNoNewValue(benchmark::State& state) {
  startFacade("listed.sqlite", false);
  int i = 0;
  for (auto _ : state) {
    lumora::Lumora::sendEvent(lumora::Event(token(i++ % 7), std::nullopt));
  }
  lumora::Lumora::terminate();
}
BENCHMARK(BM_SendEventListedNoNewValue);

void BM_SendEventUnlisted(benchmark::State& state) {
  startFacade("unlisted.sqlite", false);
  const lumora::Event event("not_listed", {{"level", 3}});
  for (auto _ : state) lumora::Lumora::sendEvent(event);
  lumora::Lumora::terminate();
}
BENCHMARK(BM_SendEventUnlisted);

void BM_SendEventPremiumUser(benchmark::State& state) {
  startFacade("premium.sqlite", true);
  const lumora::Event event(token(3), std::nullopt);
  for (auto _ : state) lumora::Lumora::sendEvent(event);
  lumora::Lumora::terminate();
}
BENCHMARK(BM_SendEventPremiumUser);

// initialize() end to end: the keys file, both clients, the manager with the
// 100,000-key sequence file, the analytics start-up.
void BM_InitializeLargeBundle(benchmark::State& state) {
  const bool fresh = state.range(0) == 0;
  environment().useStore("existing.sqlite");
  int run = 0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      lumora::Lumora::terminate();
      environment().useStore("fresh-" + std::to_string(run++) + ".sqlite");
      state.ResumeTiming();
    }
    lumora::Lumora::initialize(configuration());
  }
  lumora::Lumora::terminate();
}
BENCHMARK(BM_InitializeLargeBundle)->Arg(0)->Arg(1)->ArgNames({"existing"})->Unit(benchmark::kMillisecond);

// Loading the same rule files alone: both events lists and the sequence file.
void BM_LoadRuleFilesOnly(benchmark::State& state) {
  environment();
  for (auto _ : state) {
    auto list = lumora::EventsList::implementation(
        lumora::ConversionValueManager::eventsListFileUrls("bench"));
    list.load();
    auto sequence = lumora::EventsSequence::makeDefault("bench", "US", -1);
    if (sequence) benchmark::DoNotOptimize(sequence->load());
  }
}
BENCHMARK(BM_LoadRuleFilesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
