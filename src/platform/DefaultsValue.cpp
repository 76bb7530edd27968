/*
 * Renders any DefaultsValue as readable text by visiting its variant with one lambda per
 * alternative. Strings pass through, integers and doubles become decimal text, booleans become
 * true or false, dates become a UTC timestamp to the second, and byte blobs show only their
 * length.
 */
#include <charconv>
#include <ctime>

#include "lumora/platform/UserDefaults.h"

namespace lumora::platform {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string describeDate(Date date) {
  // Whole seconds taken straight from the count: a round trip through the
  // clock's own unit overflows for the earliest dates.
  const std::time_t t =
      std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[40];
  const auto n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return std::string(text, n);
}

}  // namespace

std::string describe(const DefaultsValue& value) {
  return std::visit(
      Overloaded{
          [](const std::string& s) { return s; },
          [](std::int64_t n) { return std::to_string(n); },
          [](bool b) { return std::string(b ? "true" : "false"); },
          [](Date d) { return describeDate(d); },
          [](const Bytes& b) { return std::to_string(b.size()) + " bytes"; },
          [](double d) {
            char text[32];
            // Without a format argument, to_chars writes the shortest text that reads back as the
            // same double, so 0.1 prints as 0.1.
            const auto r = std::to_chars(text, text + sizeof text, d);
            return std::string(text, r.ptr);
          },
      },
      value);
}

}  // namespace lumora::platform
