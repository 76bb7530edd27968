#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lumora/platform/UserDefaults.h"
#include "lumora/platform/linux/SystemClock.h"

namespace lumora::platform {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Sets TZ for the scope of one test and restores the previous value after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

Date at(std::int64_t unixSeconds) { return Date(seconds(unixSeconds)); }

std::string text(Date d) { return std::to_string(d.time_since_epoch().count()) + " ticks"; }

// An instant as whole seconds and the rest, so that instants past the ends
// of `Date` still compare.
struct Split {
  std::int64_t seconds;
  Date::rep rest;
  bool operator<=(const Split& o) const {
    return seconds != o.seconds ? seconds < o.seconds : rest <= o.rest;
  }
  bool operator>=(const Split& o) const { return o <= *this; }
};

constexpr Date::rep kTicksPerSecond = Date::duration(seconds(1)).count();
constexpr std::int64_t kDay = 24 * 3600;

Split split(Date d) {
  const Date::rep ticks = d.time_since_epoch().count();
  const Date::rep rest = ticks % kTicksPerSecond;
  const Date::rep whole = ticks / kTicksPerSecond;
  if (rest < 0) return {whole - 1, rest + kTicksPerSecond};
  return {whole, rest};
}

long offsetAt(std::int64_t t) {
  const auto time = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&time, &tm);
  return tm.tm_gmtoff;
}

// Day-by-day stepping through the local calendar: the most days that can be
// added to `from` at its wall-clock time without passing `to`. A wall-clock
// time is placed by the zone's offset changes around it, found by scanning
// hour by hour and bisecting to the second: a skipped time is read in the
// offset before the change, a time shown twice is the earlier.
class SteppedCalendar {
 public:
  std::int64_t days(Date from, Date to) {
    const Split end = split(to);
    std::int64_t n = 0;
    if (from <= to) {
      while (movedBy(from, n + 1) <= end) ++n;
    } else {
      while (movedBy(from, n - 1) >= end) --n;
    }
    return n;
  }

  // `from` moved `n` local calendar days at its wall-clock time.
  Split movedBy(Date from, std::int64_t n) {
    const Split start = split(from);
    const std::int64_t local = start.seconds + offsetAt(start.seconds);
    return {instantAt(local + n * kDay), start.rest};
  }

 private:
  struct Segment {
    std::int64_t begin;
    long offset;
  };

  std::int64_t instantAt(std::int64_t local) {
    const long before = offsetAt(local - kDay);
    if (before == offsetAt(local + kDay)) return local - before;
    if (const auto it = known_.find(local); it != known_.end()) return it->second;
    std::vector<Segment> segments{{local - kDay, before}};
    for (std::int64_t probe = local - kDay + 3600; probe <= local + kDay; probe += 3600) {
      if (offsetAt(probe) == segments.back().offset) continue;
      std::int64_t same = probe - 3600;
      std::int64_t changed = probe;
      while (changed - same > 1) {
        const std::int64_t mid = same + (changed - same) / 2;
        (offsetAt(mid) == segments.back().offset ? same : changed) = mid;
      }
      segments.push_back({changed, offsetAt(changed)});
    }
    std::optional<std::int64_t> found;
    for (std::size_t i = 0; i < segments.size() && !found; ++i) {
      const std::int64_t t = local - segments[i].offset;
      const bool last = i + 1 == segments.size();
      if (t >= segments[i].begin && (last || t < segments[i + 1].begin)) found = t;
    }
    for (std::size_t i = 1; i < segments.size() && !found; ++i) {
      if (local >= segments[i].begin + segments[i - 1].offset &&
          local < segments[i].begin + segments[i].offset) {
        found = local - segments[i - 1].offset;
      }
    }
    EXPECT_TRUE(found) << "no instant shows " << local;
    return known_[local] = found.value_or(local);
  }

  std::map<std::int64_t, std::int64_t> known_;
};

struct ZoneJump {
  const char* zone;
  std::int64_t unixSeconds;  // the instant the UTC offset changes
};

// Offset changes of every kind: daylight saving in both directions, a
// 30-minute one, and whole calendar days skipped or repeated.
constexpr ZoneJump kJumps[] = {
    {"Pacific/Apia", 1'325'239'200},        // 2011-12-30 skipped
    {"Pacific/Apia", -2'445'424'384},       // 1892-07-04 repeated
    {"Pacific/Kwajalein", 745'934'400},     // 1993-08-21 skipped
    {"Asia/Manila", -3'944'621'032},        // 1844-12-31 skipped
    {"America/New_York", 1'772'953'200},    // 2026 spring forward
    {"America/New_York", 1'793'512'800},    // 2026 fall back
    {"Europe/Berlin", 1'774'746'000},       // 2026 spring forward
    {"Europe/Berlin", 1'792'890'000},       // 2026 fall back
    {"Australia/Lord_Howe", 1'775'314'800}, // 2026 back 30 minutes
    {"Australia/Lord_Howe", 1'791'041'400}, // 2026 forward 30 minutes
    {"UTC", 1'767'225'600},
};

TEST(CalendarDaysTest, MatchesDayByDaySteppingAroundOffsetJumps) {
  for (const auto& jump : kJumps) {
    ScopedTimeZone zone(jump.zone);
    SteppedCalendar stepped;
    const Date pivot = at(jump.unixSeconds);
    for (int i = -7; i <= 4; ++i) {
      // Start times on both sides of the jump, with and without a fraction.
      const Date from = pivot + i * (hours(5) + minutes(17)) + nanoseconds((i & 1) * 750'000'000);
      std::vector<Date> ends;
      for (int j = -80; j <= 80; ++j) ends.push_back(from + j * (hours(1) + minutes(13)));
      for (int days = -4; days <= 4; ++days) {
        // Exactly 24-hour multiples and exactly the calendar steps, with the
        // neighbouring nanoseconds: the count changes right there.
        const Split step = stepped.movedBy(from, days);
        const Date calendar = Date(seconds(step.seconds)) + Date::duration(step.rest);
        for (const Date base : {from + hours(24 * days), calendar}) {
          for (const auto nudge : {nanoseconds(-1), nanoseconds(0), nanoseconds(1)}) {
            ends.push_back(base + nudge);
          }
        }
      }
      for (const Date to : ends) {
        ASSERT_EQ(localCalendarWholeDays(from, to), stepped.days(from, to))
            << jump.zone << " from " << text(from) << " to " << text(to);
      }
    }
  }
}

TEST(CalendarDaysTest, KnownCountsAcrossSkippedAndRepeatedDays) {
  struct Row {
    const char* zone;
    std::int64_t from;  // Unix seconds
    Date::duration span;
    std::int64_t days;
  };
  // Apia 2011-12-29 12:00 (UTC-10); the next local day is 2011-12-31 (UTC+14).
  constexpr std::int64_t apia2011 = 1'325'196'000;
  // Kwajalein 1993-08-20 12:00 (UTC-12); the next local day is 1993-08-22 (UTC+12).
  constexpr std::int64_t kwajalein = 745'891'200;
  // Apia 1892-07-04 12:00 (UTC+12:33:04); 24 hours later it is 1892-07-04 12:00 again.
  constexpr std::int64_t apia1892 = -2'445'467'584;
  const Row rows[] = {
      {"Pacific/Apia", apia2011, hours(24), 2},
      {"Pacific/Apia", apia2011, hours(36), 2},
      {"Pacific/Apia", apia2011, hours(48), 3},
      {"Pacific/Apia", apia2011 + 24 * 3600, -hours(24), -2},
      {"Pacific/Kwajalein", kwajalein, hours(24), 2},
      {"Pacific/Kwajalein", kwajalein, hours(36), 2},
      {"Pacific/Apia", apia1892, hours(24), 0},
      {"Pacific/Apia", apia1892, hours(36), 0},
      {"Pacific/Apia", apia1892, hours(48), 1},
      {"Pacific/Apia", apia1892 + 48 * 3600, -hours(48), -1},
  };
  for (const auto& row : rows) {
    ScopedTimeZone zone(row.zone);
    EXPECT_EQ(localCalendarWholeDays(at(row.from), at(row.from) + row.span), row.days)
        << row.zone << " from " << row.from << " s, "
        << std::chrono::duration_cast<minutes>(row.span).count() << " minutes";
  }
}

TEST(CalendarDaysTest, EndsOfTimeAnswerWithoutOverflow) {
  constexpr Date kMin = Date::min();
  constexpr Date kMax = Date::max();
  const Date epoch{};
  const Date y2026 = at(1'767'225'600);
  const std::pair<Date, Date> pairs[] = {
      {kMin, kMax},  {kMax, kMin},   {kMin, y2026}, {y2026, kMin},
      {kMax, y2026}, {y2026, kMax},  {kMin, kMin},  {kMax, kMax},
      {kMin, kMin + Date::duration(1)}, {kMax, kMax - Date::duration(1)},
      {kMax - hours(30), kMax},  {kMin + hours(30), kMin},  {epoch, kMax - seconds(1)},
  };
  for (const char* name : {"UTC", "Europe/Berlin", "Pacific/Apia"}) {
    ScopedTimeZone zone(name);
    SteppedCalendar stepped;
    for (const auto& [from, to] : pairs) {
      EXPECT_EQ(localCalendarWholeDays(from, to), stepped.days(from, to))
          << name << " from " << text(from) << " to " << text(to);
    }
    // An installation stored at the earliest instant is long out of any
    // window of days; one at the latest instant lies in the future.
    EXPECT_GE(localCalendarWholeDays(kMin, y2026), 5) << name;
    EXPECT_LT(localCalendarWholeDays(kMax, y2026), 0) << name;
  }
  ScopedTimeZone utc("UTC");
  // 1677-09-21 00:12:43.145 to 2262-04-11 23:47:16.854 UTC.
  EXPECT_EQ(localCalendarWholeDays(kMin, kMax), 213'503);
  EXPECT_EQ(localCalendarWholeDays(kMax, kMin), -213'503);
}

TEST(SystemClockTest, AdvanceSaturatesAtTheEndsOfTime) {
  SystemClock clock;
  clock.advance(seconds(9'000'000'000'000'000'000));
  EXPECT_EQ(clock.now(), Date::max());
  clock.advance(seconds(-9'000'000'000'000'000'000));
  const auto drift = clock.now() - std::chrono::system_clock::now();
  EXPECT_LT(drift, hours(1));
  EXPECT_GT(drift, -hours(1));

  clock.advance(seconds(-9'000'000'000'000'000'000));
  clock.advance(seconds(-9'000'000'000'000'000'000));
  EXPECT_EQ(clock.now(), Date::min());
  clock.advance(seconds::min());
  EXPECT_EQ(clock.now(), Date::min());
  EXPECT_GE(clock.wholeDaysBetween(clock.now(), std::chrono::system_clock::now()), 5);

  // The offset stops at its end rather than wrapping round.
  clock.advance(seconds::max());
  clock.advance(seconds::max());
  clock.advance(seconds::max());
  EXPECT_EQ(clock.now(), Date::max());
  EXPECT_LT(clock.wholeDaysBetween(clock.now(), std::chrono::system_clock::now()), 0);
}

TEST(SystemClockTest, AdvancesFromManyThreadsAddUp) {
  SystemClock clock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&clock] {
      for (int i = 0; i < 1000; ++i) {
        clock.advance(hours(24));
        (void)clock.now();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto moved = clock.now() - std::chrono::system_clock::now();
  EXPECT_GT(moved, hours(24 * 4000 - 1));
  EXPECT_LT(moved, hours(24 * 4000 + 1));
}

// A stored installation date at either end of the range is logged when read.
TEST(StoredDateTest, EndsOfTimeAreDescribedInUtc) {
  const std::pair<Date, std::string_view> rows[] = {
      {Date::min(), "1677-09-21 00:12:43 +0000"},
      {Date::max(), "2262-04-11 23:47:16 +0000"},
      {Date(-nanoseconds(1)), "1969-12-31 23:59:59 +0000"},
  };
  for (const auto& [date, described] : rows) EXPECT_EQ(describe(date), described) << text(date);
}

}  // namespace
}  // namespace lumora::platform
