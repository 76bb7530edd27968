// Decides which conversion value, if any, an event earns during the first
// days after installation.
#pragma once

#include <atomic>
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
  static constexpr std::size_t kCacheLine = 64;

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

  /// What the conversion value needs of an event that reads only data fixed
  /// once the rule files are loaded: its token and whether it is listed. Safe
  /// from any thread, also while another thread uses the manager, so the
  /// dispatcher builds it before taking its lock.
  struct Prepared {
    std::string token;  // empty when the event cannot be listed
    bool listed = false;
    bool canonical = true;  // the token is in NFC
    /// Whether the NFC form of a listed token holds no "|", as most do; the
    /// events queue then takes `pieceHash`, its hash as one piece.
    bool onePiece = false;
    std::uint64_t pieceHash = 0;
    /// The token's NFC form when the token is not in NFC (few are: kept
    /// apart, the record stays small).
    std::unique_ptr<const std::string> normalized;
    /// The token's NFC form.
    std::string_view canonicalToken() const noexcept {
      return canonical ? std::string_view(token) : std::string_view(*normalized);
    }
  };
  Prepared prepare(const Event& event) const;
  /// The same into `prepared`, whose token's storage it reuses.
  void prepare(const Event& event, Prepared& prepared) const;

  /// The value the event earns, if any; may insert it into the queue.
  std::optional<std::int64_t> conversionValue(const Event& event);
  /// The same with the event prepared beforehand by `prepare`: normalises no
  /// text, the queue's and the sequence lookup's included.
  std::optional<std::int64_t> conversionValue(const Event& event, const Prepared& prepared);
  /// "first_app_open" gives 0; "payment_finish" with a "product_id" marks the
  /// user premium and gives the tier map's value for the product.
  std::optional<std::int64_t> firstLaunchConversionValue(const Event& event);

  /// Whether the event's name is one that `firstLaunchConversionValue` can
  /// give a value for.
  static bool earnsOnFirstLaunch(const Event& event);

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

  /// What the premium, window and opening-count checks found, read with the
  /// store unchanged throughout.
  struct Checks {
    bool premium = false;
    /// From when the window has ended; none when it never does (or when the
    /// user is premium, since the window is not checked then).
    std::optional<platform::Date> windowEnd;
    /// Whether the opening count was read (it is, for a user in the path,
    /// while debug lines are off) and found 1.
    bool firstLaunchKnown = false;
    bool firstLaunch = false;
    /// The store's change count they hold for (set by `lastChecks`).
    std::uint64_t changeCount = 0;
  };
  /// The last checks run by `checkOutOfPath`, while the store has not
  /// changed since; none otherwise, or for a store that keeps no change
  /// count. Safe from any thread, without the dispatcher's lock: the stored
  /// values they read are those of the store now.
  std::optional<Checks> lastChecks() const noexcept;
  /// Whether `checks` put the user out of the conversion path now: premium,
  /// or past the window's end by the clock. Safe from any thread.
  bool outOfPath(const Checks& checks) const;
  /// The premium and window checks (the conversion path's first step), kept
  /// for `lastChecks` when the store did not change while they ran; for a
  /// user in the path, and while debug lines are off, the opening count is
  /// read as well, with the fallback the conversion value reads it with.
  /// True when the user is out of the path. Under the dispatcher's lock.
  bool checkOutOfPath();

  /// The addresses in `bundle` of the two events-list files, named from the
  /// lower-cased app code; absent where the bundle has no such file.
  static std::vector<std::optional<std::filesystem::path>> eventsListFileUrls(
      const platform::Bundle& bundle, std::string_view appCode);
  static CountryTier countryTier(std::string_view regionCode) { return countryTierOf(regionCode); }

  Storage storage;
  // The queue changes with every listed event, under the dispatcher's lock,
  // while other threads read the members around it: it has cache lines of
  // its own, so their reads do not miss each time it changes.
  alignas(kCacheLine) EventsQueue eventsQueue;
  alignas(kCacheLine) std::optional<EventsList> eventsList;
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
  // The same as `conversionWindowEnded()`, giving the instant the window
  // ends from (none when it never does).
  bool conversionWindowEnded(std::optional<platform::Date>& from) const;

  // The last checks and the change count they hold for, as a sequence lock
  // over atomics: written under the dispatcher's lock, and only when they
  // differ from what is held, so readers on other threads share the lines.
  class KeptChecks {
   public:
    KeptChecks() = default;
    KeptChecks(const KeptChecks& other) noexcept { *this = other; }
    KeptChecks& operator=(const KeptChecks& other) noexcept;
    std::optional<Checks> read(std::uint64_t changeCount) const noexcept;
    void write(std::uint64_t changeCount, const Checks& checks) noexcept;

   private:
    std::atomic<std::uint64_t> sequence_{0};  // odd while a write runs
    std::atomic<std::uint64_t> changeCount_{0};
    std::atomic<std::uint32_t> flags_{0};  // 0: nothing kept
    std::atomic<platform::Date::rep> windowEnd_{0};
  };

  std::shared_ptr<platform::Clock> clock_;
  // Saves 844 instructions per listed event (measure-event-cost.sh); guard tested by
  // SharedStoreTest.AValueStoredBetweenTwoEventsDecidesTheNext and the Counted DispatchTests.
  mutable StoredValues stored_{storage};
  // Saves about 537,000 instructions per event after a change of the store (changed-store);
  // guard tested by DispatchTest.TheWindowFollowsTheStoredInstallationDate.
  mutable std::optional<WindowEnd> windowEnd_;
  // Saves 520 instructions per unlisted and 790 per premium event, which then never take
  // the dispatcher's mutex; guard tested by SharedStoreTest.NoValueIsStoredAfterThePremiumFlag.
  alignas(kCacheLine) KeptChecks kept_;
};

}  // namespace lumora
