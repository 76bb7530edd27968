// Events: a name with optional properties, and the values a property can hold.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lumora/Export.h"

namespace lumora {

class EventValue;

/// Orders property keys by the Unicode scalar values of their canonical
/// composed (NFC) form, so canonically equivalent keys are one key. Bytes that
/// are not valid UTF-8 are compared as they are. Transparent: lookups take any
/// text without building a std::string.
struct LUMORA_EXPORT PropertyKeyOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

/// An event's properties. Iteration follows `PropertyKeyOrder`, which is also
/// the order of the properties in the event's token. Of two canonically
/// equivalent keys in one initializer list, the first is kept.
using EventProperties = std::map<std::string, EventValue, PropertyKeyOrder>;

/// One property value: null, a Boolean, a whole number (signed or unsigned
/// 64-bit), a floating-point number (double or float), text, a date, a list of
/// values or a map of values. Immutable once built; copies share nested lists
/// and maps.
class LUMORA_EXPORT EventValue {
 public:
  using Date = std::chrono::system_clock::time_point;
  using List = std::vector<EventValue>;

  EventValue() noexcept : value_(nullptr) {}
  EventValue(std::nullptr_t) noexcept : value_(nullptr) {}
  EventValue(bool value) noexcept : value_(value) {}

  /// Whole numbers of any integer type; values that fit stay signed.
  template <class T>
    requires std::integral<T> && (!std::same_as<T, bool>) && (!std::same_as<T, char>) &&
             (!std::same_as<T, wchar_t>) && (!std::same_as<T, char8_t>) &&
             (!std::same_as<T, char16_t>) && (!std::same_as<T, char32_t>)
  EventValue(T value) noexcept : value_(wholeNumber(value)) {}

  EventValue(double value) noexcept : value_(value) {}
  /// Kept as a float, so that its text is the float's own shortest form (4.99f gives "4.99").
  EventValue(float value) noexcept : value_(value) {}
  EventValue(long double value) noexcept : value_(static_cast<double>(value)) {}

  EventValue(std::string value) noexcept : value_(std::move(value)) {}
  EventValue(std::string_view value) : value_(std::string(value)) {}
  /// A null pointer gives the null value.
  EventValue(const char* value);
  EventValue(char* value) : EventValue(static_cast<const char*>(value)) {}

  EventValue(Date value) noexcept : value_(value) {}
  EventValue(List value);
  EventValue(EventProperties value);

  /// The wrapped value, or null when there is none.
  template <class T>
    requires std::constructible_from<EventValue, const T&>
  EventValue(const std::optional<T>& value) : EventValue() {
    if (value) *this = EventValue(*value);
  }

  // A character is neither a number nor a text: say which one is meant.
  EventValue(char) = delete;
  EventValue(wchar_t) = delete;
  EventValue(char8_t) = delete;
  EventValue(char16_t) = delete;
  EventValue(char32_t) = delete;
  // Other pointers would silently become Booleans.
  template <class T>
  EventValue(T*) = delete;

  EventValue(const EventValue&) = default;
  EventValue& operator=(const EventValue& other);
  /// A moved-from value is null.
  EventValue(EventValue&& other) noexcept;
  EventValue& operator=(EventValue&& other) noexcept;
  /// Releases nested lists and maps without recursion, however deep they are.
  ~EventValue();

  /// The held value as T (std::nullptr_t, bool, std::int64_t, std::uint64_t,
  /// double, float, std::string, Date, List or EventProperties), or none when
  /// it holds another kind.
  template <class T>
  const T* as() const noexcept;

  /// Calls `visitor` with the held value, as one of the types of `as`.
  template <class Visitor>
  decltype(auto) visit(Visitor&& visitor) const;

  /// The value's text, as the event token uses it before normalisation: text
  /// as it is; whole numbers in decimal; "true" or "false"; floating-point
  /// numbers in their shortest round-trip form, always with a fractional part
  /// ("3.0", "4.5", "1.0e+16", "nan", "-inf"); dates as
  /// "2024-05-01 08:30:00 +0000" (UTC, whole seconds); null as "null"; lists as
  /// [1, "a"] and maps as {"key": 1}, with texts inside them quoted.
  std::string description() const;

 private:
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, float,
                               std::string, Date, std::shared_ptr<List>,
                               std::shared_ptr<EventProperties>>;

  template <class T>
  static Storage wholeNumber(T value) noexcept {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<std::int64_t>(value);
    } else if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value);
    } else {
      return static_cast<std::uint64_t>(value);
    }
  }

  void releaseNested() noexcept;

  Storage value_;
};

namespace detail {
struct EventAccess;
}

/// An analytics event: a name and optional properties. Absent properties and
/// an empty map are different events with different tokens.
///
///     Event("level_up", {{"world", "Forest Zone"}, {"level", 3}})
///     Event("level_end", {})            // empty properties
///     Event("level_end", std::nullopt)  // no properties
class LUMORA_EXPORT Event {
 public:
  Event(std::string name, EventProperties properties);
  Event(std::string name, std::nullopt_t) noexcept;
  template <class Optional>
    requires std::same_as<std::remove_cvref_t<Optional>, std::optional<EventProperties>>
  Event(std::string name, Optional&& properties)
      : name_(std::move(name)), properties_(std::forward<Optional>(properties)) {}

  /// The event token: the lower-cased name, extended by some or all property
  /// values according to the name's prefix. Computed on each call.
  std::string description() const;

 private:
  friend struct detail::EventAccess;

  std::string name_;
  std::optional<EventProperties> properties_;
};

/// Writes the event's token.
LUMORA_EXPORT std::ostream& operator<<(std::ostream& out, const Event& event);
/// Writes the value's description.
LUMORA_EXPORT std::ostream& operator<<(std::ostream& out, const EventValue& value);

template <class T>
const T* EventValue::as() const noexcept {
  if constexpr (std::same_as<T, List>) {
    const auto* box = std::get_if<std::shared_ptr<List>>(&value_);
    return box ? box->get() : nullptr;
  } else if constexpr (std::same_as<T, EventProperties>) {
    const auto* box = std::get_if<std::shared_ptr<EventProperties>>(&value_);
    return box ? box->get() : nullptr;
  } else {
    return std::get_if<T>(&value_);
  }
}

template <class Visitor>
decltype(auto) EventValue::visit(Visitor&& visitor) const {
  return std::visit(
      [&visitor](const auto& held) -> decltype(auto) {
        using Held = std::remove_cvref_t<decltype(held)>;
        if constexpr (std::same_as<Held, std::shared_ptr<List>> ||
                      std::same_as<Held, std::shared_ptr<EventProperties>>) {
          return std::forward<Visitor>(visitor)(std::as_const(*held));
        } else {
          return std::forward<Visitor>(visitor)(held);
        }
      },
      value_);
}

}  // namespace lumora
