/*
 * Tests Storage over an in-memory defaults store. On a first read, hydrateFromStorage writes a
 * given default without logging, and on later reads it logs the stored value. persistToStorage and
 * removeFromStorage write through to the shared store, so every Storage over it sees the change,
 * and their lines go out at debug under the key's name. The last test pins each StorageKeys value
 * to its exact stored key.
 */
#include <gtest/gtest.h>

#include "core/Storage.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using platform::Date;
using platform::DefaultsValue;

class StorageTest : public ::testing::Test {
 protected:
  // Each test gets a fresh empty store; `storage` is declared after `defaults`, so it is built
  // over it.
  std::shared_ptr<test::MemoryUserDefaults> defaults = std::make_shared<test::MemoryUserDefaults>();
  Storage storage = Storage::userDefaults(defaults);
};

TEST_F(StorageTest, FirstHydrateStoresTheDefaultSilentlyAndLaterOnesLogTheValue) {
  test::LogCapture capture(LogLevel::verbose);
  const Date installed(std::chrono::seconds(1'700'000'000));
  // The store is empty, so the default is written and returned; nothing is logged because no
  // stored value was read.
  EXPECT_EQ(storage.hydrateFromStorage(StorageKeys::appInstallationDate, installed),
            DefaultsValue(installed));
  EXPECT_TRUE(capture.lines().empty());

  const Date later(std::chrono::seconds(1'800'000'000));
  // The key now exists, so the later default is ignored and the stored date is returned and
  // logged, formatted in UTC.
  EXPECT_EQ(storage.hydrateFromStorage(StorageKeys::appInstallationDate, later),
            DefaultsValue(installed));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0],
            (test::LogLine{LogLevel::debug,
                           "\U0001F4E6 Hydrating from storage: appInstallationDate 2023-11-14 "
                           "22:13:20 +0000",
                           "Storage", "userDefaults(defaults:)"}));
}

TEST_F(StorageTest, HydrateWithoutDefaultLeavesTheEntryAbsent) {
  // With no fallback nothing is written, so the store stays empty.
  EXPECT_EQ(storage.hydrateFromStorage(StorageKeys::conversionValue, std::nullopt), std::nullopt);
  EXPECT_TRUE(defaults->snapshot().empty());
}

TEST_F(StorageTest, PersistAndRemoveAreSeenByEveryStorageOverTheStore) {
  test::LogCapture capture(LogLevel::verbose);
  // `other` shares the same store, so it sees the write made through `storage`, and `storage` then
  // sees the removal made through `other`.
  Storage other = Storage::userDefaults(defaults);
  storage.persistToStorage(StorageKeys::isUserPremium, true);
  EXPECT_EQ(other.hydrateFromStorage(StorageKeys::isUserPremium, false), DefaultsValue(true));
  other.removeFromStorage(StorageKeys::isUserPremium);
  EXPECT_EQ(storage.hydrateFromStorage(StorageKeys::isUserPremium, std::nullopt), std::nullopt);
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"\U0001F4E6 Persisting to storage: isUserPremium true",
                                      "\U0001F4E6 Hydrating from storage: isUserPremium true",
                                      "\U0001F4E6 Removing from storage: isUserPremium"}));
}

TEST_F(StorageTest, AValueOfAnotherTypeComesBackAsStored) {
  // The stored string comes back although the fallback is an integer, so hydrateFromStorage does
  // no type check.
  defaults->set("LM_app_opened_count", DefaultsValue(std::string("three")));
  EXPECT_EQ(storage.hydrateFromStorage(StorageKeys::appOpenedCount, std::int64_t{0}),
            DefaultsValue(std::string("three")));
}

// All three calls log at debug, which is below info, so none is recorded.
TEST_F(StorageTest, NothingIsLoggedAtInfo) {
  test::LogCapture capture(LogLevel::info);
  storage.persistToStorage(StorageKeys::appOpenedCount, std::int64_t{1});
  storage.hydrateFromStorage(StorageKeys::appOpenedCount, std::int64_t{0});
  storage.removeFromStorage(StorageKeys::appOpenedCount);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(StorageKeysTest, RawValuesMatchExactly) {
  EXPECT_EQ(fromRawValue<StorageKeys>("LM_conversion_value"), StorageKeys::conversionValue);
  // Lookup is exact: the bare name and the upper-case form both fail.
  EXPECT_EQ(fromRawValue<StorageKeys>("conversionValue"), std::nullopt);
  EXPECT_EQ(fromRawValue<StorageKeys>("LM_CONVERSION_VALUE"), std::nullopt);
  const std::pair<StorageKeys, std::string_view> rows[] = {
      {StorageKeys::isUserPremium, "LM_is_user_premium"},
      {StorageKeys::appOpenedCount, "LM_app_opened_count"},
      {StorageKeys::appInstallationDate, "LM_app_installation_date"},
      {StorageKeys::userSubscription, "LM_user_subscription"},
      {StorageKeys::conversionValue, "LM_conversion_value"},
      {StorageKeys::amplitudeUserId, "LM_amplitude_user_id"},
      {StorageKeys::isFirstAppOpening, "LM_is_first_app_opening"},
      {StorageKeys::abExperimentValue, "LM_ab_experiment_value"},
      {StorageKeys::abExperimentKey, "LM_ab_experiment_key"},
  };
  for (const auto& [key, raw] : rows) {
    EXPECT_EQ(rawValue(key), raw);
    EXPECT_EQ(fromRawValue<StorageKeys>(raw), key);
  }
}

}  // namespace
}  // namespace lumora
