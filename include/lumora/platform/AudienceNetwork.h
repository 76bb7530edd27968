// The Audience Network client's process-wide privacy settings.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <string>
#include <vector>

#include "lumora/Export.h"

namespace lumora::platform::ads {

/// Under the client contract of `Platform.h`: safe for concurrent use; a
/// setting whose call throws is dropped.
class LUMORA_EXPORT AudienceNetworkSettings {
 public:
  virtual ~AudienceNetworkSettings();
  virtual void setAdvertiserTrackingEnabled(bool enabled) = 0;
  /// The data-processing options with a country code and a state code.
  virtual void setDataProcessingOptions(const std::vector<std::string>& options, int country,
                                        int state) = 0;
  /// The data-processing options alone.
  virtual void setDataProcessingOptions(const std::vector<std::string>& options) = 0;
};

}  // namespace lumora::platform::ads
