/*
 * Formats event values as text and releases nested values without deep recursion. Floating-point
 * numbers are rebuilt from the shortest scientific digits of to_chars, dates are written in UTC,
 * and appendDescription walks lists and maps with a stack of frames, quoting nested texts and
 * keys. Lists and maps sit behind shared pointers; when a value holding the last one goes,
 * releaseNested takes them apart level by level.
 */
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "analytics/EventValueText.h"
#include "lumora/Event.h"

namespace lumora {
namespace detail {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::size_t copyLiteral(std::string_view text, char* buffer) noexcept {
  std::memcpy(buffer, text.data(), text.size());
  return text.size();
}

// Splits the shortest scientific text from to_chars into digits and exponent, then lays them out
// again: plain notation for exponents -4 to 15, otherwise one digit, a point and an exponent of at
// least two digits. NaN and infinities have no exponent to parse, so they are handled first.
template <class F>
std::size_t formatFloatingPoint(F value, char (&buffer)[kValueTextCapacity]) noexcept {
  if (std::isnan(value)) return copyLiteral("nan", buffer);
  if (std::isinf(value)) return copyLiteral(value < 0 ? "-inf" : "inf", buffer);

  // The shortest round-trip digits come from to_chars in scientific form:
  // [-]d[.ddd]e(+|-)xx.
  char scientific[kValueTextCapacity];
  const auto result = std::to_chars(scientific, scientific + sizeof scientific, value,
                                    std::chars_format::scientific);
  const char* p = scientific;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  int count = 0;
  for (; p < result.ptr && *p != 'e'; ++p) {
    // The point is dropped; 24 slots exceed the 17 digits a shortest double needs.
    if (*p != '.' && count < static_cast<int>(sizeof digits)) digits[count++] = *p;
  }
  int exponent = 0;
  // from_chars rejects a leading '+', so it is skipped; a '-' is parsed with the number.
  if (p < result.ptr) std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, result.ptr, exponent);

  char* out = buffer;
  if (negative) *out++ = '-';
  // Example: 4.5 arrives as "4.5e+00" (digits "45", exponent 0) and leaves as "4.5"; 3.0 arrives
  // as "3e+00" and gets ".0".
  if (exponent >= -4 && exponent < 16) {
    if (exponent >= 0) {
      // Digits missing up to the units place become zeros: "1.2e+03" gives "1200", then ".0".
      for (int i = 0; i <= exponent; ++i) *out++ = i < count ? digits[i] : '0';
      *out++ = '.';
      if (count > exponent + 1) {
        for (int i = exponent + 1; i < count; ++i) *out++ = digits[i];
      } else {
        *out++ = '0';
      }
    } else {
      *out++ = '0';
      *out++ = '.';
      // "1e-04" gives "0.", three zeros and "1", that is 0.0001.
      for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
      for (int i = 0; i < count; ++i) *out++ = digits[i];
    }
  } else {
    *out++ = digits[0];
    *out++ = '.';
    if (count > 1) {
      for (int i = 1; i < count; ++i) *out++ = digits[i];
    } else {
      *out++ = '0';
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    // So 1e-5 becomes "1.0e-05" and 1e16 becomes "1.0e+16".
    if (magnitude < 10) *out++ = '0';
    out = std::to_chars(out, buffer + sizeof buffer, magnitude).ptr;
  }
  return static_cast<std::size_t>(out - buffer);
}

void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Quotes and backslashes inside get a backslash; other bytes pass unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// Everything but lists and maps; texts inside a collection are quoted.
void appendScalar(std::string& out, const EventValue& value, bool nested) {
  char buffer[kValueTextCapacity];
  value.visit(Overloaded{
      [&](std::nullptr_t) { out += "null"; },
      [&](bool b) { out += b ? "true" : "false"; },
      [&](std::int64_t n) { out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr); },
      [&](std::uint64_t n) { out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr); },
      [&](double d) { out.append(buffer, formatFloating(d, buffer)); },
      [&](float f) { out.append(buffer, formatFloating(f, buffer)); },
      [&](const std::string& s) {
        // Only texts inside a list or map are quoted: a text alone prints as itself, inside a list
        // as ["a"].
        if (nested) {
          appendQuoted(out, s);
        } else {
          out += s;
        }
      },
      [&](EventValue::Date d) { out.append(buffer, formatDate(d, buffer)); },
      [](const EventValue::List&) {},
      [](const EventProperties&) {},
  });
}

}  // namespace

std::size_t formatFloating(double value, char (&buffer)[kValueTextCapacity]) noexcept {
  return formatFloatingPoint(value, buffer);
}

std::size_t formatFloating(float value, char (&buffer)[kValueTextCapacity]) noexcept {
  return formatFloatingPoint(value, buffer);
}

std::size_t formatDate(EventValue::Date date, char (&buffer)[kValueTextCapacity]) noexcept {
  using namespace std::chrono;
  // Flooring keeps times before the epoch right: half a second before it becomes -1 s, day -1,
  // time 23:59:59.
  const auto seconds = floor<std::chrono::seconds>(date);
  const auto day = floor<days>(seconds);
  const year_month_day ymd{day};
  const hh_mm_ss time{seconds - day};
  const int written = std::snprintf(
      buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d +0000", static_cast<int>(ymd.year()),
      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
      static_cast<int>(time.seconds().count()));
  // A failed snprintf gives an empty text; a truncated one reports what the buffer holds, without
  // the terminator.
  return written < 0 ? 0 : std::min(static_cast<std::size_t>(written), sizeof buffer - 1);
}

// Each frame is a list with the index of its next element, or a map with its next entry; each turn
// writes one element, or the closing bracket when the frame is done. Example: a list of 1 and
// {"k": "v"} prints [1, {"k": "v"}].
void appendDescription(std::string& out, const EventValue& value) {
  struct Frame {
    const EventValue::List* list;
    std::size_t index;
    const EventProperties* map;
    EventProperties::const_iterator entry;
  };
  std::vector<Frame> stack;
  // Writes a scalar, or opens a collection whose elements the loop writes.
  const auto begin = [&](const EventValue& v, bool nested) {
    if (const auto* list = v.as<EventValue::List>()) {
      out += '[';
      stack.push_back({list, 0, nullptr, {}});
    } else if (const auto* map = v.as<EventProperties>()) {
      out += '{';
      stack.push_back({nullptr, 0, map, map->begin()});
    } else {
      appendScalar(out, v, nested);
    }
  };
  begin(value, false);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.list != nullptr) {
      if (frame.index == frame.list->size()) {
        out += ']';
        stack.pop_back();
        continue;
      }
      if (frame.index > 0) out += ", ";
      const EventValue& element = (*frame.list)[frame.index++];
      begin(element, true);  // May grow the stack: `frame` is not used after this.
    } else {
      if (frame.entry == frame.map->end()) {
        out += '}';
        stack.pop_back();
        continue;
      }
      // The advanced iterator itself tells whether an entry follows another and needs ", ".
      if (frame.entry != frame.map->begin()) out += ", ";
      const auto& [key, element] = *frame.entry++;
      appendQuoted(out, key);
      out += ": ";
      begin(element, true);
    }
  }
}

}  // namespace detail

// A null pointer gives the null value, not a text.
EventValue::EventValue(const char* value) : value_(nullptr) {
  if (value != nullptr) value_ = std::string(value);
}

// Collections sit behind shared pointers, so copy assignment shares a list or map instead of
// duplicating it.
EventValue::EventValue(List value) : value_(std::make_shared<List>(std::move(value))) {}

EventValue::EventValue(EventProperties value)
    : value_(std::make_shared<EventProperties>(std::move(value))) {}

EventValue::EventValue(EventValue&& other) noexcept : value_(std::move(other.value_)) {
  other.value_ = nullptr;
}

// The old value moves into a local that dies after the new one is in place, so its collections go
// through releaseNested.
EventValue& EventValue::operator=(EventValue&& other) noexcept {
  if (this != &other) {
    EventValue previous(std::move(*this));  // Released without recursion.
    value_ = std::move(other.value_);
    other.value_ = nullptr;
  }
  return *this;
}

EventValue& EventValue::operator=(const EventValue& other) {
  if (this != &other) {
    EventValue previous(std::move(*this));
    value_ = other.value_;
  }
  return *this;
}

EventValue::~EventValue() { releaseNested(); }

// Children that own a collection are moved onto a work list before their parent is dropped, so
// every destructor that runs finds nothing nested to free. Example: three lists, each inside the
// next, are freed as three one-level releases.
void EventValue::releaseNested() noexcept {
  // Whether `storage` holds the last reference to a non-empty list or map.
  const auto ownsNested = [](const Storage& storage) {
    if (const auto* list = std::get_if<std::shared_ptr<List>>(&storage)) {
      return list->use_count() == 1 && !(*list)->empty();
    }
    if (const auto* map = std::get_if<std::shared_ptr<EventProperties>>(&storage)) {
      return map->use_count() == 1 && !(*map)->empty();
    }
    return false;
  };
  if (!ownsNested(value_)) return;
  // Children that own collections of their own are moved out before their
  // parent goes, so no destructor runs more than one level deep.
  try {
    std::vector<EventValue> pending;
    // Moving out leaves this value null, so the whole tree is reachable only from the work list.
    pending.push_back(std::move(*this));
    while (!pending.empty()) {
      EventValue current = std::move(pending.back());
      pending.pop_back();
      if (auto* list = std::get_if<std::shared_ptr<List>>(&current.value_)) {
        for (EventValue& child : **list) {
          // Scalars and shared collections go with their parent, since dropping them needs no
          // deeper destruction.
          if (ownsNested(child.value_)) pending.push_back(std::move(child));
        }
      } else if (auto* map = std::get_if<std::shared_ptr<EventProperties>>(&current.value_)) {
        for (auto& entry : **map) {
          if (ownsNested(entry.second.value_)) pending.push_back(std::move(entry.second));
        }
      }
      current.value_ = nullptr;  // Its children hold no collection of their own now.
    }
  } catch (...) {
    // Out of memory: whatever is left is released the ordinary way.
  }
}

std::string EventValue::description() const {
  std::string out;
  detail::appendDescription(out, *this);
  return out;
}

std::ostream& operator<<(std::ostream& out, const EventValue& value) {
  return out << value.description();
}

}  // namespace lumora
