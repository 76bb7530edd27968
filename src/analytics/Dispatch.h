// The one dispatcher every host and library event goes through.
#pragma once

#include <memory>

#include "lumora/Event.h"
#include "lumora/Lumora.h"

namespace lumora {

/// Tracks the event, then offers it to the conversion-value manager. The
/// conversion-value part of dispatches from any thread runs under one mutex,
/// process-wide; the event's token and the events-list test are built
/// before, side by side, and an event the kept checks show can earn nothing
/// (see `ConversionValueManager::lastChecks`) goes no further. Each dispatch
/// then sends its own update, if any, in the order of the writes, outside
/// the mutex, so a client may call back into the library. A store that
/// throws is logged and the event goes no further; what the clients throw
/// (their decorators contain it) passes once every update is sent.
void dispatch(const std::shared_ptr<Lumora>& facade, const Event& event);

}  // namespace lumora
