// The one dispatcher every host and library event goes through.
#pragma once

#include "lumora/Event.h"
#include "lumora/Lumora.h"

namespace lumora {

/// Tracks the event on the analytics client, then offers it to the
/// conversion-value manager. Dispatches from any thread are serialised around
/// the conversion-value state, process-wide.
void dispatch(Lumora& facade, const Event& event);

}  // namespace lumora
