// The local stand-in for the analytics service.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumora/Export.h"
#include "lumora/platform/AnalyticsClient.h"
#include "lumora/platform/local/Tracer.h"

namespace lumora::platform::analytics {

/// The local stand-in: clients that send nothing anywhere, run their
/// enrichment plug-ins and call the event callback; with recording on they
/// also keep every call.
class LUMORA_EXPORT LocalAnalyticsService final : public AnalyticsService {
 public:
  LocalAnalyticsService();
  ~LocalAnalyticsService() override;

  std::shared_ptr<AnalyticsClient> makeClient(const Configuration& configuration) override;

  void setTracer(Tracer tracer);
  /// Whether calls, events and user properties are kept (off by default, so
  /// that a host keeps nothing per event; tests switch it on to read them).
  void setRecording(bool recording);

  /// The events as sent (after the plug-ins), of every client made, while recording.
  std::vector<EventRecord> events() const;
  std::vector<std::string> calls() const;
  std::optional<Configuration> lastConfiguration() const;
  std::optional<std::string> userId() const;
  std::map<std::string, std::string> userProperties() const;
  void clear();

  /// The state shared by the service and the clients it made.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace lumora::platform::analytics
