// first-host: the smallest whole host of LumoraSDK, to copy from.
//
//   first-host BUNDLE_DIR [DEFAULTS_FILE]
//
// BUNDLE_DIR holds the application's resources: "LumoraKeys.json" and the
// rule files (examples/first-host/bundle is this program's own). The user
// defaults (what the library keeps between launches) go to DEFAULTS_FILE, an
// SQLite file; without it, to the platform's default place
// ($XDG_DATA_HOME or ~/.local/share, then first-host/LumoraUserDefaults.sqlite).
//
// Every outside service (analytics, attribution, remote configuration, ads,
// purchases) is played by the library's local stand-ins here: nothing leaves
// the process. A real host installs its own clients through
// lumora::platform::Platform before initialize, as it installs the bundle.
#include <lumora/Lumora.h>
#include <lumora/platform/Platform.h>
#include <lumora/platform/linux/DirectoryBundle.h>
#include <lumora/platform/linux/SqliteUserDefaults.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

int main(int argc, char** argv) {
  using namespace lumora;
  using platform::Platform;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: first-host BUNDLE_DIR [DEFAULTS_FILE]\n";
    return 1;
  }

  // 1. The platform pieces, before anything reads them: the bundle (the
  //    default is the executable's own folder) and, optionally, the store.
  Platform::setMainBundle(std::make_shared<platform::DirectoryBundle>(argv[1]));
  if (argc == 3) Platform::setStandardUserDefaults(platform::SqliteUserDefaults::open(argv[2]));

  // 2. Start-up: the Configuration finds the keys file in the bundle; a
  //    missing or broken keys file stops the process with a clear message.
  Lumora::initialize(Configuration(Configuration::Environment::sandbox,
                                   LumoraConstants::keysFileName, LogLevel::warn));

  // 3. Events: tracked, and during the first days they move the conversion value.
  Lumora::sendEvent(BasicEvent::pageView("Home"));
  Lumora::sendEvent(Event("note_created", EventProperties{{"words", 42}}));

  // 4. A remote value: fetched in the background; get() waits for it.
  if (auto welcome = Lumora::remoteValue("welcome_text").get()) {
    std::cout << "welcome_text: " << welcome->value.value_or("(not text)") << "\n";
  }

  // 5. A rewarded ad. The ads client starts in the background after
  //    initialize; a request made before it is up ends false at once, so a
  //    host that wants to show an ad this early tries again a little later.
  bool rewarded = false;
  for (int attempt = 0; attempt < 50 && !rewarded; ++attempt) {
    rewarded = Lumora::displayRewardedAd().get();
    if (!rewarded) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::cout << "rewarded: " << (rewarded ? "yes" : "no") << "\n";

  // 6. A purchase of the current offering's monthly package. Client
  //    failures arrive as PurchasesError from get().
  try {
    auto offering = Lumora::fetchCurrentOffering().get();
    if (offering && offering->monthly()) {
      auto result = Lumora::purchase(*offering->monthly(), "first-host").get();
      std::cout << "purchased: " << (result && !result->userCancelled ? "yes" : "no") << "\n";
    }
  } catch (const PurchasesError& error) {
    std::cout << "purchase failed: " << error.description() << "\n";
  }

  // 7. The end: drop the facade. Work still in flight stops with the process.
  Lumora::terminate();
  return 0;
}
