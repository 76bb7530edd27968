// Stopping the process on a set-up error of the host.
#pragma once

#include <string_view>

namespace lumora {

/// Writes "Fatal error: " + message on the standard error and aborts.
[[noreturn]] void fatalError(std::string_view message);

}  // namespace lumora
