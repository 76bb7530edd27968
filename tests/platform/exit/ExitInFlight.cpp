// A host that returns from main while the library still has work in flight:
// remote reads on the background pool, tracking prompts and postback updates
// on the stand-ins' answer threads, events sent from the pool and the main
// queue, delayed tasks not yet due. The process must end with status 0.
//
//   exit_in_flight <work dir> [blocked]
//
// "blocked" also leaves one background task blocked for good: exit must still
// end, after a bounded wait.
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lumora/Lumora.h"
#include "lumora/platform/Platform.h"
#include "lumora/platform/linux/DirectoryBundle.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"

namespace {

using lumora::platform::Platform;

constexpr std::string_view kKeys = R"({"app_code": "Demo", "adjust": "adjust-token",
  "amplitude": "amplitude-key",
  "firebase": {"appId": "1:1234:ios:abcd", "senderId": "1234", "apiKey": "firebase-key",
               "projectId": "demo-project"}})";

constexpr std::string_view kValues = R"({"paywall_variant": "B", "onboarding_steps": "3",
  "show_discount": "YES", "price_factor": 1.25, "feature_flags": {"dark_mode": true}})";

bool write(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

lumora::Event levelUp(int level) {
  return lumora::Event("level_up", lumora::EventProperties{{"level", level}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path dir = argv[1];
  const bool blocked = argc > 2 && std::string_view(argv[2]) == "blocked";
  if (!write(dir / "LumoraKeys.json", kKeys) || !write(dir / "RemoteConfigValues.json", kValues)) {
    return 2;
  }

  Platform::setMainBundle(std::make_shared<lumora::platform::DirectoryBundle>(dir));
  Platform::setStandardUserDefaults(
      lumora::platform::SqliteUserDefaults::open(dir / "defaults.sqlite"));
  // Verbose: the threads in flight also write log lines.
  lumora::Lumora::initialize(lumora::Configuration(lumora::Configuration::Environment::sandbox,
                                                   "LumoraKeys", lumora::LogLevel::verbose));

  if (blocked) {
    // Heap-allocated and never freed: the task may outlive every static.
    auto* started = new std::promise<void>;
    Platform::backgroundPool()->post([started] {
      started->set_value();
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    started->get_future().wait();
  }

  static constexpr const char* kReadKeys[] = {"paywall_variant", "onboarding_steps",
                                              "show_discount", "price_factor", "missing"};
  std::vector<std::future<std::optional<lumora::RemoteConfigValue>>> reads;
  std::vector<std::future<lumora::platform::TrackingAuthorizationStatus>> prompts;
  for (int i = 0; i < 40; ++i) {
    reads.push_back(i % 8 == 0 ? lumora::Lumora::abTestValue("paywall_variant")
                               : lumora::Lumora::remoteValue(kReadKeys[i % 5]));
    if (i % 8 == 1) {
      prompts.push_back(lumora::Lumora::promptTrackingAuthorization());
      lumora::Lumora::promptTrackingAuthorization([](auto) {});
    }
    if (i % 4 == 2) {
      Platform::backgroundPool()->post([i] { lumora::Lumora::sendEvent(levelUp(i)); });
      Platform::mainQueue()->post([i] { lumora::Lumora::sendEvent(levelUp(i)); });
      Platform::backgroundPool()->postAfter(std::chrono::milliseconds(i % 3),
                                            [i] { lumora::Lumora::sendEvent(levelUp(i)); });
      lumora::Lumora::sendEvent(lumora::BasicEvent::pageView("screen"));
    }
  }
  // Returns at once: nothing waits for the futures.
  return 0;
}
