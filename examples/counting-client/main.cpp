// counting-client: a host's own analytics client, installed through the
// platform seam.
//
//   counting-client BUNDLE_DIR DEFAULTS_FILE
//
// The client counts the events it is given, by name, and passes every call on
// to the library's default analytics stand-in, which prints each call it
// receives. At the end the host prints its counts, "counted <event>: <n>".
// A client for a real analytics service has the same shape, with the
// service's own calls in place of the stand-in.
#include <lumora/Lumora.h>
#include <lumora/platform/Platform.h>
#include <lumora/platform/linux/DirectoryBundle.h>
#include <lumora/platform/linux/SqliteUserDefaults.h>
#include <lumora/platform/local/LocalAnalyticsService.h>

#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

namespace analytics = lumora::platform::analytics;

// The counts of every client one service made. The library calls a client
// from any of its threads, concurrently, so the counts are kept under a lock,
// held only while counting: never across a call into the inner client, whose
// plug-ins and event callback run inside `track`.
class Counts {
 public:
  void add(const std::string& eventType) {
    const std::lock_guard lock(mutex_);
    ++counts_[eventType];
  }
  std::map<std::string, int> all() const {
    const std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
};

class CountingClient final : public analytics::AnalyticsClient {
 public:
  CountingClient(std::shared_ptr<analytics::AnalyticsClient> inner, std::shared_ptr<Counts> counts)
      : inner_(std::move(inner)), counts_(std::move(counts)) {}

  void track(analytics::EventRecord event) override {
    counts_->add(event.eventType);
    // The inner client runs the plug-ins (the library's own stamps the device
    // identifiers on the event), sends it and calls the event callback.
    inner_->track(std::move(event));
  }
  void identify(const analytics::Identify& identify) override { inner_->identify(identify); }
  void setUserId(const std::string& userId) override { inner_->setUserId(userId); }
  // The inner client keeps the plug-in, sets it up with itself and runs it on
  // every event.
  void add(std::shared_ptr<analytics::Plugin> plugin) override { inner_->add(std::move(plugin)); }

 private:
  const std::shared_ptr<analytics::AnalyticsClient> inner_;
  const std::shared_ptr<Counts> counts_;
};

// The platform piece: the library asks it for one client per facade, with the
// configuration (API key, log level, event callback, tracking options) the
// inner service needs.
class CountingService final : public analytics::AnalyticsService {
 public:
  explicit CountingService(std::shared_ptr<analytics::AnalyticsService> inner)
      : inner_(std::move(inner)) {}

  std::shared_ptr<analytics::AnalyticsClient> makeClient(
      const analytics::Configuration& configuration) override {
    return std::make_shared<CountingClient>(inner_->makeClient(configuration), counts_);
  }
  std::map<std::string, int> counts() const { return counts_->all(); }

 private:
  const std::shared_ptr<analytics::AnalyticsService> inner_;
  const std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace

int main(int argc, char** argv) {
  using namespace lumora;
  using platform::Platform;
  if (argc != 3) {
    std::cerr << "usage: counting-client BUNDLE_DIR DEFAULTS_FILE\n";
    return 1;
  }
  Platform::setMainBundle(std::make_shared<platform::DirectoryBundle>(argv[1]));
  Platform::setStandardUserDefaults(platform::SqliteUserDefaults::open(argv[2]));

  // The default stand-in, printing each call it receives (from whichever
  // thread makes it: one write per line), behind the host's own client.
  auto standIn = std::make_shared<analytics::LocalAnalyticsService>();
  standIn->setTracer([](const std::string& line) { std::cout << line + "\n" << std::flush; });
  const auto counting = std::make_shared<CountingService>(standIn);
  Platform::setAnalyticsService(counting);

  Lumora::initialize(Configuration(Configuration::Environment::sandbox,
                                   LumoraConstants::keysFileName, LogLevel::warn));
  Lumora::sendEvent(BasicEvent::pageView("Home"));
  Lumora::sendEvent(Event("note_created", EventProperties{{"words", 42}}));
  Lumora::sendEvent(Event("note_created", EventProperties{{"words", 7}}));
  Lumora::terminate();

  for (const auto& [eventType, count] : counting->counts()) {
    std::cout << "counted " << eventType << ": " << count << "\n";
  }
  return 0;
}
