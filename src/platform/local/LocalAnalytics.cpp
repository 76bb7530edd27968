/*
 * Imitates an analytics service inside the process. LocalAnalyticsService makes clients that all
 * share one State: the call log, the recorded events, the last configuration, the user id and the
 * user properties, which the service's accessors read back under the State mutex. A client passes
 * each tracked event through its enrichment plug-ins in the order they were added. It then traces
 * the event, keeps it while recording is on, and reports it to the configuration's callback with
 * status 200. Plug-ins sit in a list that only grows, so tracking walks it without a lock while
 * add appends.
 */
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "lumora/platform/local/LocalAnalyticsService.h"
#include "platform/local/CallLog.h"

namespace lumora::platform::analytics {

Plugin::~Plugin() = default;
AnalyticsClient::~AnalyticsClient() = default;
AnalyticsService::~AnalyticsService() = default;

// Keeps the client the plug-in was added to; add calls this before the plug-in is linked in.
void Plugin::setup(const std::shared_ptr<AnalyticsClient>& client) { client_ = client; }

// Shared by the service and every client it made, so events from all clients go into one list.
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

// The event type, followed by the description of its properties when there are any.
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
    // The first enrichment plug-in's record is sent from where it was
    // returned: one move of the record fewer for the usual single plug-in.
    for (auto link = first_.load(std::memory_order_acquire); link; link = link->next()) {
      // Plug-ins of other types never see the event.
      if (link->plugin->type() != Plugin::Type::enrichment) continue;
      auto enriched = link->plugin->execute(std::move(event));
      // If the first enrichment plug-in returns nothing, the event is dropped. With no enrichment
      // plug-in at all, the loop ends and the original event is sent.
      if (enriched) enrichAndSend(link->next(), *enriched);
      return;
    }
    send(event);
  }

  void identify(const Identify& identify) override {
    for (const auto& [key, value] : identify.set) {
      state_->record("identify $set " + key + "=" + value);
      const std::lock_guard lock(state_->mutex);
      // The trace is written every time, but the property is kept only while recording; a later
      // value for the same key replaces the earlier one.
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
    // A deque does not move its existing elements on emplace_back, so the Link pointers already
    // published stay valid.
    const Link* added = &links_.emplace_back(std::move(plugin));
    // For the first plug-in the head pointer is set; otherwise the link before it is. For the
    // third plug-in, size is 3, so links_[1].following points to the new link.
    auto& previous = links_.size() == 1 ? first_ : links_[links_.size() - 2].following;
    // The release store pairs with the acquire loads in track and next(), so a walker that reaches
    // the link sees it fully built.
    previous.store(added, std::memory_order_release);
  }

 private:
  // The plug-ins in the order of their addition, a list that only grows: an
  // event walks it without a lock or a reference count, and a plug-in added
  // meanwhile is seen or not.
  struct Link {
    explicit Link(std::shared_ptr<Plugin> p) : plugin(std::move(p)) {}
    const Link* next() const { return following.load(std::memory_order_acquire); }
    const std::shared_ptr<Plugin> plugin;
    std::atomic<const Link*> following{nullptr};
  };

  // Runs the enrichment plug-ins from `link` on, each on what the one before
  // returned, then sends the record; a plug-in returning none drops it.
  void enrichAndSend(const Link* link, EventRecord& event) {
    for (; link; link = link->next()) {
      if (link->plugin->type() != Plugin::Type::enrichment) continue;
      auto enriched = link->plugin->execute(std::move(event));
      if (!enriched) return;
      // Each plug-in gets what the one before returned, not the original event.
      event = std::move(*enriched);
    }
    send(event);
  }

  void send(const EventRecord& event) {
    // The trace line is built only when the log says it wants one.
    if (state_->log.wanted()) {
      state_->record("track " + describe(event) + " deviceId=" + event.deviceId.value_or("none") +
                     " idfa=" + event.idfa.value_or("none"));
    }
    // Events are kept only while recording; the callback below runs either way.
    if (state_->log.recording()) {
      const std::lock_guard lock(state_->mutex);
      state_->events.push_back(event);
    }
    // One string, built once, serves as the message for every callback.
    static const std::string sent = "Event sent";
    if (configuration_.callback) configuration_.callback(event, 200, sent);
  }

  const Configuration configuration_;
  std::shared_ptr<LocalAnalyticsService::State> state_;
  std::mutex mutex_;
  std::deque<Link> links_;  // under mutex_; its elements never move
  std::atomic<const Link*> first_{nullptr};
};

std::string levelName(LogLevel level) {
  static constexpr const char* names[] = {"off", "error", "warn", "log", "debug"};
  // Maps the level by its enumerator value, in the order off, error, warn, log, debug.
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
    // Each makeClient replaces the stored configuration, so lastConfiguration reports the most
    // recent one.
    state_->configuration = configuration;
  }
  // The client keeps its own copy of the configuration, and its callback comes from that copy.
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

// Clears events, trace lines, user properties and user id, but keeps the last configuration.
void LocalAnalyticsService::clear() {
  const std::lock_guard lock(state_->mutex);
  state_->events.clear();
  state_->log.clear();
  state_->userProperties.clear();
  state_->userId.reset();
}

}  // namespace lumora::platform::analytics
