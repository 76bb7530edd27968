#include "lumora/Lumora.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ConfigurationAccess.h"
#include "core/Errors.h"
#include "core/Facade.h"
#include "core/Fatal.h"
#include "core/JsonFile.h"
#include "core/KeysDecoder.h"
#include "core/Log.h"
#include "core/SpinThenWaitMutex.h"
#include "core/Startup.h"
#include "core/UnicodeText.h"
#include "lumora/platform/Platform.h"
#include "lumora/platform/linux/DirectoryBundle.h"
#include "platform/ContainedClients.h"
#include "platform/Registry.h"
#include "platform/TaskThreads.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "Lumora";
constexpr std::string_view kTestVariable = "XCTestConfigurationFilePath";
constexpr std::string_view kPreviewVariable = "XCODE_RUNNING_FOR_PREVIEWS";

// The process-wide shared slot. Every operation reads it, so it is striped:
// each thread reads its own stripe, under the stripe's mutex, and copies the
// stripe's own reference to the facade, counted in the stripe's own holder
// (a `shared_ptr` aliasing the facade). Threads sending events at once then
// share no lock and no reference count, where one of each made four threads
// slower than one. A replacement takes every stripe's mutex before it changes
// any, so every reader sees the facade before or after it, never a mix; the
// facade goes when the last stripe's holder and the last operation holding
// it are done, as with one reference.
class SharedSlot {
 public:
  std::shared_ptr<Lumora> get() const {
    const Stripe& stripe = stripes_[threadStripe()];
    const std::lock_guard lock(stripe.mutex);
    return stripe.facade;
  }

  // Puts `facade` in every stripe; returns what they held, for the caller to
  // release outside the locks.
  std::vector<std::shared_ptr<Lumora>> replace(const std::shared_ptr<Lumora>& facade) {
    std::vector<std::shared_ptr<Lumora>> replaced;
    replaced.reserve(kStripes);
    std::array<std::shared_ptr<Lumora>, kStripes> holders;
    for (auto& holder : holders) {
      if (!facade) continue;
      auto owner = std::make_shared<std::shared_ptr<Lumora>>(facade);
      holder = std::shared_ptr<Lumora>(owner, facade.get());
    }
    const std::lock_guard writing(writer_);
    for (Stripe& stripe : stripes_) stripe.mutex.lock();
    for (std::size_t i = 0; i < kStripes; ++i) {
      replaced.push_back(std::exchange(stripes_[i].facade, std::move(holders[i])));
    }
    for (Stripe& stripe : stripes_) stripe.mutex.unlock();
    return replaced;
  }

 private:
  static constexpr std::size_t kStripes = 16;

  struct alignas(64) Stripe {
    mutable SpinThenWaitMutex mutex;
    std::shared_ptr<Lumora> facade;
  };

  // Threads take the stripes in turn, from their first read.
  static std::size_t threadStripe() noexcept {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t stripe = next.fetch_add(1, std::memory_order_relaxed) % kStripes;
    return stripe;
  }

  std::array<Stripe, kStripes> stripes_;
  std::mutex writer_;  // one replacement at a time, so they take the stripes in one order
};

SharedSlot& slot() {
  static SharedSlot* instance = new SharedSlot;  // never destroyed: safe at exit
  return *instance;
}

// "file://" + the absolute path, percent-encoded as a file URL's text.
std::string absoluteUrlText(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : std::filesystem::absolute(file).string()) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' ||
                       c == '.' || c == '~' || c == '+' || c == ',' || c == '@' || c == ':';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// What is wrong when the keys file was not found, and where it was looked for.
std::string whyNotFound(const platform::Bundle& bundle, std::string_view name) {
  const auto* directoryBundle = dynamic_cast<const platform::DirectoryBundle*>(&bundle);
  std::error_code ec;
  if (directoryBundle && !std::filesystem::is_directory(directoryBundle->directory(), ec)) {
    return "The bundle folder \"" + directoryBundle->directory().string() +
           "\" does not exist or is not a folder";
  }
  if (name.empty()) return "No keys-file name was given";
  constexpr std::string_view kExtension = ".json";
  if (name.size() > kExtension.size() &&
      text::lowercased(name.substr(name.size() - kExtension.size())) == kExtension) {
    return "The keys-file name is given without \".json\": use \"" +
           std::string(name.substr(0, name.size() - kExtension.size())) + "\", not \"" +
           std::string(name) + "\"";
  }
  const std::string file = std::string(name) + std::string(kExtension);
  if (directoryBundle) {
    return "The bundle folder \"" + directoryBundle->directory().string() +
           "\" has no file \"" + file + "\"";
  }
  return "The main bundle has no resource \"" + file + "\"";
}

// What is wrong when the keys file was found but could not be read.
std::string whyUnreadable(const std::filesystem::path& url) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(url, ec);
  if (!ec && size > json::kMaxFileBytes) {
    return "The keys file is " + std::to_string(size) + " bytes, more than the " +
           std::to_string(json::kMaxFileBytes >> 20) + " MiB a keys file may hold";
  }
  return "The keys file could not be read";
}

// Reads and decodes the keys file, or writes the two error lines, one line
// saying what is wrong and where, and stops. A member the library does not
// know is warned about either way.
LumoraKeys readKeysFile(const platform::Bundle& bundle, const Configuration& configuration) {
  constexpr std::string_view function = "init(configuration:storage:)";
  const auto& url = detail::ConfigurationAccess::keysFileUrl(configuration);
  std::optional<FileReaderError> failure;
  std::string why;
  KeysFileDecoding decoding;
  if (!url) {
    failure = FileReaderError::fileNotFound;
    why = whyNotFound(bundle, detail::ConfigurationAccess::keysFileName(configuration));
  } else if (auto bytes = readKeysFileBytes(bundle, *url); !bytes) {
    failure = FileReaderError::fileEmpty;
    why = whyUnreadable(*url);
  } else if (decoding = decodeKeysFile(*bytes); !decoding.keys) {
    failure = FileReaderError::fileEmpty;
    why = std::move(decoding.failure);
  }
  if (failure) {
    log(LogLevel::error, "We couldn't find the file at " + (url ? absoluteUrlText(*url) : ""),
        kFile, function, __LINE__);
    log(LogLevel::error, "Please add the file LumoraKeys.json to your project", kFile, function,
        __LINE__);
    log(LogLevel::error, why, kFile, function, __LINE__);
  }
  for (const auto& warning : decoding.warnings) {
    log(LogLevel::warn, warning, kFile, function, __LINE__);
  }
  if (failure) fatalError(localizedDescription(*failure));
  return std::move(*decoding.keys);
}

// Set while `initialize` or `terminate` lets go of the facade it replaced.
thread_local bool releasingReplaced = false;

// The deleter of every facade. The host's own call that ends a facade
// releases it on the host's thread; any other last reference (an operation
// or a completion finishing, perhaps on a client's own thread, whose client
// the facade owns) hands it to a library thread.
void release(Lumora* facade) {
  if (releasingReplaced) {
    delete facade;
  } else {
    // Owned by the task: released once it has run, or when it is dropped at exit.
    platform::runOffThread([owned = std::shared_ptr<Lumora>(facade)] {});
  }
}

// Ends the facade that `initialize` or `terminate` took out of the shared
// slot (every stripe held the same one), then releases it here, outside the
// slot's locks.
void endReplaced(std::vector<std::shared_ptr<Lumora>> replaced) {
  if (replaced.empty() || !replaced.front()) return;
  detail::FacadeAccess::end(*replaced.front());
  releasingReplaced = true;
  replaced.clear();
  releasingReplaced = false;
}

}  // namespace

Lumora::Lumora(const Configuration& configuration, const Storage& storage)
    : members_(std::make_unique<Members>(configuration, storage)) {}

Lumora::~Lumora() = default;

std::shared_ptr<Lumora> detail::FacadeHandle::lock() {
  const std::lock_guard lock(mutex_);
  if (!published_) missed_ = true;
  return facade_.lock();
}

bool detail::FacadeHandle::publish(const std::shared_ptr<Lumora>& facade) {
  const std::lock_guard lock(mutex_);
  facade_ = facade;
  published_ = true;
  return std::exchange(missed_, false);
}

detail::Pieces detail::Pieces::installed() {
  using platform::Platform;
  using platform::contained;
  namespace registry = platform::registry;
  // A default client is made from these very pieces, not from whatever is
  // installed when its slot is first used.
  auto bundle = Platform::mainBundle();
  auto clock = Platform::clock();
  auto device = Platform::device();
  return Pieces{.mainBundle = bundle,
                .userDefaults = Platform::standardUserDefaults(),
                .environment = Platform::environment(),
                .locale = Platform::locale(),
                .clock = clock,
                .uuids = Platform::uuids(),
                .mainQueue = contained(Platform::mainQueue(), "main queue"),
                .backgroundPool = contained(Platform::backgroundPool(), "background pool"),
                .device = device,
                .attributionClient = contained(registry::attributionClient(device)),
                .analyticsService = contained(Platform::analyticsService()),
                .remoteConfigService = contained(registry::remoteConfigService(bundle)),
                .adsClient = contained(registry::adsClient(device)),
                .audienceNetwork = contained(Platform::audienceNetwork()),
                .purchasesClient = contained(registry::purchasesClient(bundle, clock))};
}

std::shared_ptr<Lumora> detail::FacadeAccess::make(const Configuration& configuration) {
  // Every piece is taken here, once: the whole start-up and every later use
  // go through this facade's copy.
  Pieces pieces = Pieces::installed();
  std::shared_ptr<Lumora> facade(
      new Lumora(configuration, Storage::userDefaults(pieces.userDefaults)), release);
  Lumora& self = *facade;
  Lumora::Members& m = *facade->members_;
  m.pieces = std::move(pieces);
  const Pieces& p = m.pieces;

  setCurrentLogLevel(configuration.logLevel);
  const LumoraKeys keys = readKeysFile(*p.mainBundle, configuration);

  if (!p.environment->value(kTestVariable)) {
    startup::initAdjust(self, keys.adjust());
    startup::initAmplitude(self, keys.amplitude());
    if (keys.revenueCat()) startup::initRevenueCat(self, *keys.revenueCat());
    if (keys.firebase()) startup::initFriebase(self, *keys.firebase());
    if (keys.applovin()) startup::initApplovin(self, *keys.applovin());
  }

  startup::initConversionValueManager(self, keys, p.locale->regionCode(),
                                      Storage::userDefaults(p.userDefaults));
  startup::setupAmplitudeUserId(self);
  startup::sendAppOpenEvent(self);

  // Only now do the clients' callbacks reach the facade. An attribution
  // change that arrived during the start-up found nothing: it is made up for
  // from the client's current attribution.
  if (m.self->publish(facade) && m.adjust) {
    m.adjust->attributionChanged(p.attributionClient->attribution());
  }
  return facade;
}

std::shared_ptr<Lumora> detail::FacadeAccess::current() { return slot().get(); }

std::shared_ptr<Lumora> Lumora::shared() {
  if (auto facade = slot().get()) return facade;
  // No facade yet: the preview check reads the environment installed now.
  if (platform::Platform::environment()->value(kPreviewVariable) == "1") {
    // Design-time preview: a substitute facade without a keys file, whose
    // start-up ends in the keys-file stop.
    auto substitute = detail::FacadeAccess::make(detail::ConfigurationAccess::withoutKeysFile(
        Configuration::Environment::test, LogLevel::info));
    slot().replace(substitute);
    return substitute;
  }
  constexpr std::string_view message =
      "Please call LumoraManager.initialize(...) before accessing the shared instance.";
  log(LogLevel::error, message, kFile, "shared", __LINE__);
  fatalError(message);
}

bool Lumora::isInitialized() {
  return slot().get() != nullptr;
}

void Lumora::initialize(const Configuration& configuration) {
  const Configuration copy = configuration;
  auto facade = detail::FacadeAccess::make(copy);
  endReplaced(slot().replace(facade));
}

void Lumora::terminate() { endReplaced(slot().replace(nullptr)); }

void detail::FacadeAccess::end(Lumora& facade) {
  Lumora::Members& m = *facade.members_;
  m.apploving->close();
  if (m.pieces.purchasesClient) m.pieces.purchasesClient->release();
}

}  // namespace lumora
