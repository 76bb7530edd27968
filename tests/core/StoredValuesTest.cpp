// The reader that keeps stored values while the store reports no change: it
// must answer as `hydrateFromStorage` does after any write to the store, by
// whichever way the write came.
#include <gtest/gtest.h>

#include <functional>

#include "core/Storage.h"
#include "lumora/platform/linux/SqliteUserDefaults.h"
#include "support/DiskBundle.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

using platform::DefaultsValue;
using platform::SqliteUserDefaults;

// The fixture opens a SQLite store in a temporary directory. `directory` is declared before
// `defaults`, and members are initialised in declaration order, so the directory exists when
// file() is used to open the store.
class StoredValuesTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return directory.path() / "defaults.sqlite"; }

  test::TempDirectory directory;
  std::shared_ptr<SqliteUserDefaults> defaults = SqliteUserDefaults::open(file());
  Storage storage = Storage::userDefaults(defaults);
};

TEST_F(StoredValuesTest, EveryWriteToTheStoreCountsAsAChange) {
  // The count must strictly grow on a set, on a remove, and on a set of nullopt.
  const auto before = defaults->changeCount();
  defaults->set("x", DefaultsValue(std::int64_t{1}));
  const auto afterSet = defaults->changeCount();
  defaults->removeObject("x");
  const auto afterRemove = defaults->changeCount();
  defaults->set("x", std::nullopt);
  EXPECT_LT(before, afterSet);
  EXPECT_LT(afterSet, afterRemove);
  EXPECT_LT(afterRemove, defaults->changeCount());
  // Storage reports the store's own count, and over the memory fake, which has none, it reports
  // nullopt.
  EXPECT_EQ(storage.changeCount(), defaults->changeCount());
  EXPECT_EQ(Storage::userDefaults(std::make_shared<test::MemoryUserDefaults>()).changeCount(),
            std::nullopt);
}

// Between two reads of premium status, the value changes by one of these
// ways; the second read must see it.
TEST_F(StoredValuesTest, AReadAfterAnyWriteSeesTheStoredValue) {
  const std::vector<std::pair<std::string, std::function<void()>>> writes = {
      {"another storage over the same file",
       [&] {
         // Opens a second connection to the same file, so the write reaches the fixture's store
         // only through the file, and the third read must still see it.
         Storage::userDefaults(SqliteUserDefaults::open(file()))
             .persistToStorage(StorageKeys::isUserPremium, true);
       }},
      {"a copy of the storage", [&, copy = storage] {
         // `copy` is taken when the vector is built, so it shares the fixture's store but is a
         // separate Storage object.
         copy.persistToStorage(StorageKeys::isUserPremium, true);
       }},
      {"the user defaults directly",
       [&] { defaults->set("LM_is_user_premium", DefaultsValue(true)); }},
  };
  for (const auto& [label, write] : writes) {
    // Each round resets the value to false and starts a fresh reader, so the reads before the
    // write may be served from kept values.
    defaults->set("LM_is_user_premium", DefaultsValue(false));
    StoredValues values(storage);
    EXPECT_EQ(values.hydrate(StorageKeys::isUserPremium, false), DefaultsValue(false)) << label;
    // The repeated read is the one that can come from kept values; the read after the write must
    // not be.
    EXPECT_EQ(values.hydrate(StorageKeys::isUserPremium, false), DefaultsValue(false)) << label;
    write();
    EXPECT_EQ(values.hydrate(StorageKeys::isUserPremium, false), DefaultsValue(true)) << label;
  }
}

TEST_F(StoredValuesTest, ARemovedValueIsStoredAgainFromTheFallback) {
  StoredValues values(storage);
  EXPECT_EQ(values.hydrate(StorageKeys::appOpenedCount, std::int64_t{0}),
            DefaultsValue(std::int64_t{0}));
  storage.persistToStorage(StorageKeys::appOpenedCount, std::int64_t{4});
  EXPECT_EQ(values.hydrate(StorageKeys::appOpenedCount, std::int64_t{0}),
            DefaultsValue(std::int64_t{4}));
  storage.removeFromStorage(StorageKeys::appOpenedCount);
  // After the removal the key is absent, so the fallback 7 is stored and returned, not the earlier
  // 4 or 0.
  EXPECT_EQ(values.hydrate(StorageKeys::appOpenedCount, std::int64_t{7}),
            DefaultsValue(std::int64_t{7}));
  EXPECT_EQ(defaults->object("LM_app_opened_count"), DefaultsValue(std::int64_t{7}));
}

// An absence read without a fallback is kept only for reads without one: a
// read with a fallback stores it, as `hydrateFromStorage` does.
TEST_F(StoredValuesTest, AKeptAbsenceStillStoresALaterFallback) {
  StoredValues values(storage);
  // Without a fallback the read gives nullopt and writes nothing, and the repeated read gives the
  // same.
  EXPECT_EQ(values.hydrate(StorageKeys::conversionValue), std::nullopt);
  EXPECT_EQ(values.hydrate(StorageKeys::conversionValue), std::nullopt);
  EXPECT_EQ(defaults->object("LM_conversion_value"), std::nullopt);
  // The kept absence must not short-circuit a read that has a fallback, so 2 is written to the
  // store.
  EXPECT_EQ(values.hydrate(StorageKeys::conversionValue, std::int64_t{2}),
            DefaultsValue(std::int64_t{2}));
  EXPECT_EQ(defaults->object("LM_conversion_value"), DefaultsValue(std::int64_t{2}));
}

// The same reads through both, on the SQLite store (whose values are kept)
// and on one without a change count: the same values and the same log lines.
TEST_F(StoredValuesTest, ReadsLikeHydrateFromStorage) {
  const std::vector<std::pair<std::string, std::shared_ptr<platform::UserDefaults>>> stores = {
      {"SQLite", defaults}, {"memory", std::make_shared<test::MemoryUserDefaults>()}};
  // `reads` runs the same sequence against any reader: two rounds of three reads, then a direct
  // set and remove on the store behind the reader, then two more rounds.
  const auto reads = [](const std::function<std::optional<DefaultsValue>(
                            StorageKeys, std::optional<DefaultsValue>)>& read,
                        platform::UserDefaults& store) {
    std::vector<std::optional<DefaultsValue>> seen;
    for (int round = 0; round < 2; ++round) {
      seen.push_back(read(StorageKeys::userSubscription, DefaultsValue(std::string("none"))));
      seen.push_back(read(StorageKeys::conversionValue, std::nullopt));
      seen.push_back(read(StorageKeys::isUserPremium, DefaultsValue(false)));
    }
    store.set("LM_user_subscription", DefaultsValue(std::string("yearlySubscription")));
    store.removeObject("LM_is_user_premium");
    for (int round = 0; round < 2; ++round) {
      seen.push_back(read(StorageKeys::userSubscription, DefaultsValue(std::string("none"))));
      seen.push_back(read(StorageKeys::isUserPremium, DefaultsValue(true)));
    }
    return seen;
  };
  for (const auto& [label, store] : stores) {
    test::TempDirectory scratch;
    // The baseline uses a fresh store of the same kind, so its writes and log lines start from the
    // same empty state as `store`.
    const auto other = label == "SQLite"
                           ? std::shared_ptr<platform::UserDefaults>(
                                 SqliteUserDefaults::open(scratch.path() / "other.sqlite"))
                           : std::make_shared<test::MemoryUserDefaults>();
    test::LogCapture log(LogLevel::verbose);
    // The expected values and lines come from plain hydrateFromStorage calls. For example, the
    // first userSubscription read stores "none" silently and the second round logs it, and after
    // the removal the isUserPremium read with fallback true stores true.
    const auto expected = reads(
        [plain = Storage::userDefaults(other)](StorageKeys key,
                                               std::optional<DefaultsValue> fallback) {
          return plain.hydrateFromStorage(key, std::move(fallback));
        },
        *other);
    const auto expectedLines = log.lines();
    // Clears the baseline's lines so the next comparison sees only the reader's lines.
    log.clear();

    StoredValues values(Storage::userDefaults(store));
    const auto seen = reads(
        [&values](StorageKeys key, std::optional<DefaultsValue> fallback) {
          return values.hydrate(key, std::move(fallback));
        },
        *store);
    EXPECT_EQ(seen, expected) << label;
    // Matching lines mean that kept values still log each read as a plain hydrate would.
    EXPECT_EQ(log.lines(), expectedLines) << label;
  }
}

}  // namespace
}  // namespace lumora
