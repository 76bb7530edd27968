// What hostile text costs: names and keys of growing length that hold what
// real text never does (long runs of combining marks out of canonical order,
// thousands of "|"-separated pieces, control characters and stray bytes).
// Each benchmark reports its complexity over the length: it must be linear
// (`_BigO` shows N; plain ASCII of the same length is the baseline).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "analytics/conversion/SequenceTable.h"
#include "core/Log.h"
#include "core/UnicodeText.h"
#include "lumora/Event.h"

namespace {

using lumora::Event;

std::string repeated(std::string_view head, std::string_view piece, std::int64_t count) {
  std::string text(head);
  for (std::int64_t i = 0; i < count; ++i) text += piece;
  return text;
}

void finish(benchmark::State& state, std::size_t bytes) {
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// An event named by one letter and `range(0)` pieces: its token and the
// canonical form that the events list and the sequence files compare it in.
void measureCanonicalToken(benchmark::State& state, std::string_view piece) {
  const Event event(repeated("e", piece, state.range(0)), std::nullopt);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string token = event.description();
    std::string storage;
    benchmark::DoNotOptimize(lumora::text::canonicalForm(token, storage).size());
    bytes = token.size();
  }
  finish(state, bytes);
}

// Combining marks alternating between two classes: every pair is out of order.
void BM_CanonicalTokenOfMarkRun(benchmark::State& state) {
  measureCanonicalToken(state, "\u0301\u0316");
}
BENCHMARK(BM_CanonicalTokenOfMarkRun)->RangeMultiplier(4)->Range(1 << 8, 1 << 18)->Complexity();

void BM_CanonicalTokenOfAscii(benchmark::State& state) { measureCanonicalToken(state, "ab"); }
BENCHMARK(BM_CanonicalTokenOfAscii)->RangeMultiplier(4)->Range(1 << 8, 1 << 18)->Complexity();

// The sequence lookup of a key of `range(0)` pieces (an event whose name holds
// "|"), against a table of keys of up to five pieces, none of which matches.
void BM_LongestRunOfManyPieces(benchmark::State& state) {
  const auto table = lumora::SequenceTable::decode(
      R"([{"page_view__home": {"cv": 1}, "a|b|c|d|e": {"cv": 2}}])");
  const std::string key = repeated("x", "|a", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(table->findLongestRun(key));
  finish(state, key.size());
}
BENCHMARK(BM_LongestRunOfManyPieces)->RangeMultiplier(4)->Range(1 << 8, 1 << 18)->Complexity();

// The same against a stored key of as many pieces that differs in its first:
// every run of the key is as long as some stored key, so each is probed, and
// misses. Up to 32,768 pieces, the order of a key that took seconds when each
// run was hashed afresh.
void BM_LongestRunAgainstALongStoredKey(benchmark::State& state) {
  const std::string stored = repeated("y", "|a", state.range(0) - 1);
  const auto table = lumora::SequenceTable::decode(
      R"([{"page_view__home": {"cv": 1}, ")" + stored + R"(": {"cv": 2}}])");
  const std::string key = repeated("a", "|a", state.range(0) - 1);
  for (auto _ : state) benchmark::DoNotOptimize(table->findLongestRun(key));
  finish(state, key.size());
}
BENCHMARK(BM_LongestRunAgainstALongStoredKey)
    ->RangeMultiplier(4)->Range(1 << 7, 1 << 15)->Complexity();

// A log line of host text full of what it escapes, against plain text.
void measureEscape(benchmark::State& state, std::string_view piece) {
  const std::string message = repeated("", piece, state.range(0));
  for (auto _ : state) {
    std::string storage;
    benchmark::DoNotOptimize(lumora::escapedForLine(message, storage).size());
  }
  finish(state, message.size());
}

void BM_EscapeHostileLine(benchmark::State& state) {
  measureEscape(state, "\n\\\x9B\u202E\xC3");
}
BENCHMARK(BM_EscapeHostileLine)->RangeMultiplier(4)->Range(1 << 8, 1 << 18)->Complexity();

void BM_EscapePlainLine(benchmark::State& state) { measureEscape(state, "abcde"); }
BENCHMARK(BM_EscapePlainLine)->RangeMultiplier(4)->Range(1 << 8, 1 << 18)->Complexity();

}  // namespace
