// The event token: the normalised text by which the conversion-value files
// (events lists, events queue, sequence files) name an event. The host's
// files match it byte for byte, so every rule here is an external format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lumora/Event.h"
#include "lumora/RawValue.h"

namespace lumora {

namespace detail {

/// Library-side access to the fields an `Event` keeps from the host.
struct EventAccess {
  /// The name exactly as passed in.
  static const std::string& name(const Event& event) noexcept { return event.name_; }
  /// The properties exactly as passed in; none when absent.
  static const std::optional<EventProperties>& properties(const Event& event) noexcept {
    return event.properties_;
  }
};

}  // namespace detail

/// The property keys that the token and the conversion-value manager look up.
enum class EventPropertyKey { name, type, keyAction, productId };

template <>
struct RawValueOf<EventPropertyKey> {
  using type = std::string_view;
};

/// "name", "type", "key_action", "product_id".
std::string_view rawValue(EventPropertyKey key) noexcept;

template <>
LUMORA_HIDDEN std::optional<EventPropertyKey> fromRawValue<EventPropertyKey>(std::string_view raw);

/// How a token is built from the event, chosen by the prefix of its raw name.
/// `nameProperty` and `payment` build it the same way.
enum class EventTokenCategory { nameProperty, payment, contentClick, allProperties };

/// The category of a raw, un-normalised event name, first match wins:
/// "ac_click", "ads" or "page_view" give `nameProperty`; "payment_" gives
/// `payment`; "ac_content" gives `contentClick`; anything else
/// `allProperties`. The prefixes are compared case-sensitively on
/// user-perceived characters.
EventTokenCategory eventTokenCategory(std::string_view eventName) noexcept;

/// Lower-cases `text` with the locale-independent full default mapping, then
/// turns every U+0020 into "_" (each one separately). Nothing else changes.
std::string normalizedTokenText(std::string_view text);

/// The properties in key order (`PropertyKeyOrder`), each as the normalised
/// key, "_" and the normalised value text, joined with "__" and lower-cased
/// once more. An empty map gives the empty text.
std::string formattedProperties(const EventProperties& properties);

/// The normalised text of the property under `key`; none when the event has
/// no properties or no property under that key (canonically equivalent keys
/// are the same key).
std::optional<std::string> propertyValue(const Event& event, EventPropertyKey key);

/// The event's token, as `Event::description()` returns it.
std::string eventToken(const Event& event);

/// Appends `normalizedTokenText(text)` to `out`; returns whether `text` holds
/// bytes outside ASCII (when not, neither does what was appended).
bool appendNormalizedTokenText(std::string& out, std::string_view text);

/// Appends the rest of the event's token to `out`, which holds the token's
/// start: the name's `normalizedTokenText`. Returns whether the text appended
/// holds bytes outside ASCII (when not, neither does what was appended).
bool appendEventTokenAfterName(std::string& out, const Event& event);

/// Appends the event's token to `out` (a caller may reuse one buffer). A
/// caller that holds the name's `normalizedTokenText` already passes it, so
/// that the name is not normalised twice.
void appendEventToken(std::string& out, const Event& event,
                      std::optional<std::string_view> normalizedName = std::nullopt);

}  // namespace lumora
