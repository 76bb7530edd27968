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

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <string>

namespace {

namespace ads = lumora::platform::ads;

// The ads client passed through, telling when it has started. The library
// starts the ads client in the background after initialize and takes it into
// use when the client's initialization answers; a rewarded request made
// before then ends false at once (its "ads_rewarded_show" is sent all the
// same). So a host that wants an ad this early waits, a bounded time, for that
// answer instead of asking again and again.
class StartedAdsClient final : public ads::AdsClient {
 public:
  explicit StartedAdsClient(std::shared_ptr<ads::AdsClient> inner)
      : inner_(std::move(inner)), started_(signal_->promise.get_future().share()) {}

  /// Whether the client has started within `bound`.
  bool waitUntilStarted(std::chrono::milliseconds bound) const {
    return started_.wait_for(bound) == std::future_status::ready;
  }

  std::shared_ptr<ads::Sdk> sharedSdk(const std::string& sdkKey) override {
    auto sdk = inner_->sharedSdk(sdkKey);
    return sdk ? std::make_shared<Sdk>(std::move(sdk), signal_) : nullptr;
  }
  std::shared_ptr<ads::Ad> newInterstitialAd(const std::string& adUnit,
                                             const std::shared_ptr<ads::Sdk>& sdk) override {
    return inner_->newInterstitialAd(adUnit, Sdk::innerOf(sdk));
  }
  std::shared_ptr<ads::Ad> sharedRewardedAd(const std::string& adUnit,
                                            const std::shared_ptr<ads::Sdk>& sdk) override {
    return inner_->sharedRewardedAd(adUnit, Sdk::innerOf(sdk));
  }

 private:
  struct Signal {
    std::atomic<bool> given{false};
    std::promise<void> promise;
  };

  // The SDK object passed through; its initialization's first answer is
  // signalled once the library has taken it.
  class Sdk final : public ads::Sdk {
   public:
    Sdk(std::shared_ptr<ads::Sdk> inner, std::shared_ptr<Signal> signal)
        : inner_(std::move(inner)), signal_(std::move(signal)) {}
    static std::shared_ptr<ads::Sdk> innerOf(const std::shared_ptr<ads::Sdk>& sdk) {
      return sdk ? static_cast<const Sdk&>(*sdk).inner_ : nullptr;
    }
    void initialize(std::function<void(const ads::Configuration&)> completion) override {
      inner_->initialize([completion, signal = signal_](const ads::Configuration& configuration) {
        completion(configuration);
        if (!signal->given.exchange(true)) signal->promise.set_value();
      });
    }
    void setMediationProvider(const std::string& provider) override {
      inner_->setMediationProvider(provider);
    }
    void setVerboseLogging(bool verbose) override { inner_->setVerboseLogging(verbose); }
    bool isInitialized() override { return inner_->isInitialized(); }
    void showMediationDebugger() override { inner_->showMediationDebugger(); }

   private:
    std::shared_ptr<ads::Sdk> inner_;
    std::shared_ptr<Signal> signal_;
  };

  std::shared_ptr<ads::AdsClient> inner_;
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
  std::shared_future<void> started_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace lumora;
  using platform::Platform;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: first-host BUNDLE_DIR [DEFAULTS_FILE]\n";
    return 1;
  }

  // 1. The platform pieces, before anything reads them: the bundle (the
  //    default is the executable's own folder), optionally the store, and
  //    the ads client (the default stand-in, passed through to see it start).
  Platform::setMainBundle(std::make_shared<platform::DirectoryBundle>(argv[1]));
  if (argc == 3) Platform::setStandardUserDefaults(platform::SqliteUserDefaults::open(argv[2]));
  const auto adsClient = std::make_shared<StartedAdsClient>(Platform::adsClient());
  Platform::setAdsClient(adsClient);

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

  // 5. A rewarded ad, asked for once. Every request sends "ads_rewarded_show",
  //    an analytics event that may also move the conversion value, so the
  //    host asks only when the ads client has started, waiting for that a
  //    bounded time.
  bool rewarded = false;
  if (adsClient->waitUntilStarted(std::chrono::seconds(5))) {
    rewarded = Lumora::displayRewardedAd().get();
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
