// The seam's pieces whose defaults are made from other pieces.
#pragma once

#include <memory>

#include "lumora/platform/Platform.h"

namespace lumora::platform::registry {

// Each gives the client installed in its slot or, when none is, the default
// made from the given pieces. A default is made once per set of pieces and
// shared while the set stays the same, so a facade's defaults always use
// that facade's own pieces.
std::shared_ptr<attribution::AttributionClient> attributionClient(
    const std::shared_ptr<Device>& device);
std::shared_ptr<remoteconfig::RemoteConfigService> remoteConfigService(
    const std::shared_ptr<Bundle>& bundle);
std::shared_ptr<ads::AdsClient> adsClient(const std::shared_ptr<Device>& device);
std::shared_ptr<purchases::PurchasesClient> purchasesClient(const std::shared_ptr<Bundle>& bundle,
                                                            const std::shared_ptr<Clock>& clock);

}  // namespace lumora::platform::registry
