// The persistent key-value store of the application ("user defaults").
#pragma once

#include "lumora/RequiresCxx20.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lumora/Export.h"

namespace lumora::platform {

using Date = std::chrono::system_clock::time_point;
using Bytes = std::vector<std::uint8_t>;

/// A value the store holds: text, signed 64-bit integer, Boolean, date, bytes
/// or a double (which only a host stores).
using DefaultsValue = std::variant<std::string, std::int64_t, bool, Date, Bytes, double>;

/// A readable text form of a stored value, as the storage log lines show it.
LUMORA_EXPORT std::string describe(const DefaultsValue& value);

/// Typed values stored under text names. Safe for concurrent access from
/// multiple threads; a write is visible to every reader of the same store as
/// soon as the call returns.
class LUMORA_EXPORT UserDefaults {
 public:
  virtual ~UserDefaults();

  /// The value stored under `key`, or none.
  virtual std::optional<DefaultsValue> object(std::string_view key) = 0;
  /// Stores `value` under `key`, replacing any earlier value; none deletes it.
  virtual void set(std::string_view key, const std::optional<DefaultsValue>& value) = 0;
  /// Deletes the entry under `key`, if any.
  virtual void removeObject(std::string_view key) = 0;

  /// Optional: a count that grows with every change of the stored entries,
  /// whichever way the change comes (through any reference to the store, or
  /// from another process when the store sees it). While the count stays the
  /// same, every value read before is still the stored one, so the library
  /// keeps what it read instead of asking the store again. None, the
  /// default, for a store that keeps no such count: every read then asks the
  /// store. A decorator forwards its inner store's count.
  virtual std::optional<std::uint64_t> changeCount() const noexcept;
};

}  // namespace lumora::platform
