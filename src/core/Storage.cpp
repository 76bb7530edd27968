/*
 * Maps each StorageKeys case to its store entry name and its log name through one table indexed by
 * the enum's value. It builds a Storage whose hydrate, persist and remove closures all share one
 * user-defaults store and log each step. StoredValues keeps the last read of each key and reuses
 * it while the store's change count stays unchanged.
 */
#include "core/Storage.h"

#include <array>
#include <string>

#include "core/Log.h"

namespace lumora {
namespace {

struct KeyNames {
  std::string_view raw;
  std::string_view name;
};

// The order must match StorageKeys: rawValue and caseName index this table by the enum's integer
// value, and fromRawValue turns an index back into a case.
constexpr std::array<KeyNames, kStorageKeyCount> kKeys{{
    {"LM_is_user_premium", "isUserPremium"},
    {"LM_app_opened_count", "appOpenedCount"},
    {"LM_app_installation_date", "appInstallationDate"},
    {"LM_user_subscription", "userSubscription"},
    {"LM_conversion_value", "conversionValue"},
    {"LM_amplitude_user_id", "amplitudeUserId"},
    {"LM_is_first_app_opening", "isFirstAppOpening"},
    {"LM_ab_experiment_value", "abExperimentValue"},
    {"LM_ab_experiment_key", "abExperimentKey"},
}};

constexpr std::string_view kFile = "Storage";
constexpr std::string_view kFunction = "userDefaults(defaults:)";

// The line of a value found in the store, however it was read.
void logHydrated(StorageKeys key, const StoredValue& stored) {
  LUMORA_LOG(LogLevel::debug, kFile, kFunction,
             "\U0001F4E6 Hydrating from storage: " + std::string(caseName(key)) + " " +
                 platform::describe(stored));
}

}  // namespace

std::string_view rawValue(StorageKeys key) noexcept {
  return kKeys[static_cast<std::size_t>(key)].raw;
}

std::string_view caseName(StorageKeys key) noexcept {
  return kKeys[static_cast<std::size_t>(key)].name;
}

template <>
std::optional<StorageKeys> fromRawValue<StorageKeys>(std::string_view raw) {
  // A linear search over the nine entries; a name not in the table gives no key.
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i].raw == raw) return static_cast<StorageKeys>(i);
  }
  return std::nullopt;
}

Storage Storage::userDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
  auto hydrate = [defaults](StorageKeys key,
                            std::optional<StoredValue> fallback) -> std::optional<StoredValue> {
    // A stored value wins: it is returned and logged, and the fallback is neither returned nor
    // written.
    if (auto stored = defaults->object(rawValue(key))) {
      logHydrated(key, *stored);
      return stored;
    }
    // With nothing stored, the fallback is written so that later reads find it; an absent fallback
    // writes nothing and returns none.
    if (fallback) defaults->set(rawValue(key), fallback);
    return fallback;
  };
  auto persist = [defaults](StorageKeys key, StoredValue value) {
    defaults->set(rawValue(key), value);
    LUMORA_LOG(LogLevel::debug, kFile, kFunction,
               "\U0001F4E6 Persisting to storage: " + std::string(caseName(key)) + " " +
                   platform::describe(value));
  };
  auto remove = [defaults](StorageKeys key) {
    defaults->removeObject(rawValue(key));
    LUMORA_LOG(LogLevel::debug, kFile, kFunction,
               "\U0001F4E6 Removing from storage: " + std::string(caseName(key)));
  };
  return Storage(std::move(hydrate), std::move(persist), std::move(remove),
                 defaults);
}

std::optional<std::uint64_t> Storage::changeCount() const noexcept {
  return defaults_->changeCount();
}

const std::optional<StoredValue>& StoredValues::hydrate(StorageKeys key,
                                                        std::optional<StoredValue> fallback) {
  Entry& entry = entries_[static_cast<std::size_t>(key)];
  const auto before = storage_.changeCount();
  // A kept absence serves only reads that would store nothing.
  if (before && entry.changeCount == before && (entry.value || !fallback)) {
    // A hit logs the same line that a store read would.
    if (entry.value && isLogged(LogLevel::debug)) logHydrated(key, *entry.value);
    return entry.value;
  }
  entry.value = storage_.hydrateFromStorage(key, std::move(fallback));
  // Kept only when nothing was written meanwhile, the fallback included.
  const auto after = storage_.changeCount();
  // Writing the fallback bumps the count itself: with before 5 and after 6, none is recorded, so
  // the next read asks the store again.
  entry.changeCount = before && after == before ? before : std::nullopt;
  return entry.value;
}

}  // namespace lumora
