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

// Rewrites `size` bytes at `at` (fewer than eight) as `normalizedAsciiWord`
// does, with at most two loads of a power-of-two width that may overlap:
// rewriting a byte twice gives what rewriting it once gives. Returns the
// bytes read, ORed together.
template <class Word>
std::uint64_t normalizeOverlapping(char* at, std::size_t size) noexcept {
  Word head;
  Word tail;
  std::memcpy(&head, at, sizeof head);
  std::memcpy(&tail, at + size - sizeof tail, sizeof tail);
  const Word newHead = static_cast<Word>(normalizedAsciiWord(head));
  const Word newTail = static_cast<Word>(normalizedAsciiWord(tail));
  std::memcpy(at + size - sizeof tail, &newTail, sizeof newTail);
  std::memcpy(at, &newHead, sizeof newHead);
  return std::uint64_t{head} | tail;
}

// Appends the normalised text; returns whether it holds bytes outside ASCII.
// ASCII text is copied and rewritten in place in one pass, eight bytes at a
// time (the last bytes in one or two overlapping loads), without ICU.
bool appendNormalized(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.append(text);
  char* it = out.data() + start;
  const std::size_t size = text.size();
  std::uint64_t seen = 0;
  if (size >= 8) {
    char* const last = it + (size - 8);
    for (; it < last; it += 8) {
      std::uint64_t word;
      std::memcpy(&word, it, sizeof word);
      seen |= word;
      word = normalizedAsciiWord(word);  // discarded below unless all ASCII
      std::memcpy(it, &word, sizeof word);
    }
    std::uint64_t word;  // the last eight bytes, overlapping the words before
    std::memcpy(&word, last, sizeof word);
    seen |= word;
    word = normalizedAsciiWord(word);
    std::memcpy(last, &word, sizeof word);
  } else if (size >= 4) {
    seen = normalizeOverlapping<std::uint32_t>(it, size);
  } else if (size >= 2) {
    seen = normalizeOverlapping<std::uint16_t>(it, size);
  } else if (size == 1) {
    seen = normalizeOverlapping<std::uint8_t>(it, size);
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

// Returns whether the text appended holds bytes outside ASCII.
bool appendFormattedProperties(std::string& out, const EventProperties& properties) {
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
  return beyondAscii;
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

namespace {

// Appends the event's token, reserving room for it first: `appendName`
// appends the normalised name (and returns whether it holds bytes outside
// ASCII), which takes `nameRoom` bytes. Returns whether the text appended
// holds bytes outside ASCII.
template <class AppendName>
bool appendToken(std::string& token, const Event& event, std::size_t nameRoom,
                 const AppendName& appendName) {
  bool beyondAscii = false;
  switch (eventTokenCategory(EventAccess::name(event))) {
    case EventTokenCategory::nameProperty:
    case EventTokenCategory::payment: {
      const EventValue* value = findProperty(event, EventPropertyKey::name);
      token.reserve(token.size() + nameRoom +
                    (value ? kSeparator.size() + estimatedLength(*value) : 0));
      beyondAscii = appendName();
      if (value != nullptr) {
        token += kSeparator;
        beyondAscii |= appendNormalizedValue(token, *value);
      }
      break;
    }
    case EventTokenCategory::contentClick: {
      const EventValue* type = findProperty(event, EventPropertyKey::type);
      const EventValue* keyAction =
          type != nullptr ? findProperty(event, EventPropertyKey::keyAction) : nullptr;
      token.reserve(token.size() + nameRoom +
                    (type ? 2 * kSeparator.size() + estimatedLength(*type) +
                                (keyAction ? estimatedLength(*keyAction) : kMissingKeyAction.size())
                          : 0));
      beyondAscii = appendName();
      if (type != nullptr) {
        token += kSeparator;
        beyondAscii |= appendNormalizedValue(token, *type);
        token += kSeparator;
        if (keyAction != nullptr) {
          beyondAscii |= appendNormalizedValue(token, *keyAction);
        } else {
          token += kMissingKeyAction;
        }
      }
      break;
    }
    case EventTokenCategory::allProperties: {
      const auto& properties = EventAccess::properties(event);
      token.reserve(token.size() + nameRoom +
                    (properties ? kSeparator.size() + estimatedLength(*properties) : 0));
      beyondAscii = appendName();
      if (properties) {
        token += kSeparator;
        beyondAscii |= appendFormattedProperties(token, *properties);
      }
      break;
    }
  }
  return beyondAscii;
}

}  // namespace

void appendEventToken(std::string& token, const Event& event,
                      std::optional<std::string_view> normalizedName) {
  const std::string& name = EventAccess::name(event);
  appendToken(token, event, name.size(), [&] {
    if (!normalizedName) return appendNormalized(token, name);
    token.append(*normalizedName);
    return false;  // unused: this caller does not ask
  });
}

bool appendNormalizedTokenText(std::string& out, std::string_view text) {
  return appendNormalized(out, text);
}

bool appendEventTokenAfterName(std::string& token, const Event& event) {
  return appendToken(token, event, 0, [] { return false; });
}

std::string eventToken(const Event& event) {
  std::string token;
  appendEventToken(token, event);
  return token;
}

}  // namespace lumora
