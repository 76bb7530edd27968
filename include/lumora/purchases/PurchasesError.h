// The error the purchase operations pass on from the purchases client.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "lumora/Export.h"

namespace lumora {

/// The purchases client's error, as `get()` on a purchase operation's future
/// throws it: the client's code and description, unchanged.
class LUMORA_EXPORT PurchasesError : public std::runtime_error {
 public:
  PurchasesError(std::int64_t code, const std::string& description);

  std::int64_t code() const noexcept { return code_; }
  /// The client's description; also `what()`.
  std::string description() const { return what(); }

 private:
  std::int64_t code_;
};

}  // namespace lumora
