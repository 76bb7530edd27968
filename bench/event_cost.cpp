// Sends COUNT events of one kind through the facade, after a start-up on the
// shared bench bundle with the SQLite user defaults and stand-ins that keep
// nothing. Run under callgrind twice with two counts, the difference of the
// two instruction totals divided by the difference of the counts is the cost
// of one event, the start-up and the exit cancelling out
// (scripts/measure-event-cost.sh).
//
//   event_cost listed COUNT             listed events without a new conversion value
//   event_cost listed-properties COUNT  the same, each event with two properties
//   event_cost unlisted COUNT           an event the events list does not hold
//   event_cost premium COUNT            a listed event from a premium user
//   event_cost changed-store COUNT      a listed event after the host wrote a
//                                       key of its own to the same store
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "BenchBundle.h"
#include "lumora/Lumora.h"

namespace {

using lumora::platform::DefaultsValue;
using lumora::platform::Platform;

int usage() {
  std::fputs("usage: event_cost listed|listed-properties|unlisted|premium|changed-store COUNT\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string_view kind = argv[1];
  if (kind != "listed" && kind != "listed-properties" && kind != "unlisted" &&
      kind != "premium" && kind != "changed-store") {
    return usage();
  }
  char* end = nullptr;
  const long count = std::strtol(argv[2], &end, 10);
  if (*end != '\0' || count < 0) return usage();

  const auto dir = lumora::bench::scratchDirectory("lumora-event-cost");
  lumora::bench::writeBundle(dir);
  lumora::bench::installPieces(dir);
  Platform::setStandardUserDefaults(
      lumora::platform::SqliteUserDefaults::open(dir / "defaults.sqlite"));
  lumora::Lumora::initialize(lumora::Configuration(lumora::Configuration::Environment::sandbox,
                                                   "LumoraKeys", lumora::LogLevel::error));
  // The conversion value is already above every value of the sequence file.
  auto defaults = Platform::standardUserDefaults();
  defaults->set("LM_conversion_value", DefaultsValue(std::int64_t{63}));
  defaults->set("LM_is_user_premium", DefaultsValue(kind == "premium"));

  // Seven listed tokens in turn: once the queue is full, its key misses and
  // the lookup walks down to the last two tokens, which the file holds. The
  // events with properties miss every run of the key.
  std::vector<lumora::Event> events;
  if (kind == "unlisted") {
    events.emplace_back("not_listed", lumora::EventProperties{{"level", 3}});
  } else if (kind == "listed-properties") {
    for (int i = 0; i < 7; ++i) events.push_back(lumora::bench::listedEventWithProperties(i));
  } else {
    for (int i = 0; i < 7; ++i) events.emplace_back(lumora::bench::listedToken(i), std::nullopt);
  }
  // A first round fills the queue and stores what the reads store at first.
  for (const auto& event : events) lumora::Lumora::sendEvent(event);

  const bool changeStore = kind == "changed-store";
  std::size_t next = 0;
  for (long i = 0; i < count; ++i) {
    if (changeStore) defaults->set("host_counter", DefaultsValue(std::int64_t{i}));
    lumora::Lumora::sendEvent(events[next]);
    if (++next == events.size()) next = 0;
  }
  lumora::Lumora::terminate();
  return 0;
}
