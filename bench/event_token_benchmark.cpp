// The event token of a typical name-property event and of a ten-property
// event, with the heap allocations made while building each token.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "lumora/Event.h"

namespace {
std::atomic<long> allocations{0};

// Out of line, so that the compiler does not pair malloc and free across the
// replaced operators below.
[[gnu::noinline]] void* allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

// Counts every allocation of the program; the benchmarks read the difference
// around the token alone.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace {

using lumora::Event;
using lumora::EventProperties;

void measureToken(benchmark::State& state, const Event& event) {
  long allocated = 0;
  std::size_t length = 0;
  for (auto _ : state) {
    const long before = allocations.load(std::memory_order_relaxed);
    std::string token = event.description();
    allocated += allocations.load(std::memory_order_relaxed) - before;
    length = token.size();
    benchmark::DoNotOptimize(token);
  }
  state.counters["allocs_per_token"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
  state.counters["token_bytes"] = static_cast<double>(length);
}

void BM_TokenNameProperty(benchmark::State& state) {
  const Event event("page_view", {{"name", "Home Screen"}, {"source", "Onboarding"}});
  measureToken(state, event);  // page_view__home_screen
}
BENCHMARK(BM_TokenNameProperty);

const EventProperties& tenProperties() {
  static const EventProperties properties{
      {"World", "Forest Zone"}, {"level", 3},       {"bonus", true},
      {"score", 1250.5},        {"lives", 2},       {"difficulty", "Hard"},
      {"boss_defeated", false}, {"time_spent", 93}, {"Item", "Gold Pack"},
      {"ratio", 0.75},
  };
  return properties;
}

void BM_TokenAllPropertiesTen(benchmark::State& state) {
  const Event event("Level Up", tenProperties());
  measureToken(state, event);
}
BENCHMARK(BM_TokenAllPropertiesTen);

// For comparison: the same event with text outside ASCII, through ICU.
void BM_TokenAllPropertiesTenNonAscii(benchmark::State& state) {
  EventProperties properties = tenProperties();
  properties.insert_or_assign("World", "For\u00EAt \u00C9ternelle");
  properties.insert_or_assign("difficulty", "Diff\u00EDcil");
  const Event event("Niveau Sup\u00E9rieur", std::move(properties));
  measureToken(state, event);
}
BENCHMARK(BM_TokenAllPropertiesTenNonAscii);

}  // namespace
