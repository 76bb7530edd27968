// The library's persisted values: nine "LM_" keys over the user defaults.
#pragma once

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

template <>
struct RawValueOf<StorageKeys> {
  using type = std::string_view;
};

/// The entry's name in the store, e.g. "LM_conversion_value".
std::string_view rawValue(StorageKeys key) noexcept;
/// The case name, e.g. "conversionValue", as the log lines show it.
std::string_view caseName(StorageKeys key) noexcept;

template <>
std::optional<StorageKeys> fromRawValue<StorageKeys>(std::string_view raw);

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

 private:
  Storage(Hydrate hydrate, Persist persist, Remove remove)
      : hydrateFromStorage(std::move(hydrate)),
        persistToStorage(std::move(persist)),
        removeFromStorage(std::move(remove)) {}
};

}  // namespace lumora
