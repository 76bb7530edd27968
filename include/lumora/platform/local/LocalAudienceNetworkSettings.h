// The local stand-in for the Audience Network settings.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <memory>
#include <string>
#include <vector>

#include "lumora/Export.h"
#include "lumora/platform/AudienceNetwork.h"
#include "lumora/platform/local/Tracer.h"

namespace lumora::platform::ads {

/// The local Audience Network settings: traces each call, and records it
/// when asked to.
class LUMORA_EXPORT LocalAudienceNetworkSettings final : public AudienceNetworkSettings {
 public:
  LocalAudienceNetworkSettings();
  ~LocalAudienceNetworkSettings() override;
  LocalAudienceNetworkSettings(const LocalAudienceNetworkSettings&) = delete;
  LocalAudienceNetworkSettings& operator=(const LocalAudienceNetworkSettings&) = delete;

  void setAdvertiserTrackingEnabled(bool enabled) override;
  void setDataProcessingOptions(const std::vector<std::string>& options, int country,
                                int state) override;
  void setDataProcessingOptions(const std::vector<std::string>& options) override;

  void setTracer(Tracer tracer);
  /// Whether calls are kept in `calls()` (off by default).
  void setRecording(bool recording);
  std::vector<std::string> calls() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumora::platform::ads
