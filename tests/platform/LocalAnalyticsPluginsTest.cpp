// The analytics stand-in's plug-ins: each enrichment plug-in sees what the one
// before returned, other kinds are skipped, none drops the event, and plug-ins
// may be added while events are being sent.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lumora/platform/local/LocalAnalyticsService.h"

namespace lumora::platform::analytics {
namespace {

// Appends its mark to the event type, or drops the event.
class Marking final : public Plugin {
 public:
  // An empty mark turns the plug-in into one that drops every event it is given.
  Marking(Type type, std::string mark) : type_(type), mark_(std::move(mark)) {}
  Type type() const override { return type_; }
  // Besides appending its mark, each run copies the new type into idfa, so a recorded idfa equal
  // to the final type shows the record is what the last enrichment returned.
  std::optional<EventRecord> execute(EventRecord event) override {
    if (mark_.empty()) return std::nullopt;
    event.eventType += mark_;
    event.idfa = event.eventType;
    return event;
  }

 private:
  const Type type_;
  const std::string mark_;
};

struct Chain {
  const char* name;
  std::vector<std::pair<Plugin::Type, std::string>> plugins;  // an empty mark drops
  // The expected list puts recorded event types first, then callback messages, matching how the
  // test joins them.
  std::vector<std::string> sent;                              // event types, then the callbacks
};

TEST(LocalAnalyticsPluginsTest, EnrichmentPluginsRunInOrderOfAddition) {
  using T = Plugin::Type;
  // Worked case "other kinds skipped": the before and destination plug-ins never touch the event,
  // so only +a and then +b apply, giving "e+a+b". In the drop cases the expected list is empty: a
  // dropping plug-in, wherever it sits, leaves no recorded event and no callback.
  const std::vector<Chain> chains = {
      {"none", {}, {"e", "callback e"}},
      {"one", {{T::enrichment, "+a"}}, {"e+a", "callback e+a"}},
      {"three", {{T::enrichment, "+a"}, {T::enrichment, "+b"}, {T::enrichment, "+c"}},
       {"e+a+b+c", "callback e+a+b+c"}},
      {"other kinds skipped",
       {{T::before, "+x"}, {T::enrichment, "+a"}, {T::destination, "+y"}, {T::enrichment, "+b"}},
       {"e+a+b", "callback e+a+b"}},
      {"first drops", {{T::enrichment, ""}, {T::enrichment, "+a"}}, {}},
      {"second drops", {{T::enrichment, "+a"}, {T::enrichment, ""}}, {}},
      {"third drops", {{T::enrichment, "+a"}, {T::enrichment, "+b"}, {T::enrichment, ""}}, {}},
  };
  for (const auto& chain : chains) {
    SCOPED_TRACE(chain.name);
    LocalAnalyticsService service;
    // Recording is switched on before tracking so events() returns what was sent.
    service.setRecording(true);
    std::vector<std::string> callbacks;
    Configuration configuration;
    // Only "Event sent" is rewritten to "callback <type>"; any other message is kept verbatim so
    // an unexpected callback shows up in the comparison.
    configuration.callback = [&](const EventRecord& event, int, const std::string& message) {
      callbacks.push_back(message == "Event sent" ? "callback " + event.eventType : message);
    };
    const auto client = service.makeClient(configuration);
    for (const auto& [type, mark] : chain.plugins) client->add(std::make_shared<Marking>(type, mark));
    client->track({"e", EventProperties{{"k", 1}}, std::nullopt, std::nullopt});

    std::vector<std::string> sent;
    for (const auto& event : service.events()) {
      sent.push_back(event.eventType);
      EXPECT_EQ(event.idfa, chain.plugins.empty() ? std::nullopt
                                                  : std::optional<std::string>(event.eventType));
      ASSERT_TRUE(event.eventProperties);
      // The single property passes through the chain unchanged.
      EXPECT_EQ(event.eventProperties->size(), 1u);
    }
    sent.insert(sent.end(), callbacks.begin(), callbacks.end());
    EXPECT_EQ(sent, chain.sent);
  }
}

// Two threads track events in a loop while the main thread adds 200 plug-ins, so additions race
// with reads of the plug-in list.
TEST(LocalAnalyticsPluginsTest, PluginsAddedWhileEventsAreSent) {
  LocalAnalyticsService service;
  const auto client = service.makeClient(Configuration{});
  std::atomic<bool> done{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 2; ++t) {
    senders.emplace_back([&] {
      while (!done.load()) {
        client->track({"e", std::nullopt, std::nullopt, std::nullopt});
      }
    });
  }
  constexpr int kAdded = 200;
  for (int i = 0; i < kAdded; ++i) {
    // Recording is still off here, so the events sent during the race are not kept.
    client->add(std::make_shared<Marking>(Plugin::Type::enrichment, "+"));
  }
  done = true;
  for (auto& sender : senders) sender.join();

  // Every plug-in added is seen by the next event.
  service.setRecording(true);
  client->track({"e", std::nullopt, std::nullopt, std::nullopt});
  const auto events = service.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventType, "e" + std::string(kAdded, '+'));
}

}  // namespace
}  // namespace lumora::platform::analytics
