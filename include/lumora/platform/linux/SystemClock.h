// The default clock: the system clock and the local calendar.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include "lumora/Export.h"
#include "lumora/platform/Clock.h"

namespace lumora::platform {

/// The system clock, which a host or a test can move forward.
class LUMORA_EXPORT SystemClock final : public Clock {
 public:
  SystemClock();
  ~SystemClock() override;
  SystemClock(const SystemClock&) = delete;
  SystemClock& operator=(const SystemClock&) = delete;

  Date now() const override;
  std::int64_t wholeDaysBetween(Date from, Date to) const override;
  /// Moves "now" by `offset` (cumulative). The total stops at the ends of
  /// the 64-bit range, and `now()` at `Date::min()` and `Date::max()`.
  void advance(std::chrono::seconds offset);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Day difference in the process's local time zone, counting calendar days so
/// that a day across a daylight-saving change is still one day: the most days
/// by which `from` can move in the local calendar, keeping its wall-clock
/// time, without passing `to` (counted backwards when `to` comes first). A
/// wall-clock time that the offset change skips is read in the offset before
/// the change (so later by the length of the skip); one shown twice is the
/// earlier. Takes a few steps whatever the span, for any two dates.
LUMORA_EXPORT std::int64_t localCalendarWholeDays(Date from, Date to);

}  // namespace lumora::platform
