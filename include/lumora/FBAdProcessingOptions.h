// The host's privacy choices for the Audience Network.
#pragma once

#include "lumora/RequiresCxx20.h"

namespace lumora {

/// Applied by `Lumora::setupfbAdProcessingOptions` at once, never kept. Built
/// from the four flags in this order, e.g. `FBAdProcessingOptions{true, false, true, false}`.
struct FBAdProcessingOptions {
  /// Limited data use: the data-processing options become "LDU".
  bool enableLDU = false;
  /// With `enableLDU`: country code 1 instead of 0.
  bool isCountryUS = false;
  /// With `enableLDU`: state code 1000 instead of 0.
  bool isStateCalifornia = false;
  /// Handed to the Audience Network when tracking is authorized.
  bool advertiserTrackingEnabled = false;
};

}  // namespace lumora
