// The start-up stages that the subsystems own. Each sets its own member of the
// facade under construction; a stage that has not run leaves it absent.
#pragma once

#include <optional>
#include <string>

#include "core/Storage.h"
#include "lumora/Lumora.h"
#include "lumora/LumoraKeys.h"

namespace lumora::startup {

// Outside clients, in start-up order (skipped as a whole under the test variable).
void initAdjust(Lumora& facade, const std::string& key);
void initAmplitude(Lumora& facade, const std::string& key);
void initRevenueCat(Lumora& facade, const LumoraKeys::RevenueCat& keys);
void initFriebase(Lumora& facade, const LumoraKeys::FirebaseOptions& keys);
void initApplovin(Lumora& facade, const LumoraKeys::Applovin& keys);

// The conversion-value manager, from the keys, the region and a second Storage.
void initConversionValueManager(Lumora& facade, const LumoraKeys& keys,
                                const std::optional<std::string>& region, const Storage& storage);

// The analytics start-up.
void setupAmplitudeUserId(Lumora& facade);
void sendAppOpenEvent(Lumora& facade);

}  // namespace lumora::startup
