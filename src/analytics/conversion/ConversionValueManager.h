// Decides which conversion value, if any, an event earns during the first
// days after installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/conversion/CountryTier.h"
#include "analytics/conversion/EventsList.h"
#include "analytics/conversion/EventsQueue.h"
#include "analytics/conversion/EventsSequence.h"
#include "analytics/conversion/TextHash.h"
#include "core/Storage.h"
#include "lumora/Event.h"
#include "lumora/LumoraKeys.h"
#include "lumora/platform/Bundle.h"
#include "lumora/platform/Clock.h"

namespace lumora {

/// Built once per start-up. The events list and the sequence map live in
/// shared, immutable-after-load cells that copies share; the queue is a
/// plain value. `conversionValue` changes the queue, and the reads of stored
/// values keep what they read (see `StoredValues`), so callers must use one
/// manager from one thread at a time. Reads its rule files through the
/// bundle and dates from the clock it was built with.
class ConversionValueManager {
 public:
  /// Product identifier to conversion value, for the device's tier.
  using TierMap = TextMap<std::int64_t>;

  /// Builds the manager, logs the install history, picks and loads the
  /// sequence file, loads the events lists, then counts this launch.
  ConversionValueManager(const LumoraKeys& keys, const std::optional<std::string>& country,
                         Storage storage, std::shared_ptr<platform::Bundle> bundle,
                         std::shared_ptr<platform::Clock> clock);

  /// -1 on the first launch, 0 on later launches within the first whole day
  /// after installation, otherwise the whole days since installation.
  std::int64_t history() const;
  void loadEvents();
  void loadEventsSequence();

  /// The value the event earns, if any; may insert it into the queue.
  std::optional<std::int64_t> conversionValue(const Event& event);
  /// "first_app_open" gives 0; "payment_finish" with a "product_id" marks the
  /// user premium and gives the tier map's value for the product.
  std::optional<std::int64_t> firstLaunchConversionValue(const Event& event);

  /// 0 (low), 1 (medium) or 2 (high), from the stored subscription kind.
  int coarseConversionValue() const;
  bool isUserPremium() const;
  /// Whole days from the stored installation date to now (stored now on the
  /// first read); 0 when what is stored is not a date.
  std::int64_t daysSinceInstall() const;
  /// Whether `daysSinceInstall()` is `kConversionWindowDays` or more, with the
  /// same read of the store. The clock's calendar is asked once per stored
  /// installation date, for the instant from which the count reaches the
  /// window's end (found by bisection, since the count of whole days never
  /// falls as `to` moves later); each call then compares now with it.
  bool conversionWindowEnded() const;

  /// The days after installation during which events move the value.
  static constexpr std::int64_t kConversionWindowDays = 5;

  /// The addresses in `bundle` of the two events-list files, named from the
  /// lower-cased app code; absent where the bundle has no such file.
  static std::vector<std::optional<std::filesystem::path>> eventsListFileUrls(
      const platform::Bundle& bundle, std::string_view appCode);
  static CountryTier countryTier(std::string_view regionCode) { return countryTierOf(regionCode); }

  Storage storage;
  EventsQueue eventsQueue;
  std::optional<EventsList> eventsList;
  std::optional<EventsSequence> eventsSequence;
  std::optional<TierMap> hardcodedTier;

 private:
  // The instant from which the whole days since `installed` reach the
  // window's end; none when they never do.
  struct WindowEnd {
    platform::Date installed;
    std::optional<platform::Date> from;
  };
  std::optional<platform::Date> windowEnd(platform::Date installed, platform::Date now) const;

  std::shared_ptr<platform::Clock> clock_;
  mutable StoredValues stored_{storage};
  mutable std::optional<WindowEnd> windowEnd_;
  std::string tokenBuffer_;  // the token of the event at hand, its room kept
};

}  // namespace lumora
