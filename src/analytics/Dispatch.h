// The one dispatcher every host and library event goes through.
#pragma once

#include <memory>

#include "lumora/Event.h"
#include "lumora/Lumora.h"

namespace lumora {

/// Tracks the event on the analytics client, then offers it to the
/// conversion-value manager. Dispatches from any thread are serialised around
/// the conversion-value state (the stored values, the queue, the comparison
/// and the write), process-wide, and return once their event has been
/// decided; the event's token and the events-list test are built before, side
/// by side, and an event the kept checks show can earn nothing (see
/// `ConversionValueManager::lastChecks`) goes no further. The clients are
/// called outside that serialisation, so a client may call back into the
/// library.
void dispatch(const std::shared_ptr<Lumora>& facade, const Event& event);

}  // namespace lumora
