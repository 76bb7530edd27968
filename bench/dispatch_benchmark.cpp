// Sending events through the whole dispatcher, on the shared bench bundle
// (a 1,000-token events list and a 100,000-key sequence file) with the SQLite
// user defaults. The local stand-ins record nothing; the log is silenced by
// its level. The instruction counts of the same cases come from
// scripts/measure-event-cost.sh, and the start-up is measured in fresh
// processes by scripts/measure-cold-start.sh.
//
// Each case runs on 1, 2 and 4 threads sending at once through one facade;
// items_per_second is the events per second of all threads together (wall
// time). Compare the thread counts with interleaved repetitions:
//
//   dispatch_benchmark --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
//
// On a shared machine whose processors are not equally fast, pin the runs to
// the same few processors (taskset -c 0-4) before comparing two builds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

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
// Run by the first thread alone, before any thread sends (the threads meet
// at the start of the timed loop).
void startFacade(const benchmark::State& state, const std::string& store, bool premium) {
  if (state.thread_index() != 0) return;
  Platform::setStandardUserDefaults(lumora::platform::SqliteUserDefaults::open(bundle() / store));
  lumora::Lumora::initialize(configuration());
  auto defaults = Platform::standardUserDefaults();
  defaults->set("LM_conversion_value", lumora::platform::DefaultsValue(std::int64_t{63}));
  defaults->set("LM_is_user_premium", lumora::platform::DefaultsValue(premium));
}

// The facade and its store are dropped, once every thread has stopped
// sending, so that the store is closed before the scratch directory goes.
void stopFacade(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() != 0) return;
  lumora::Lumora::terminate();
  Platform::setStandardUserDefaults(nullptr);
}

// Sends the events in turn, each thread from its own place in the list.
void sendInTurn(benchmark::State& state, const std::vector<lumora::Event>& events) {
  std::size_t next = static_cast<std::size_t>(state.thread_index()) % events.size();
  for (auto _ : state) {
    lumora::Lumora::sendEvent(events[next]);
    if (++next == events.size()) next = 0;
  }
}

void BM_SendEventListedNoNewValue(benchmark::State& state) {
  startFacade(state, "listed.sqlite", false);
  std::vector<lumora::Event> events;
  for (int i = 0; i < 7; ++i) events.emplace_back(lumora::bench::listedToken(i), std::nullopt);
  sendInTurn(state, events);
  stopFacade(state);
}
BENCHMARK(BM_SendEventListedNoNewValue)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

void BM_SendEventListedTwoProperties(benchmark::State& state) {
  startFacade(state, "listed-properties.sqlite", false);
  std::vector<lumora::Event> events;
  for (int i = 0; i < 7; ++i) events.push_back(lumora::bench::listedEventWithProperties(i));
  sendInTurn(state, events);
  stopFacade(state);
}
BENCHMARK(BM_SendEventListedTwoProperties)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

void BM_SendEventUnlisted(benchmark::State& state) {
  startFacade(state, "unlisted.sqlite", false);
  sendInTurn(state, {lumora::Event("not_listed", {{"level", 3}})});
  stopFacade(state);
}
BENCHMARK(BM_SendEventUnlisted)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

void BM_SendEventPremiumUser(benchmark::State& state) {
  startFacade(state, "premium.sqlite", true);
  sendInTurn(state, {lumora::Event(lumora::bench::listedToken(3), std::nullopt)});
  stopFacade(state);
}
BENCHMARK(BM_SendEventPremiumUser)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

}  // namespace
