#include <algorithm>
#include <atomic>
#include <ctime>
#include <limits>
#include <optional>

#include "lumora/platform/linux/SystemClock.h"

namespace lumora::platform {
namespace {

using std::chrono::seconds;

static_assert(sizeof(std::time_t) >= sizeof(std::int64_t), "the calendar needs a 64-bit time_t");

constexpr std::int64_t kDay = 24 * 60 * 60;
constexpr Date::rep kTicksPerSecond =
    std::chrono::duration_cast<Date::duration>(seconds(1)).count();

template <class T>
T saturatingAdd(T a, T b) {
  T sum{};
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

// `date` moved by `offset`, stopping at the first or last representable date.
Date saturatingAdd(Date date, seconds offset) {
  Date::rep ticks{};
  if (__builtin_mul_overflow(offset.count(), kTicksPerSecond, &ticks)) {
    return offset.count() > 0 ? Date::max() : Date::min();
  }
  return Date(Date::duration(saturatingAdd(date.time_since_epoch().count(), ticks)));
}

// An instant as whole seconds (rounded down) and the non-negative rest, so
// that instants a few days past either end of `Date` still compare.
struct Instant {
  std::int64_t seconds;
  Date::rep rest;
};

bool operator<(const Instant& a, const Instant& b) {
  return a.seconds != b.seconds ? a.seconds < b.seconds : a.rest < b.rest;
}

Instant split(Date date) {
  const Date::rep ticks = date.time_since_epoch().count();
  const Date::rep whole = ticks / kTicksPerSecond;
  const Date::rep rest = ticks % kTicksPerSecond;
  if (rest < 0) return {whole - 1, rest + kTicksPerSecond};
  return {whole, rest};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b < 0 ? 1 : 0);
}

// The local time zone's offset from UTC in seconds at `t`.
std::optional<std::int64_t> offsetAt(std::int64_t t) {
  const auto time = static_cast<std::time_t>(t);
  std::tm tm{};
  if (localtime_r(&time, &tm) == nullptr) return std::nullopt;
  return tm.tm_gmtoff;
}

// The instant at which the local wall clock shows `local` (seconds counted as
// if the wall clock were UTC). A time skipped by an offset change is read in
// the offset before the change, so it moves later by the length of the skip;
// a time shown twice is the earlier. No UTC offset reaches a whole day, so the
// offsets in effect a day before and a day after `local` are the candidates.
// mktime is not used: it settles skipped and repeated times by a guess kept
// from its previous calls, so its answer there depends on history.
std::optional<std::int64_t> instantAt(std::int64_t local) {
  std::optional<std::int64_t> earliest;
  std::int64_t smallestOffset = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t probe : {local - kDay, local, local + kDay}) {
    const auto offset = offsetAt(probe);
    if (!offset) return std::nullopt;
    smallestOffset = std::min(smallestOffset, *offset);
    const std::int64_t t = local - *offset;
    if (offsetAt(t) == offset && (!earliest || t < *earliest)) earliest = t;
  }
  if (earliest) return earliest;
  return local - smallestOffset;
}

}  // namespace

struct SystemClock::Impl {
  std::atomic<std::int64_t> offsetSeconds{0};
};

SystemClock::SystemClock() : impl_(std::make_unique<Impl>()) {}
SystemClock::~SystemClock() = default;

Date SystemClock::now() const {
  return saturatingAdd(std::chrono::system_clock::now(),
                       seconds(impl_->offsetSeconds.load(std::memory_order_relaxed)));
}

std::int64_t SystemClock::wholeDaysBetween(Date from, Date to) const {
  return localCalendarWholeDays(from, to);
}

void SystemClock::advance(std::chrono::seconds offset) {
  std::atomic<std::int64_t>& total = impl_->offsetSeconds;
  std::int64_t current = total.load(std::memory_order_relaxed);
  while (!total.compare_exchange_weak(current, saturatingAdd(current, offset.count()),
                                               std::memory_order_relaxed)) {
  }
}

std::int64_t localCalendarWholeDays(Date from, Date to) {
  // The count is the number of days n, taken towards `to`, such that `from`
  // moved n local calendar days at the same wall-clock time does not pass
  // `to`. It lies within three of the difference of the two local calendar
  // dates (the time of day and offsets under a day apart move it), so start
  // there and take a bounded few steps instead of walking the whole span.
  const Instant start = split(from);
  const Instant end = split(to);
  const auto startOffset = offsetAt(start.seconds);
  const auto endOffset = offsetAt(end.seconds);
  if (!startOffset || !endOffset) {
    // No local calendar: whole 24-hour days.
    std::int64_t span = end.seconds - start.seconds;
    if (span > 0 && end.rest < start.rest) --span;
    if (span < 0 && end.rest > start.rest) ++span;
    return span / kDay;
  }
  const std::int64_t startLocal = start.seconds + *startOffset;
  const int direction = to < from ? -1 : 1;
  auto within = [&](std::int64_t days) {
    const auto moved = instantAt(startLocal + days * kDay);
    if (!moved) return false;
    const Instant at{*moved, start.rest};
    return direction > 0 ? !(end < at) : !(at < end);
  };
  constexpr int kMaxSteps = 4;
  std::int64_t days = floorDiv(end.seconds + *endOffset, kDay) - floorDiv(startLocal, kDay);
  if (days * direction < 0) days = 0;
  for (int i = 0; i < kMaxSteps && days != 0 && !within(days); ++i) days -= direction;
  for (int i = 0; i < kMaxSteps && within(days + direction); ++i) days += direction;
  return days;
}

}  // namespace lumora::platform
