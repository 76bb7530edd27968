/*
 * Works out conversion values for events from stored launch data, a country's tier map, the loaded
 * events list and the events sequence. The constructor loads the list and the sequence (the
 * sequence is picked by `history`) and then counts the launch. `prepare` builds an event's
 * normalised token and tests it against the list outside the dispatcher's lock; `conversionValue`
 * then applies the first-launch rules, queues a listed token, asks the sequence and returns only a
 * value above the stored one. `checkOutOfPath` saves its premium and window results in
 * `KeptChecks`, a sequence-guarded snapshot tagged with the storage change count, which
 * `lastChecks` reads back only while that count is unchanged.
 */
#include "analytics/conversion/ConversionValueManager.h"

#include <array>
#include <limits>
#include <string>
#include <variant>

#include "analytics/EventToken.h"
#include "core/UnicodeText.h"
#include "core/Log.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "ConversionValueManager";
// The events that earn a value on the first launch, listed or not.
constexpr std::string_view kFirstAppOpen = "first_app_open";
constexpr std::string_view kPaymentFinish = "payment_finish";

// A stored value of another type counts as the fallback.
template <class T>
T storedOr(const std::optional<StoredValue>& stored, T fallback) {
  // An absent value, or one stored as another alternative, gives the fallback: a string stored
  // under the launch count reads as 0.
  if (stored) {
    if (const T* value = std::get_if<T>(&*stored)) return *value;
  }
  return fallback;
}

std::int64_t appOpenedCount(const Storage& storage) {
  return storedOr<std::int64_t>(
      storage.hydrateFromStorage(StorageKeys::appOpenedCount, StoredValue(std::int64_t{0})), 0);
}

std::optional<ConversionValueManager::TierMap> tierMap(const LumoraKeys& keys,
                                                       const std::optional<std::string>& country) {
  // None when the country is unknown or the keys carry no tiers; first-launch payments then earn
  // no value.
  if (!country || !keys.conversionValue()) return std::nullopt;
  const LumoraKeys::ConversionValue& tiers = *keys.conversionValue();
  const LumoraKeys::ConversionValue::Map* map = nullptr;
  // The country's tier picks one of the three maps, which is copied into the manager's own map.
  switch (ConversionValueManager::countryTier(*country)) {
    case CountryTier::us:
      map = &tiers.usTier();
      break;
    case CountryTier::topTier:
      map = &tiers.topTier();
      break;
    case CountryTier::bottomTier:
      map = &tiers.bottomTier();
      break;
  }
  return ConversionValueManager::TierMap(map->begin(), map->end());
}

}  // namespace

ConversionValueManager::ConversionValueManager(const LumoraKeys& keys,
                                               const std::optional<std::string>& country,
                                               Storage s, std::shared_ptr<platform::Bundle> bundle,
                                               std::shared_ptr<platform::Clock> clock)
    : storage(std::move(s)),
      eventsList(EventsList::implementation(bundle, eventsListFileUrls(*bundle, keys.appCode()))),
      hardcodedTier(tierMap(keys, country)),
      clock_(std::move(clock)) {
  // Computed before this launch is counted below, so a first launch ever still sees a count of 0.
  const std::int64_t h = history();
  eventsSequence = EventsSequence::makeDefault(std::move(bundle), keys.appCode(), country, h);
  loadEvents();
  loadEventsSequence();

  // Count this launch; a count at the largest integer stays there.
  const std::int64_t count = appOpenedCount(storage);
  // Saturating increment: 0 becomes 1, and the int64 maximum stays as it is.
  const std::int64_t next = count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
  storage.persistToStorage(StorageKeys::appOpenedCount, StoredValue(next));
}

// Whole days since install when that is not zero; on the day of install, 0 once the app has opened
// before and -1 otherwise. For example, the first launch ever gives days 0 and count 0, so -1; a
// second launch the same day gives 0; a launch three days later gives 3.
std::int64_t ConversionValueManager::history() const {
  const std::int64_t days = daysSinceInstall();
  const std::int64_t count = appOpenedCount(storage);
  LUMORA_LOG(LogLevel::info, kFile, "history()",
             "\U0001F4CD appOpenedCount: " + std::to_string(count) +
                 " - daysSinceInstall: " + std::to_string(days));
  if (days != 0) return days;
  return count != 0 ? 0 : -1;
}

// A list with a file that failed is not reported as loaded: each failed file
// has its error line instead.
void ConversionValueManager::loadEvents() {
  // A null list gives no failures, so it is logged as correctly loaded.
  const auto failures = eventsList ? eventsList->load() : std::vector<RuleFileFailure>();
  for (const auto& failure : failures) {
    LUMORA_LOG(LogLevel::error, kFile, "loadEvents()", failure.message("events list file"));
  }
  if (failures.empty()) {
    LUMORA_LOG(LogLevel::debug, kFile, "loadEvents()", "Correctly loaded Events List");
  }
}

void ConversionValueManager::loadEventsSequence() {
  // A null sequence gives no failure and is logged as loaded as well.
  if (const auto failure = eventsSequence ? eventsSequence->load() : std::nullopt) {
    LUMORA_LOG(LogLevel::error, kFile, "loadEventsSequence()", "Failed to load Events Sequence");
    LUMORA_LOG(LogLevel::error, kFile, "loadEventsSequence()",
               failure->file.message("sequence file"));
    return;
  }
  LUMORA_LOG(LogLevel::debug, kFile, "loadEventsSequence()", "Correctly loaded Events Sequence");
}

ConversionValueManager::Prepared ConversionValueManager::prepare(const Event& event) const {
  Prepared prepared;
  prepare(event, prepared);
  return prepared;
}

void ConversionValueManager::prepare(const Event& event, Prepared& prepared) const {
  // Starts over, keeping the token's storage for this event's token, unless
  // an outsized token left it large.
  if (prepared.token.capacity() > 4096) {
    prepared.token = std::string();
  } else {
    prepared.token.clear();
  }
  // Defaults for an event that is not listed: no queue data and a token that is its own canonical
  // form.
  prepared.listed = false;
  prepared.canonical = true;
  prepared.onePiece = false;
  prepared.pieceHash = 0;
  prepared.normalized.reset();
  // An empty list holds no token: the membership test answers for it.
  if (!eventsList) return;
  // A token begins with the event's normalised name: most unlisted events
  // are told by their name alone, before the rest of the token is built.
  // ASCII text is its own NFC form, so only other text is normalised.
  std::string& token = prepared.token;
  // Returns whether the name has non-ASCII text; `canonicalForm` then gives a view into `token`
  // when that text is already NFC, and otherwise a view into `nfc`.
  const bool nameBeyondAscii = appendNormalizedTokenText(token, detail::EventAccess::name(event));
  std::string nfc;
  const std::string_view name = nameBeyondAscii ? text::canonicalForm(token, nfc) : token;
  // Without properties the token is the name alone, which the list itself
  // answers for.
  if (detail::EventAccess::properties(event) && !eventsList->mayListName(name)) {
    token.clear();
    return;
  }
  // Non-ASCII text anywhere, in the name or in the rest, means the whole token is normalised.
  const bool beyondAscii = appendEventTokenAfterName(token, event) || nameBeyondAscii;
  const std::string_view canonical =
      beyondAscii ? text::canonicalForm(token, nfc) : std::string_view(token);
  // True when the canonical view points into `token`; otherwise the NFC text lives in `nfc` and is
  // moved into `normalized` at the end.
  prepared.canonical = canonical.data() == token.data();
  prepared.listed = eventsList->containsCanonical(canonical);
  // Hash here, outside the dispatcher's lock, what the queue keeps.
  if (prepared.listed) {
    std::array<SequenceTable::Piece, 1> first;
    // One slot is enough to learn whether the token splits into exactly one piece; only then is
    // `pieceHash` used, so the queue need not hash it again.
    prepared.onePiece = SequenceTable::splitPieces(canonical, first) == 1;
    prepared.pieceHash = first[0].hash;
  }
  if (!prepared.canonical) prepared.normalized = std::make_unique<const std::string>(std::move(nfc));
}

std::optional<std::int64_t> ConversionValueManager::conversionValue(const Event& event) {
  return conversionValue(event, prepare(event));
}

std::optional<std::int64_t> ConversionValueManager::conversionValue(const Event& event,
                                                                    const Prepared& prepared) {
  // A count of exactly 1 means this is the first launch, because the constructor has already
  // raised a fresh install's 0 to 1.
  const auto& count = stored_.hydrate(StorageKeys::appOpenedCount, StoredValue(std::int64_t{0}));
  if (storedOr<std::int64_t>(count, 0) == 1) {
    // On the first launch a first-launch value wins; without one, the event goes through the list
    // as usual.
    if (auto value = firstLaunchConversionValue(event)) return value;
  }
  if (!prepared.listed) return std::nullopt;
  if (prepared.onePiece) {
    eventsQueue.insertToken(prepared.token, prepared.canonicalToken(), prepared.pieceHash);
  } else {
    eventsQueue.insertToken(prepared.token, prepared.canonicalToken());
  }
  // The token stays queued even when there is no sequence to ask.
  if (!eventsSequence) return std::nullopt;
  const auto value =
      eventsSequence->conversionValue(eventsQueue.canonicalText(), eventsQueue.pieces());
  if (!value) return std::nullopt;

  // A value counts only when it beats the stored one: with 5 stored, a sequence value of 5 gives
  // none and 6 gives 6; no value stored, or one of another type, lets any value through. Nothing
  // is saved here.
  const auto& stored = stored_.hydrate(StorageKeys::conversionValue);
  const std::int64_t* storedValue = stored ? std::get_if<std::int64_t>(&*stored) : nullptr;
  if (!storedValue || *storedValue < *value) return value;
  return std::nullopt;
}

std::optional<std::int64_t> ConversionValueManager::firstLaunchConversionValue(
    const Event& event) {
  const std::string& name = detail::EventAccess::name(event);
  // Compared as views: lengths first, without measuring the literals.
  if (name == kFirstAppOpen) return 0;
  if (name != kPaymentFinish) return std::nullopt;

  const auto product = propertyValue(event, EventPropertyKey::productId);
  if (!product) return std::nullopt;
  // Stored as premium as soon as a payment names a product, even when the tier map then gives no
  // value.
  storage.persistToStorage(StorageKeys::isUserPremium, StoredValue(true));
  if (!hardcodedTier || hardcodedTier->empty()) return std::nullopt;
  if (auto it = hardcodedTier->find(*product); it != hardcodedTier->end()) return it->second;
  return std::nullopt;
}

// The same two names that `firstLaunchConversionValue` answers for, checked without the launch
// count or the product.
bool ConversionValueManager::earnsOnFirstLaunch(const Event& event) {
  const std::string_view name = detail::EventAccess::name(event);
  return name == kFirstAppOpen || name == kPaymentFinish;
}

int ConversionValueManager::coarseConversionValue() const {
  // Monthly gives 1 and yearly 2; any other text, the "notSubscribed" default or a non-text value
  // gives 0.
  const auto& stored = stored_.hydrate(StorageKeys::userSubscription,
                                       StoredValue(std::string("notSubscribed")));
  const std::string* kind = stored ? std::get_if<std::string>(&*stored) : nullptr;
  if (kind == nullptr) return 0;
  if (*kind == "monthlySubscription") return 1;
  if (*kind == "yearlySubscription") return 2;
  return 0;
}

bool ConversionValueManager::isUserPremium() const {
  return storedOr<bool>(stored_.hydrate(StorageKeys::isUserPremium, StoredValue(false)), false);
}

std::int64_t ConversionValueManager::daysSinceInstall() const {
  const platform::Date now = clock_->now();
  // With no stored date the default is now, so the result is 0 days; a value of another type also
  // gives 0.
  const auto& stored = stored_.hydrate(StorageKeys::appInstallationDate, StoredValue(now));
  const platform::Date* installed = stored ? std::get_if<platform::Date>(&*stored) : nullptr;
  if (!installed) return 0;
  return clock_->wholeDaysBetween(*installed, now);
}

namespace {

// The kept checks' flags.
constexpr std::uint32_t kKept = 1;
// Bits of `flags_`; kWindowEnds tells a kept window end apart from one stored as 0 ticks because
// there was none.
constexpr std::uint32_t kPremium = 2;
constexpr std::uint32_t kWindowEnds = 4;
constexpr std::uint32_t kFirstLaunchKnown = 8;
constexpr std::uint32_t kFirstLaunch = 16;

}  // namespace

// Copies the other snapshot only when it reads consistently at its own change count; otherwise
// clears the flags, so this one reads as holding nothing.
ConversionValueManager::KeptChecks& ConversionValueManager::KeptChecks::operator=(
    const KeptChecks& other) noexcept {
  if (this == &other) return *this;
  const auto count = other.changeCount_.load(std::memory_order_relaxed);
  if (const auto checks = other.read(count)) {
    write(count, *checks);
  } else {
    flags_.store(0, std::memory_order_relaxed);
  }
  return *this;
}

std::optional<ConversionValueManager::Checks> ConversionValueManager::KeptChecks::read(
    std::uint64_t changeCount) const noexcept {
  // An odd sequence means a write is under way, and a sequence that changed during the reads means
  // the fields may be mixed; either way none is returned rather than a torn snapshot.
  const auto before = sequence_.load(std::memory_order_acquire);
  if (before & 1) return std::nullopt;
  const auto count = changeCount_.load(std::memory_order_relaxed);
  const auto flags = flags_.load(std::memory_order_relaxed);
  const auto windowEnd = windowEnd_.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (sequence_.load(std::memory_order_relaxed) != before) return std::nullopt;
  // A snapshot never written, or written at another change count (for example kept at 7 while the
  // storage is now at 8), gives none.
  if ((flags & kKept) == 0 || count != changeCount) return std::nullopt;
  Checks checks;
  checks.premium = (flags & kPremium) != 0;
  if (flags & kWindowEnds) checks.windowEnd = platform::Date(platform::Date::duration(windowEnd));
  checks.firstLaunchKnown = (flags & kFirstLaunchKnown) != 0;
  checks.firstLaunch = (flags & kFirstLaunch) != 0;
  checks.changeCount = count;
  return checks;
}

void ConversionValueManager::KeptChecks::write(std::uint64_t changeCount,
                                               const Checks& checks) noexcept {
  const std::uint32_t flags = kKept | (checks.premium ? kPremium : 0u) |
                              (checks.windowEnd ? kWindowEnds : 0u) |
                              (checks.firstLaunchKnown ? kFirstLaunchKnown : 0u) |
                              (checks.firstLaunch ? kFirstLaunch : 0u);
  // Stored as ticks since the epoch, or 0 with kWindowEnds clear when there is no window end.
  const auto windowEnd = checks.windowEnd ? checks.windowEnd->time_since_epoch().count() : 0;
  // The usual case: the same checks as last time, nothing to write.
  if (flags_.load(std::memory_order_relaxed) == flags &&
      changeCount_.load(std::memory_order_relaxed) == changeCount &&
      windowEnd_.load(std::memory_order_relaxed) == windowEnd) {
    return;
  }
  const auto sequence = sequence_.load(std::memory_order_relaxed);
  // The odd sequence, published before the fields by the release fence, makes readers refuse the
  // snapshot until the even value after the stores.
  sequence_.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  changeCount_.store(changeCount, std::memory_order_relaxed);
  flags_.store(flags, std::memory_order_relaxed);
  windowEnd_.store(windowEnd, std::memory_order_relaxed);
  sequence_.store(sequence + 2, std::memory_order_release);
}

std::optional<ConversionValueManager::Checks> ConversionValueManager::lastChecks() const noexcept {
  // None when the storage keeps no change count or when the kept snapshot is not for the current
  // one.
  const auto count = storage.changeCount();
  if (!count) return std::nullopt;
  return kept_.read(*count);
}

bool ConversionValueManager::outOfPath(const Checks& checks) const {
  // The window end is compared with the current time on each call, so a kept snapshot stays right
  // as time passes.
  return checks.premium || (checks.windowEnd && clock_->now() >= *checks.windowEnd);
}

bool ConversionValueManager::checkOutOfPath() {
  const auto before = storage.changeCount();
  Checks checks;
  checks.premium = isUserPremium();
  // A premium user skips the window test, so the kept `windowEnd` stays empty.
  const bool out = checks.premium || conversionWindowEnded(checks.windowEnd);
  // Read now as the conversion value reads it next, so that a later event
  // can skip it; not while debug lines are on, which would log it twice.
  if (!out && !isLogged(LogLevel::debug)) {
    const auto& count = stored_.hydrate(StorageKeys::appOpenedCount, StoredValue(std::int64_t{0}));
    checks.firstLaunchKnown = true;
    checks.firstLaunch = storedOr<std::int64_t>(count, 0) == 1;
  }
  // Kept only when the storage did not change while the checks were read, so the snapshot matches
  // the count it is tagged with.
  if (before && storage.changeCount() == before) kept_.write(*before, checks);
  return out;
}

bool ConversionValueManager::conversionWindowEnded() const {
  std::optional<platform::Date> from;
  return conversionWindowEnded(from);
}

// The window end is cached with the installation date it was computed for and recomputed only when
// the stored date differs; `from` gets that end, or none.
bool ConversionValueManager::conversionWindowEnded(std::optional<platform::Date>& from) const {
  const platform::Date now = clock_->now();
  const auto& stored = stored_.hydrate(StorageKeys::appInstallationDate, StoredValue(now));
  const platform::Date* installed = stored ? std::get_if<platform::Date>(&*stored) : nullptr;
  from.reset();
  if (!installed) return false;  // counts as no day
  if (!windowEnd_ || windowEnd_->installed != *installed) {
    windowEnd_ = WindowEnd{*installed, windowEnd(*installed, now)};
  }
  from = windowEnd_->from;
  return from && now >= *from;
}

// Finds the earliest instant at which the whole days since install reach `kConversionWindowDays`:
// the result is the minimum date when even that instant has ended, and none when even the maximum
// has not.
std::optional<platform::Date> ConversionValueManager::windowEnd(platform::Date installed,
                                                               platform::Date now) const {
  using Ticks = platform::Date::rep;
  constexpr Ticks kMin = std::numeric_limits<Ticks>::min();
  constexpr Ticks kMax = std::numeric_limits<Ticks>::max();
  const auto ended = [&](Ticks at) {
    const platform::Date to{platform::Date::duration(at)};
    return clock_->wholeDaysBetween(installed, to) >= kConversionWindowDays;
  };
  // Differences in unsigned arithmetic: the span between the ends of the
  // range of dates does not fit the signed type.
  const auto span = [](Ticks from, Ticks to) {
    // Differences are taken modulo 2^64 and the results are cast back, which also lets `moved` go
    // backwards by wrapping.
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
  };
  const auto moved = [](Ticks from, std::uint64_t by) {
    return static_cast<Ticks>(static_cast<std::uint64_t>(from) + by);
  };
  const auto doubled = [](std::uint64_t step) {
    return step > std::numeric_limits<std::uint64_t>::max() / 2
               ? std::numeric_limits<std::uint64_t>::max()
               : step * 2;
  };
  const auto day = static_cast<std::uint64_t>(
      std::chrono::duration_cast<platform::Date::duration>(std::chrono::hours(24)).count());

  // First an instant on each side, `before` not ended and `after` ended, by
  // steps that double from a day; then bisection between them.
  Ticks before = now.time_since_epoch().count();
  Ticks after = before;
  if (ended(after)) {
    for (std::uint64_t step = day;; step = doubled(step)) {
      // Near either end of the range, the end itself is tested instead of stepping past it.
      if (span(kMin, after) <= step) {
        if (ended(kMin)) return platform::Date::min();
        before = kMin;
        break;
      }
      before = moved(after, -step);
      if (!ended(before)) break;
      after = before;
    }
  } else {
    for (std::uint64_t step = day;; step = doubled(step)) {
      if (span(before, kMax) <= step) {
        if (!ended(kMax)) return std::nullopt;
        after = kMax;
        break;
      }
      after = moved(before, step);
      if (ended(after)) break;
      before = after;
    }
  }
  // Keeps `before` not ended and `after` ended until they are one tick apart; `after` is then the
  // first ended tick.
  while (span(before, after) > 1) {
    const Ticks middle = moved(before, span(before, after) / 2);
    if (ended(middle)) {
      after = middle;
    } else {
      before = middle;
    }
  }
  return platform::Date(platform::Date::duration(after));
}

std::vector<std::optional<std::filesystem::path>> ConversionValueManager::eventsListFileUrls(
    const platform::Bundle& bundle, std::string_view appCode) {
  static constexpr std::string_view kKinds[] = {"ios_events_included",
                                                "ios_events_with_event_properties_included"};
  // One slot per kind, in order; for the app code "ABC" the first is asked for as
  // "abc-ios_events_included" with extension "json", and a file the bundle does not find stays as
  // an empty slot.
  const std::string prefix = text::lowercased(appCode) + "-";
  std::vector<std::optional<std::filesystem::path>> urls;
  for (const std::string_view kind : kKinds) urls.push_back(bundle.url(prefix + std::string(kind), "json"));
  return urls;
}

}  // namespace lumora
