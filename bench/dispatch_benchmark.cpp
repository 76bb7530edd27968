// Sending events through the whole dispatcher, on the shared bench bundle
// (a 1,000-token events list and a 100,000-key sequence file) with the SQLite
// user defaults. The local stand-ins record nothing; the log is silenced by
// its level. The instruction counts of the same three cases come from
// scripts/measure-event-cost.sh, and the start-up is measured in fresh
// processes by scripts/measure-cold-start.sh.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchBundle.h"
#include "lumora/Lumora.h"

namespace {

namespace fs = std::filesystem;
using lumora::platform::Platform;

// The bundle, written once into a scratch directory that goes at exit.
const fs::path& bundle() {
  static const fs::path* dir = [] {
    auto* made = new fs::path(lumora::bench::scratchDirectory("lumora-dispatch-bench"));
    lumora::bench::writeBundle(*made);
    lumora::bench::installPieces(*made);
    return made;
  }();
  return *dir;
}

const lumora::Configuration& configuration() {
  static const lumora::Configuration c(lumora::Configuration::Environment::sandbox, "LumoraKeys",
                                       lumora::LogLevel::error);
  return c;
}

// A started facade on its own store, its conversion value already at the top.
void startFacade(const std::string& store, bool premium) {
  Platform::setStandardUserDefaults(lumora::platform::SqliteUserDefaults::open(bundle() / store));
  lumora::Lumora::initialize(configuration());
  auto defaults = Platform::standardUserDefaults();
  defaults->set("LM_conversion_value", lumora::platform::DefaultsValue(std::int64_t{63}));
  defaults->set("LM_is_user_premium", lumora::platform::DefaultsValue(premium));
}

// The facade and its store are dropped, so that the store is closed before
// the scratch directory goes.
void stopFacade() {
  lumora::Lumora::terminate();
  Platform::setStandardUserDefaults(nullptr);
}

void BM_SendEventListedNoNewValue(benchmark::State& state) {
  startFacade("listed.sqlite", false);
  std::vector<lumora::Event> events;
  for (int i = 0; i < 7; ++i) events.emplace_back(lumora::bench::listedToken(i), std::nullopt);
  std::size_t next = 0;
  for (auto _ : state) {
    lumora::Lumora::sendEvent(events[next]);
    if (++next == events.size()) next = 0;
  }
  stopFacade();
}
BENCHMARK(BM_SendEventListedNoNewValue);

void BM_SendEventUnlisted(benchmark::State& state) {
  startFacade("unlisted.sqlite", false);
  const lumora::Event event("not_listed", {{"level", 3}});
  for (auto _ : state) lumora::Lumora::sendEvent(event);
  stopFacade();
}
BENCHMARK(BM_SendEventUnlisted);

void BM_SendEventPremiumUser(benchmark::State& state) {
  startFacade("premium.sqlite", true);
  const lumora::Event event(lumora::bench::listedToken(3), std::nullopt);
  for (auto _ : state) lumora::Lumora::sendEvent(event);
  stopFacade();
}
BENCHMARK(BM_SendEventPremiumUser);

}  // namespace
