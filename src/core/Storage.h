// The library's persisted values: nine "LM_" keys over the user defaults.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "lumora/RawValue.h"
#include "lumora/platform/UserDefaults.h"

namespace lumora {

enum class StorageKeys {
  isUserPremium,
  appOpenedCount,
  appInstallationDate,
  userSubscription,
  conversionValue,
  amplitudeUserId,
  isFirstAppOpening,
  abExperimentValue,
  abExperimentKey,
};

inline constexpr std::size_t kStorageKeyCount = 9;

template <>
struct RawValueOf<StorageKeys> {
  using type = std::string_view;
};

/// The entry's name in the store, e.g. "LM_conversion_value".
std::string_view rawValue(StorageKeys key) noexcept;
/// The case name, e.g. "conversionValue", as the log lines show it.
std::string_view caseName(StorageKeys key) noexcept;

template <>
LUMORA_HIDDEN std::optional<StorageKeys> fromRawValue<StorageKeys>(std::string_view raw);

/// A value as stored: text, integer, Boolean, date, bytes or double.
using StoredValue = platform::DefaultsValue;

/// Three stored operations over one user-defaults store; copies share the store.
class Storage {
 public:
  using Hydrate =
      std::function<std::optional<StoredValue>(StorageKeys, std::optional<StoredValue>)>;
  using Persist = std::function<void(StorageKeys, StoredValue)>;
  using Remove = std::function<void(StorageKeys)>;

  /// The only way to build a Storage.
  static Storage userDefaults(std::shared_ptr<platform::UserDefaults> defaults);

  /// The stored value, or (when none) the default, which is then stored.
  Hydrate hydrateFromStorage;
  /// Stores the value, replacing any earlier one.
  Persist persistToStorage;
  /// Deletes the entry.
  Remove removeFromStorage;

  /// The store's count of changes when it keeps one (the SQLite user
  /// defaults do), else none: see `platform::UserDefaults::changeCount`.
  std::optional<std::uint64_t> changeCount() const noexcept;

 private:
  Storage(Hydrate hydrate, Persist persist, Remove remove,
          std::shared_ptr<const platform::UserDefaults> defaults)
      : hydrateFromStorage(std::move(hydrate)),
        persistToStorage(std::move(persist)),
        removeFromStorage(std::move(remove)),
        defaults_(std::move(defaults)) {}

  std::shared_ptr<const platform::UserDefaults> defaults_;
};

/// Reads stored values as `Storage::hydrateFromStorage` does (the same
/// values, writes of the fallback and log lines), but keeps each value it
/// read while the store's change count stays the same, so that reading an
/// unchanged value again neither calls the store nor copies the value. Any
/// write to the store, through any `Storage` or straight to the user
/// defaults, changes the count. Over a store without a change count every
/// read asks the store. Not for concurrent use: its owner serialises reads.
class StoredValues {
 public:
  explicit StoredValues(Storage storage) : storage_(std::move(storage)) {}

  /// As `hydrateFromStorage(key, fallback)`. The value stays valid until the
  /// next read of the same key.
  const std::optional<StoredValue>& hydrate(StorageKeys key,
                                            std::optional<StoredValue> fallback = std::nullopt);

 private:
  struct Entry {
    std::optional<std::uint64_t> changeCount;  // none: read again
    std::optional<StoredValue> value;
  };

  Storage storage_;
  std::array<Entry, kStorageKeyCount> entries_;
};

}  // namespace lumora
