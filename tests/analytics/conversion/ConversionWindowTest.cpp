// Whether the conversion window has ended is found once per installation
// date, by bisection over the clock's calendar; it must agree with the count
// of whole days at every instant, on either side of the end by one tick.
#include <gtest/gtest.h>

#include <mutex>

#include "analytics/conversion/ConversionValueManager.h"
#include "core/KeysDecoder.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"
#include "support/DiskBundle.h"
#include "support/Fakes.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using platform::Date;
using platform::DefaultsValue;

// A calendar whose days last 23 hours, 25 hours, 24 hours and 24 hours and
// one tick, in turn from the epoch; whole days are the day starts passed.
class UnevenClock final : public platform::Clock {
 public:
  static constexpr Date::duration kDays[] = {23h, 25h, 24h,
                                             Date::duration(24h) + Date::duration(1)};
  static constexpr Date::duration kCycle = kDays[0] + kDays[1] + kDays[2] + kDays[3];

  Date now() const override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  std::int64_t wholeDaysBetween(Date from, Date to) const override {
    return dayIndex(to) - dayIndex(from);
  }
  void set(Date now) {
    const std::lock_guard lock(mutex_);
    now_ = now;
  }
  // The start of the day `index` days after the epoch's.
  static Date dayStart(std::int64_t index) {
    Date start{};
    start += kCycle * (index / 4);
    for (std::int64_t i = 0; i < index % 4; ++i) start += kDays[i];
    return start;
  }

 private:
  static std::int64_t dayIndex(Date at) {
    const auto since = at.time_since_epoch();
    std::int64_t index = 4 * (since / kCycle);
    auto rest = since % kCycle;
    if (rest < Date::duration::zero()) {
      index -= 4;
      rest += kCycle;
    }
    for (const auto day : kDays) {
      if (rest < day) break;
      rest -= day;
      ++index;
    }
    return index;
  }

  mutable std::mutex mutex_;
  Date now_ = dayStart(4000) + 7h;
};

class ConversionWindowTest : public ::testing::TestWithParam<bool> {
 protected:
  ConversionWindowTest() {
    if (GetParam()) defaults = platform::SqliteUserDefaults::open(directory.path() / "d.sqlite");
  }

  ConversionValueManager launch() {
    return ConversionValueManager(*decodeLumoraKeys(test::kMinimalKeys), std::string("US"),
                                  Storage::userDefaults(defaults), platform.bundle, clock);
  }

  // At `now`, the window's answer and the day count agree.
  void expectAgreement(ConversionValueManager& manager, Date now, const std::string& label) {
    clock->set(now);
    const bool ended = manager.conversionWindowEnded();
    EXPECT_EQ(ended, manager.daysSinceInstall() >= ConversionValueManager::kConversionWindowDays)
        << label;
  }

  test::FakePlatform platform;
  test::TempDirectory directory;
  std::shared_ptr<platform::UserDefaults> defaults = platform.defaults;
  std::shared_ptr<UnevenClock> clock = std::make_shared<UnevenClock>();
};

TEST_P(ConversionWindowTest, AgreesWithTheDayCountAroundTheEnd) {
  auto manager = launch();
  const auto installed = std::get<Date>(*defaults->object("LM_app_installation_date"));
  // Every day start from the installation to a week later, a tick either
  // side, and the time of day of the installation; forwards, then backwards.
  std::vector<Date> instants;
  for (std::int64_t day = 4000; day <= 4008; ++day) {
    const Date start = UnevenClock::dayStart(day);
    for (const auto offset : {Date::duration(-1), Date::duration(0), Date::duration(1),
                              Date::duration(7h)}) {
      instants.push_back(start + offset);
    }
  }
  for (const Date at : instants) expectAgreement(manager, at, "forwards");
  for (auto it = instants.rbegin(); it != instants.rend(); ++it) {
    expectAgreement(manager, *it, "backwards");
  }
  expectAgreement(manager, installed - 24h * 400, "long before");
  expectAgreement(manager, installed + 24h * 4000, "long after");
}

TEST_P(ConversionWindowTest, FollowsTheStoredInstallationDate) {
  auto manager = launch();
  const Date now = clock->now();
  expectAgreement(manager, now, "installed now");
  defaults->set("LM_app_installation_date", DefaultsValue(now - 24h * 6));
  expectAgreement(manager, now, "installed six days ago");
  EXPECT_TRUE(manager.conversionWindowEnded());
  defaults->set("LM_app_installation_date", DefaultsValue(now - 24h * 3));
  expectAgreement(manager, now, "installed three days ago");
  EXPECT_FALSE(manager.conversionWindowEnded());
  defaults->set("LM_app_installation_date", DefaultsValue(std::string("yesterday")));
  expectAgreement(manager, now, "not a date");
  EXPECT_FALSE(manager.conversionWindowEnded());
  defaults->removeObject("LM_app_installation_date");
  EXPECT_FALSE(manager.conversionWindowEnded());
  EXPECT_EQ(defaults->object("LM_app_installation_date"), DefaultsValue(now));
}

INSTANTIATE_TEST_SUITE_P(Stores, ConversionWindowTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Sqlite" : "Memory"; });

}  // namespace
}  // namespace lumora
