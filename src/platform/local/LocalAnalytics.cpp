#include <atomic>
#include <memory>
#include <mutex>

#include "lumora/platform/local/LocalAnalyticsService.h"
#include "platform/local/CallLog.h"

namespace lumora::platform::analytics {

Plugin::~Plugin() = default;
AnalyticsClient::~AnalyticsClient() = default;
AnalyticsService::~AnalyticsService() = default;

void Plugin::setup(const std::shared_ptr<AnalyticsClient>& client) { client_ = client; }

struct LocalAnalyticsService::State {
  mutable std::mutex mutex;
  CallLog log{"Analytics"};
  std::vector<EventRecord> events;
  std::optional<Configuration> configuration;
  std::optional<std::string> userId;
  std::map<std::string, std::string> userProperties;


  void record(const std::string& line) { log.record(line); }
};

namespace {

std::string describe(const EventRecord& event) {
  std::string text = event.eventType;
  if (event.eventProperties) {
    text.append(" ").append(EventValue(*event.eventProperties).description());
  }
  return text;
}

class LocalClient final : public AnalyticsClient,
                          public std::enable_shared_from_this<LocalClient> {
 public:
  LocalClient(Configuration configuration, std::shared_ptr<LocalAnalyticsService::State> state)
      : configuration_(std::move(configuration)), state_(std::move(state)) {}

  void track(EventRecord event) override {
    const Plugins& plugins = *plugins_.load(std::memory_order_acquire);
    for (const auto& plugin : plugins) {
      if (plugin->type() != Plugin::Type::enrichment) continue;
      auto enriched = plugin->execute(std::move(event));
      if (!enriched) return;
      event = std::move(*enriched);
    }
    if (state_->log.wanted()) {
      state_->record("track " + describe(event) + " deviceId=" + event.deviceId.value_or("none") +
                     " idfa=" + event.idfa.value_or("none"));
    }
    if (state_->log.recording()) {
      const std::lock_guard lock(state_->mutex);
      state_->events.push_back(event);
    }
    if (configuration_.callback) configuration_.callback(event, 200, "Event sent");
  }

  void identify(const Identify& identify) override {
    for (const auto& [key, value] : identify.set) {
      state_->record("identify $set " + key + "=" + value);
      const std::lock_guard lock(state_->mutex);
      if (state_->log.recording()) state_->userProperties[key] = value;
    }
  }

  void setUserId(const std::string& userId) override {
    state_->record("setUserId " + userId);
    const std::lock_guard lock(state_->mutex);
    state_->userId = userId;
  }

  void add(std::shared_ptr<Plugin> plugin) override {
    plugin->setup(shared_from_this());
    const std::lock_guard lock(mutex_);  // one addition at a time
    auto plugins = std::make_unique<Plugins>(*plugins_.load(std::memory_order_relaxed));
    plugins->push_back(std::move(plugin));
    plugins_.store(plugins.get(), std::memory_order_release);
    lists_.push_back(std::move(plugins));
  }

 private:
  // Replaced whole by each addition, so that an event reads the list without
  // a lock or a reference count (threads sending at once would contend for
  // either). Every list made stays until the client goes, so a list an event
  // is reading is never freed under it; a client gets a plugin or two.
  using Plugins = std::vector<std::shared_ptr<Plugin>>;

  const Configuration configuration_;
  std::shared_ptr<LocalAnalyticsService::State> state_;
  std::mutex mutex_;  // one addition at a time
  std::vector<std::unique_ptr<const Plugins>> lists_ = [] {
    std::vector<std::unique_ptr<const Plugins>> first;
    first.push_back(std::make_unique<const Plugins>());
    return first;
  }();
  std::atomic<const Plugins*> plugins_{lists_.front().get()};
};

std::string levelName(LogLevel level) {
  static constexpr const char* names[] = {"off", "error", "warn", "log", "debug"};
  return names[static_cast<int>(level)];
}

}  // namespace

LocalAnalyticsService::LocalAnalyticsService() : state_(std::make_shared<State>()) {}
LocalAnalyticsService::~LocalAnalyticsService() = default;

std::shared_ptr<AnalyticsClient> LocalAnalyticsService::makeClient(
    const Configuration& configuration) {
  const auto& t = configuration.trackingOptions;
  // The API key is a secret: only its length is traced.
  state_->record("makeClient apiKey=<" + std::to_string(configuration.apiKey.size()) +
                 " characters> instance=" + configuration.instanceName +
                 " logLevel=" + levelName(configuration.logLevel) + " logger=" +
                 (configuration.loggerProvider ? levelName(configuration.loggerProvider->logLevel)
                                               : std::string("none")) +
                 " ipAddress=" + (t.ipAddress ? "on" : "off") + " carrier=" +
                 (t.carrier ? "on" : "off") + " city=" + (t.city ? "on" : "off") +
                 " latLng=" + (t.latLng ? "on" : "off"));
  {
    const std::lock_guard lock(state_->mutex);
    state_->configuration = configuration;
  }
  return std::make_shared<LocalClient>(configuration, state_);
}

void LocalAnalyticsService::setTracer(Tracer tracer) { state_->log.setTracer(std::move(tracer)); }

void LocalAnalyticsService::setRecording(bool recording) { state_->log.setRecording(recording); }

std::vector<EventRecord> LocalAnalyticsService::events() const {
  const std::lock_guard lock(state_->mutex);
  return state_->events;
}

std::vector<std::string> LocalAnalyticsService::calls() const { return state_->log.lines(); }

std::optional<Configuration> LocalAnalyticsService::lastConfiguration() const {
  const std::lock_guard lock(state_->mutex);
  return state_->configuration;
}

std::optional<std::string> LocalAnalyticsService::userId() const {
  const std::lock_guard lock(state_->mutex);
  return state_->userId;
}

std::map<std::string, std::string> LocalAnalyticsService::userProperties() const {
  const std::lock_guard lock(state_->mutex);
  return state_->userProperties;
}

void LocalAnalyticsService::clear() {
  const std::lock_guard lock(state_->mutex);
  state_->events.clear();
  state_->log.clear();
  state_->userProperties.clear();
  state_->userId.reset();
}

}  // namespace lumora::platform::analytics
