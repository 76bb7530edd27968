#include <ctime>

#include "lumora/platform/Clock.h"

namespace lumora::platform {
namespace {

std::tm localTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

// `base` moved by `days` calendar days, keeping its wall-clock time.
std::time_t addDays(const std::tm& base, std::int64_t days) {
  std::tm moved = base;
  moved.tm_mday += static_cast<int>(days);
  moved.tm_isdst = -1;
  return std::mktime(&moved);
}

}  // namespace

Date SystemClock::now() const {
  return std::chrono::system_clock::now() +
         std::chrono::seconds(offsetSeconds_.load(std::memory_order_relaxed));
}

std::int64_t SystemClock::wholeDaysBetween(Date from, Date to) const {
  return localCalendarWholeDays(from, to);
}

void SystemClock::advance(std::chrono::seconds offset) {
  offsetSeconds_.fetch_add(offset.count(), std::memory_order_relaxed);
}

std::int64_t localCalendarWholeDays(Date from, Date to) {
  using std::chrono::system_clock;
  if (to < from) return -localCalendarWholeDays(to, from);
  // A calendar day lasts 24 hours give or take the daylight-saving shifts
  // (never more than 2 hours in all, as they alternate): away from a day
  // boundary, whole 24-hour spans already give the answer.
  const auto span = to - from;
  if (span < std::chrono::hours(22)) return 0;  // no calendar day is shorter
  const auto spans = std::chrono::floor<std::chrono::days>(span);
  const auto rest = span - spans;
  if (rest >= std::chrono::hours(3) && rest <= std::chrono::hours(21)) return spans.count();
  // Work in whole seconds, keeping the sub-second remainder of `from`: a day
  // is complete only when `to` reaches the same wall-clock instant.
  const auto fromSeconds = std::chrono::floor<std::chrono::seconds>(from);
  const auto fraction = from - fromSeconds;
  const std::tm base = localTime(system_clock::to_time_t(fromSeconds));
  auto reaches = [&](std::int64_t days) {
    return system_clock::from_time_t(addDays(base, days)) + fraction <= to;
  };
  std::int64_t days =
      std::chrono::duration_cast<std::chrono::hours>(to - from).count() / 24;
  while (days > 0 && !reaches(days)) --days;
  while (reaches(days + 1)) ++days;
  return days;
}

}  // namespace lumora::platform
