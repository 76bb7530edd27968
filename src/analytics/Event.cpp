/*
 * Builds events, returns their description as the event token, streams it, and orders property
 * keys: bytewise when both are ASCII, canonically otherwise.
 */
#include <ostream>

#include "analytics/EventToken.h"
#include "core/UnicodeText.h"
#include "lumora/Event.h"

namespace lumora {

bool PropertyKeyOrder::operator()(std::string_view a, std::string_view b) const {
  if (text::isAscii(a) && text::isAscii(b)) return a < b;  // ASCII is its own NFC form.
  // Canonically equivalent keys compare equal, so a property map holds them as one key.
  return text::compareCanonically(a, b) < 0;
}

Event::Event(std::string name, EventProperties properties)
    : name_(std::move(name)), properties_(std::move(properties)) {}

Event::Event(std::string name, std::nullopt_t) noexcept : name_(std::move(name)) {}

std::string Event::description() const { return eventToken(*this); }

std::ostream& operator<<(std::ostream& out, const Event& event) {
  return out << event.description();
}

}  // namespace lumora
