// Raw-value conversions shared by the library's public enumerations.
//
// Each enumeration E with raw values provides `rawValue(E)` and a
// specialisation of `fromRawValue<E>(raw)`, which yields no value for any raw
// value that is not one of E's. A public enumeration declares its
// specialisation LUMORA_EXPORT, an internal one LUMORA_HIDDEN.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <optional>

#include "lumora/Export.h"

namespace lumora {

/// The raw type of enumeration E; specialised beside each enumeration.
template <class E>
struct RawValueOf;

/// Builds E from its raw value; none for any other raw value.
template <class E>
std::optional<E> fromRawValue(typename RawValueOf<E>::type raw);

}  // namespace lumora
