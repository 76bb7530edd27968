#include "analytics/EventToken.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "analytics/EventValueText.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace {

using detail::EventAccess;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr std::string_view kSeparator = "__";
// Stands in for a missing "key_action" in content-click tokens.
constexpr std::string_view kMissingKeyAction = "0";

// Lower-cases A-Z and turns spaces into "_" in eight bytes at once. Exact when
// every byte is ASCII: then no sum carries into the next byte.
std::uint64_t normalizedAsciiWord(std::uint64_t word) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  const std::uint64_t fromA = word + kOnes * (0x80 - 'A');      // high bit: byte >= 'A'
  const std::uint64_t beyondZ = word + kOnes * (0x80 - 'Z' - 1);  // high bit: byte > 'Z'
  const std::uint64_t upper = fromA & ~beyondZ & kHigh;
  const std::uint64_t notSpace = word ^ (kOnes * ' ');  // zero bytes: spaces
  const std::uint64_t space = ~((notSpace + kOnes * 0x7f) | notSpace) & kHigh;
  return word + (upper >> 2) + (space >> 7) * ('_' - ' ');
}

// Appends the normalised text; returns whether it holds bytes outside ASCII.
// ASCII text is copied and rewritten in place in one pass, eight bytes at a
// time, without ICU.
bool appendNormalized(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.append(text);
  char* it = out.data() + start;
  char* const end = out.data() + out.size();
  std::uint64_t seen = 0;
  for (; end - it >= 8; it += 8) {
    std::uint64_t word;
    std::memcpy(&word, it, sizeof word);
    seen |= word;
    word = normalizedAsciiWord(word);  // discarded below unless all ASCII
    std::memcpy(it, &word, sizeof word);
  }
  for (; it != end; ++it) {
    const char c = *it;
    seen |= static_cast<unsigned char>(c);
    if (c == ' ') {
      *it = '_';
    } else if (c >= 'A' && c <= 'Z') {
      *it = static_cast<char>(c - 'A' + 'a');
    }
  }
  if ((seen & 0x8080808080808080) == 0) return false;
  out.resize(start);
  text::appendLowercased(out, text);
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == ' ') out[i] = '_';
  }
  return true;
}

// Room the normalised value text needs; exact for ASCII text, an upper bound
// for numbers and Booleans, a guess for the rest.
std::size_t estimatedLength(const EventValue& value) noexcept {
  return value.visit(Overloaded{
      [](const std::string& s) { return s.size(); },
      [](const EventValue::List&) -> std::size_t { return 16; },
      [](const EventProperties&) -> std::size_t { return 16; },
      [](const auto&) -> std::size_t { return detail::kValueTextCapacity; },
  });
}

// Appends the normalised description of `value`; returns whether it holds
// bytes outside ASCII. Number and Boolean texts are lower-case ASCII without
// spaces already, so they go in as they are.
bool appendNormalizedValue(std::string& out, const EventValue& value) {
  char buffer[detail::kValueTextCapacity];
  return value.visit(Overloaded{
      [&](const std::string& s) { return appendNormalized(out, s); },
      [&](std::int64_t n) {
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
        return false;
      },
      [&](std::uint64_t n) {
        out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
        return false;
      },
      [&](bool b) {
        out += b ? "true" : "false";
        return false;
      },
      [&](double d) {
        out.append(buffer, detail::formatFloating(d, buffer));
        return false;
      },
      [&](float f) {
        out.append(buffer, detail::formatFloating(f, buffer));
        return false;
      },
      [&](std::nullptr_t) {
        out += "null";
        return false;
      },
      [&](EventValue::Date d) {
        return appendNormalized(out, std::string_view(buffer, detail::formatDate(d, buffer)));
      },
      [&](const auto&) {  // Lists and maps.
        std::string description;
        detail::appendDescription(description, value);
        return appendNormalized(out, description);
      },
  });
}

const EventValue* findProperty(const Event& event, EventPropertyKey key) {
  const auto& properties = EventAccess::properties(event);
  if (!properties) return nullptr;
  const auto found = properties->find(rawValue(key));
  return found == properties->end() ? nullptr : &found->second;
}

std::size_t estimatedLength(const EventProperties& properties) noexcept {
  std::size_t length = 0;
  for (const auto& [key, value] : properties) {
    length += key.size() + 1 + estimatedLength(value) + kSeparator.size();
  }
  return length;
}

void appendFormattedProperties(std::string& out, const EventProperties& properties) {
  const std::size_t start = out.size();
  bool beyondAscii = false;
  bool first = true;
  for (const auto& [key, value] : properties) {
    if (!first) out += kSeparator;
    first = false;
    beyondAscii |= appendNormalized(out, key);
    out += '_';
    beyondAscii |= appendNormalizedValue(out, value);
  }
  // The joined text is lower-cased once more. Lower-cased ASCII stays as it
  // is, so only text with other characters takes the second pass.
  if (beyondAscii) {
    const std::string once(out, start);
    out.resize(start);
    text::appendLowercased(out, once);
  }
}

}  // namespace

std::string_view rawValue(EventPropertyKey key) noexcept {
  switch (key) {
    case EventPropertyKey::name:
      return "name";
    case EventPropertyKey::type:
      return "type";
    case EventPropertyKey::keyAction:
      return "key_action";
    case EventPropertyKey::productId:
      return "product_id";
  }
  return {};
}

template <>
std::optional<EventPropertyKey> fromRawValue<EventPropertyKey>(std::string_view raw) {
  for (const auto key : {EventPropertyKey::name, EventPropertyKey::type,
                         EventPropertyKey::keyAction, EventPropertyKey::productId}) {
    if (rawValue(key) == raw) return key;
  }
  return std::nullopt;
}

EventTokenCategory eventTokenCategory(std::string_view eventName) noexcept {
  using text::hasCharacterPrefix;
  // Every prefix begins with "a" or "p": any other name is settled at once.
  if (eventName.empty() || (eventName[0] != 'a' && eventName[0] != 'p')) {
    return EventTokenCategory::allProperties;
  }
  if (hasCharacterPrefix(eventName, "ac_click") || hasCharacterPrefix(eventName, "ads") ||
      hasCharacterPrefix(eventName, "page_view")) {
    return EventTokenCategory::nameProperty;
  }
  if (hasCharacterPrefix(eventName, "payment_")) return EventTokenCategory::payment;
  if (hasCharacterPrefix(eventName, "ac_content")) return EventTokenCategory::contentClick;
  return EventTokenCategory::allProperties;
}

std::string normalizedTokenText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendNormalized(out, text);
  return out;
}

std::string formattedProperties(const EventProperties& properties) {
  std::string out;
  out.reserve(estimatedLength(properties));
  appendFormattedProperties(out, properties);
  return out;
}

std::optional<std::string> propertyValue(const Event& event, EventPropertyKey key) {
  const EventValue* value = findProperty(event, key);
  if (value == nullptr) return std::nullopt;
  std::string out;
  out.reserve(estimatedLength(*value));
  appendNormalizedValue(out, *value);
  return out;
}

void appendEventToken(std::string& token, const Event& event,
                      std::optional<std::string_view> normalizedName) {
  const std::string& name = EventAccess::name(event);
  const auto appendName = [&] {
    if (normalizedName) {
      token.append(*normalizedName);
    } else {
      appendNormalized(token, name);
    }
  };
  switch (eventTokenCategory(name)) {
    case EventTokenCategory::nameProperty:
    case EventTokenCategory::payment: {
      const EventValue* value = findProperty(event, EventPropertyKey::name);
      token.reserve(token.size() + name.size() +
                    (value ? kSeparator.size() + estimatedLength(*value) : 0));
      appendName();
      if (value != nullptr) {
        token += kSeparator;
        appendNormalizedValue(token, *value);
      }
      break;
    }
    case EventTokenCategory::contentClick: {
      const EventValue* type = findProperty(event, EventPropertyKey::type);
      const EventValue* keyAction =
          type != nullptr ? findProperty(event, EventPropertyKey::keyAction) : nullptr;
      token.reserve(token.size() + name.size() +
                    (type ? 2 * kSeparator.size() + estimatedLength(*type) +
                                (keyAction ? estimatedLength(*keyAction) : kMissingKeyAction.size())
                          : 0));
      appendName();
      if (type != nullptr) {
        token += kSeparator;
        appendNormalizedValue(token, *type);
        token += kSeparator;
        if (keyAction != nullptr) {
          appendNormalizedValue(token, *keyAction);
        } else {
          token += kMissingKeyAction;
        }
      }
      break;
    }
    case EventTokenCategory::allProperties: {
      const auto& properties = EventAccess::properties(event);
      token.reserve(token.size() + name.size() +
                    (properties ? kSeparator.size() + estimatedLength(*properties) : 0));
      appendName();
      if (properties) {
        token += kSeparator;
        appendFormattedProperties(token, *properties);
      }
      break;
    }
  }
}

std::string eventToken(const Event& event) {
  std::string token;
  appendEventToken(token, event);
  return token;
}

}  // namespace lumora
