/*
 * Wraps a client error code and description as a runtime_error.
 */
#include "lumora/purchases/PurchasesError.h"

namespace lumora {

PurchasesError::PurchasesError(std::int64_t code, const std::string& description)
    : std::runtime_error(description), code_(code) {}

}  // namespace lumora
