/*
 * Tests EventsSequence and the SequenceTable beneath it. makeDefault picks a sequence file from
 * the country tier and the history window, and logs the file name. load reads the JSON file, whose
 * first array element maps "|"-joined token runs to {"cv": n}, and returns nullopt or a
 * FileReaderError. conversionValueFromEventsSequence then finds the value of the longest run of
 * most recent tokens. Copies share the loaded map, and each load publishes a whole new map. The
 * SequenceTable tests check splitting on "|", piece hashes, and the longest-run search against a
 * model that tries every run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "analytics/conversion/ConversionValueManager.h"
#include "analytics/conversion/EventsList.h"
#include "analytics/conversion/EventsSequence.h"
#include "analytics/conversion/RuleFile.h"
#include "analytics/conversion/SequenceFile.h"
#include "analytics/conversion/SequenceTable.h"
#include "support/Fakes.h"
#include "support/LogCapture.h"

namespace lumora {
namespace {

TEST(CountryTierTest, TierOfARegionCode) {
  // "us" in any case is its own tier; the codes shown as top tier match after Unicode
  // lower-casing. Everything else is bottom tier, including "gb", an empty code, three letters, a
  // leading blank and invalid UTF-8.
  const std::vector<std::pair<std::optional<std::string>, CountryTier>> cases = {
      {"US", CountryTier::us},          {"us", CountryTier::us},
      {"De", CountryTier::topTier},     {"uk", CountryTier::topTier},
      {"CN", CountryTier::topTier},     {"GB", CountryTier::bottomTier},
      {"gb", CountryTier::bottomTier},  {"", CountryTier::bottomTier},
      {"USA", CountryTier::bottomTier}, {" us", CountryTier::bottomTier},
      {"U\xE2\x84\xAA", CountryTier::topTier},  // "U" and the Kelvin sign lower-case to "uk"
      {"\xFF", CountryTier::bottomTier},
  };
  for (const auto& [code, tier] : cases) {
    EXPECT_EQ(ConversionValueManager::countryTier(*code), tier) << *code;
  }
  // The raw values are case-sensitive in both directions: "Bottom_tier" and "d2" give nullopt.
  EXPECT_EQ(rawValue(CountryTier::topTier), "top_tier");
  EXPECT_EQ(fromRawValue<CountryTier>("bottom_tier"), CountryTier::bottomTier);
  EXPECT_EQ(fromRawValue<CountryTier>("Bottom_tier"), std::nullopt);
  EXPECT_EQ(fromRawValue<HistoryWindow>("D2"), HistoryWindow::day2);
  EXPECT_EQ(fromRawValue<HistoryWindow>("d2"), std::nullopt);
}

TEST(SequenceFileTest, FileNameKeepsTheAppCodeAsWritten) {
  // Unlike events-list names, the app code keeps its capitals here, and fileName has no ".json";
  // the bundle file name at 473 adds it.
  EXPECT_EQ(SequenceFile::make("MyApp", CountryTier::topTier, HistoryWindow::firstSession)
                ->fileName(),
            "MyApp-ios_cv_sequences_top_tier_sess_1");
  EXPECT_EQ(SequenceFile::make("MyApp", CountryTier::us, HistoryWindow::day3)->fileName(),
            "MyApp-ios_cv_sequences_us_D3");
}

// The window follows the history; outside it there is no sequence.
TEST(EventsSequenceTest, HistoryChoosesTheWindow) {
  // History -1 picks sess_1 and 0 to 3 pick D0 to D3. A null locale falls to bottom tier, which is
  // why the log names bottom_tier.
  const std::vector<std::pair<std::int64_t, std::string>> inside = {
      {-1, "sess_1"}, {0, "D0"}, {1, "D1"}, {2, "D2"}, {3, "D3"}};
  test::FakePlatform platform;
  for (const auto& [history, window] : inside) {
    test::LogCapture capture;
    EXPECT_TRUE(EventsSequence::makeDefault(platform.bundle, "MyApp", std::nullopt, history)) << history;
    EXPECT_EQ(capture.lines(),
              (std::vector<test::LogLine>{
                  {LogLevel::info, "Loading file: MyApp-ios_cv_sequences_bottom_tier_" + window,
                   "EventsSequence", "default(appCode:locale:history:)"}}));
  }
  // Any other history, down to the int64 extremes, gives no sequence and only a debug log, even
  // with a valid country.
  for (const std::int64_t history : {std::int64_t{4}, std::int64_t{-2}, INT64_MAX, INT64_MIN}) {
    test::LogCapture capture;
    EXPECT_FALSE(EventsSequence::makeDefault(platform.bundle, "MyApp", "US", history)) << history;
    EXPECT_EQ(capture.lines(),
              (std::vector<test::LogLine>{{LogLevel::debug, "Timeframe out of bound",
                                           "EventsSequence", "init(appCode:country:history:)"}}));
  }
}

class LoadedSequenceTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kFileName = "MyApp-ios_cv_sequences_us_sess_1.json";

  // The file must be added before makeDefault, because the address is resolved when the sequence
  // is made (see TheAddressIsResolvedOnceAndCopiesShareTheMap).
  std::optional<EventsSequence> sequence(std::string contents) {
    platform.bundle->add(std::string(kFileName), std::move(contents));
    return EventsSequence::makeDefault(platform.bundle, "MyApp", "us", -1);
  }

  test::FakePlatform platform;
};

TEST_F(LoadedSequenceTest, LookupTriesTheMostRecentRunsLongestFirst) {
  // The key as written is tried first. Then, after each non-empty piece but the last, the rest is
  // tried as its non-empty pieces joined, longest first: "a|b|c" finds "b|c" (7) before "c". So
  // "q||x|||y" and "q|x|y|" find "x|y", "||c" and "a|" find nothing, and "|z" is found only as
  // written.
  auto s = sequence(R"([{"c": {"cv": 5}, "b|c": {"cv": 7}, "a": {"cv": 1},
                         "a||b": {"cv": 9}, "x|y": {"cv": 2}, "|z": {"cv": 4}, "": {"cv": 6}}])");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->load(), std::nullopt);
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"a|b|c", 7},  {"a|b", std::nullopt}, {"c", 5},     {"a|b|c|d", std::nullopt},
      {"a||b", 9},   {"q||x|||y", 2},       {"q|x|y|", 2}, {"|z", 4},
      {"q|z", std::nullopt},  // "|z" is only ever found as written
      {"", 6},       {"|", std::nullopt},   {"a|", std::nullopt}, {"||c", std::nullopt},
  };
  for (const auto& [key, value] : cases) {
    EXPECT_EQ(s->conversionValueFromEventsSequence(key), value) << key;
  }
}

TEST_F(LoadedSequenceTest, OnlyTheFirstElementIsReadAndExtraMembersAreIgnored) {
  // Only the first array element is read; "note" and the later elements, whatever their type, are
  // ignored.
  auto s = sequence(R"([{"page_view__home": {"cv": 3, "note": "x"},
                         "page_view__home|payment_start__7": {"cv": 12}},
                        {"other": {"cv": 99}}, 17, null])");
  EXPECT_EQ(s->load(), std::nullopt);
  EXPECT_EQ(s->conversionValueFromEventsSequence("page_view__home"), 3);
  EXPECT_EQ(s->conversionValueFromEventsSequence("page_view__home|payment_start__7"), 12);
  EXPECT_EQ(s->conversionValueFromEventsSequence("other"), std::nullopt);
}

TEST_F(LoadedSequenceTest, ABadFileFailsAsEmptyAndLeavesTheMapEmpty) {
  // cv must be an integer that fits int64: fractions fail even in exponent form, and 2^63 fails.
  // For a repeated key or cv the last one decides. The cases with numbers beyond 64 bits are also
  // malformed around them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"malformed", R"([{"a": {"cv": 1}})"},
      {"object at top level", R"({"a": {"cv": 1}})"},
      {"empty array", "[]"},
      {"first element an array", R"([[{"a": {"cv": 1}}]])"},
      {"value not an object", R"([{"a": 1}])"},
      {"missing cv", R"([{"a": {"value": 1}}])"},
      {"cv as text", R"([{"a": {"cv": "1"}}])"},
      {"cv null", R"([{"a": {"cv": null}}])"},
      {"fractional cv", R"([{"a": {"cv": 1.5}}])"},
      {"fraction written with an exponent", R"([{"a": {"cv": 15e-1}}])"},
      {"cv 2^63 written with a fraction", R"([{"a": {"cv": 9223372036854775808.0}}])"},
      {"cv 1e19", R"([{"a": {"cv": 1e19}}])"},
      {"cv beyond a double", R"([{"a": {"cv": 1e400}}])"},
      {"cv above int64", R"([{"a": {"cv": 9223372036854775808}}])"},
      {"cv far out of range", R"([{"a": {"cv": 123456789012345678901234567890}}])"},
      {"last of two cv not a number", R"([{"a": {"cv": 1, "cv": "2"}}])"},
      {"last of a repeated key without cv", R"([{"a": {"cv": 1}, "a": {"value": 2}}])"},
      {"repeated key, invalid again after a valid one",
       R"([{"a": "x", "a": {"cv": 1}, "a": []}])"},
      {"repeated key, later one fractional",
       R"([{"a": {"cv": 1}, "b": {"cv": 1}, "a": {"cv": 1.5}}])"},
      {"malformed beside a number beyond 64 bits",
       R"([{"a": {"cv": 1, "n": 123456789012345678901234567890 "m": 1}}])"},
      {"number beyond 64 bits glued to another",
       R"([{"a": {"cv": 1, "n": 5-123456789012345678901234567890}}])"},
      {"number beyond 64 bits with a leading zero",
       R"([{"a": {"cv": 1, "n": 0123456789012345678901234567890}}])"},
      {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF[{\"a\": {\"cv\": 1}}]"},
      {"invalid UTF-8", "[{\"a\xC0\": {\"cv\": 1}}]"},
      {"empty file", ""},
      {"oversized", R"([{"a": {"cv": 1}}])" + std::string(kMaxRuleFileBytes, ' ')},
  };
  for (const auto& [label, contents] : cases) {
    auto s = sequence(contents);
    ASSERT_TRUE(s) << label;
    // Every decode failure is reported as fileEmpty, not only an empty file.
    EXPECT_EQ(s->load(), FileReaderError::fileEmpty) << label;
    EXPECT_EQ(s->conversionValueFromEventsSequence("a"), std::nullopt) << label;
  }
}

// Files as real exports write them: the platform's decoder reads all of these.
TEST_F(LoadedSequenceTest, ReadsFilesAsExportsWriteThem) {
  struct Case {
    std::string label;
    std::string json;
    std::string key;
    std::optional<std::int64_t> value;
  };
  // Integral values written with a fraction or exponent are read exactly, down to -2^63. Among
  // repeated keys the last valid entry wins. Numbers out of range are tolerated in ignored members
  // and later elements. Canonical equivalence holds both ways, also for runs found after dropping
  // leading pieces.
  const std::vector<Case> cases = {
      {"byte-order mark", "\xEF\xBB\xBF[{\"a\": {\"cv\": 1}}]", "a", 1},
      {"cv with a zero fraction", R"([{"a": {"cv": 3.0}}])", "a", 3},
      {"cv with an exponent", R"([{"a": {"cv": 1e1}}])", "a", 10},
      {"cv with both", R"([{"a": {"cv": 2.0E+1}}])", "a", 20},
      {"negative cv with a fraction", R"([{"a": {"cv": -7.00}}])", "a", -7},
      {"cv -2^63 with a fraction", R"([{"a": {"cv": -9223372036854775808.0}}])", "a", INT64_MIN},
      {"repeated key, later wins", R"([{"a": {"cv": 1}, "b": {"cv": 5}, "a": {"cv": 2}}])", "a", 2},
      {"repeated key, earlier not an entry", R"([{"a": "junk", "a": {"cv": 2}}])", "a", 2},
      {"repeated key, valid again after an invalid one",
       R"([{"a": {"cv": 1}, "a": null, "a": {"cv": 3}}])", "a", 3},
      {"repeated key, earlier without cv", R"([{"a": {}, "a": {"cv": 2}}])", "x|a", 2},
      {"repeated cv, later wins", R"([{"a": {"cv": "x", "cv": 4}}])", "a", 4},
      {"ignored members beyond range",
       R"([{"a": {"cv": 1, "n": 123456789012345678901234567890, "d": -1e400,
                  "s": "123456789012345678901234567890", "l": [18446744073709551616]}}])",
       "a", 1},
      {"later elements beyond range",
       R"([{"a": {"cv": 1}}, 123456789012345678901234567890, {"x": 1E999}])", "a", 1},
      {"decomposed key, composed lookup", "[{\"cafe\u0301|x\": {\"cv\": 6}}]",
       "q|caf\xC3\xA9|x", 6},
      {"composed key, decomposed lookup", "[{\"caf\u00e9|x\": {\"cv\": 6}}]",
       "cafe\xCC\x81|x", 6},
      {"decomposed lookup of a shorter run", "[{\"caf\u00e9\": {\"cv\": 6}}]",
       "x||cafe\xCC\x81", 6},
      {"canonically equal keys are one, later wins",
       "[{\"caf\u00e9\": {\"cv\": 1}, \"cafe\u0301\": {\"cv\": 2}}]", "caf\xC3\xA9", 2},
  };
  for (const auto& [label, json, key, value] : cases) {
    auto s = sequence(json);
    ASSERT_TRUE(s) << label;
    EXPECT_EQ(s->load(), std::nullopt) << label;
    EXPECT_EQ(s->conversionValueFromEventsSequence(key), value) << label;
  }
}

TEST_F(LoadedSequenceTest, EdgeValuesOfCvAreKept) {
  // The whole int64 range is kept exactly; "[{}]" loads fine with an empty map, unlike "[]".
  auto s = sequence(R"([{"min": {"cv": -9223372036854775808}, "max": {"cv": 9223372036854775807},
                         "zero": {"cv": 0}}])");
  EXPECT_EQ(s->load(), std::nullopt);
  EXPECT_EQ(s->conversionValueFromEventsSequence("min"), INT64_MIN);
  EXPECT_EQ(s->conversionValueFromEventsSequence("max"), INT64_MAX);
  EXPECT_EQ(s->conversionValueFromEventsSequence("x|zero"), 0);
  EXPECT_EQ(sequence(R"([{}])")->load(), std::nullopt);
}

TEST_F(LoadedSequenceTest, AMissingFileIsNotFoundAndNotReplacedByAnother) {
  // Files for another window and another tier exist, yet load reports fileNotFound: there is no
  // fallback to another file.
  platform.bundle->add("MyApp-ios_cv_sequences_us_D0.json", R"([{"a": {"cv": 1}}])");
  platform.bundle->add("MyApp-ios_cv_sequences_top_tier_sess_1.json", R"([{"a": {"cv": 1}}])");
  auto s = EventsSequence::makeDefault(platform.bundle, "MyApp", "US", -1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->load(), FileReaderError::fileNotFound);
  EXPECT_EQ(s->conversionValueFromEventsSequence("a"), std::nullopt);
}

TEST_F(LoadedSequenceTest, TheAddressIsResolvedOnceAndCopiesShareTheMap) {
  // s is made before the file exists, so load fails even after the file is added: the address was
  // fixed at makeDefault.
  auto s = EventsSequence::makeDefault(platform.bundle, "MyApp", "us", -1);
  platform.bundle->add(std::string(kFileName), R"([{"a": {"cv": 1}}])");
  EXPECT_EQ(s->load(), FileReaderError::fileNotFound);

  auto loaded = sequence(R"([{"a": {"cv": 1}}])");
  // The copy, made before load, sees the loaded value, so the map is shared. A failed reload keeps
  // the old map, unlike EventsList, which empties.
  const EventsSequence copy = *loaded;
  EXPECT_EQ(loaded->load(), std::nullopt);
  EXPECT_EQ(copy.conversionValueFromEventsSequence("a"), 1);
  // A failed reload keeps the map that was loaded.
  platform.bundle->add(std::string(kFileName), "[]");
  EXPECT_EQ(copy.load(), FileReaderError::fileEmpty);
  EXPECT_EQ(loaded->conversionValueFromEventsSequence("a"), 1);
}

// Loads publish a whole new map: readers on other threads see the old map or
// the new one, never a map being built.
TEST_F(LoadedSequenceTest, ReadersOnOtherThreadsSeeWholeMaps) {
  auto s = sequence(R"([{"a": {"cv": 1}, "b": {"cv": 1}}])");
  ASSERT_EQ(s->load(), std::nullopt);
  auto list = EventsList::implementation(
      platform.bundle, ConversionValueManager::eventsListFileUrls(*platform.bundle, "MyApp"));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    // Each reader holds copies that share the storage of s and list. The two files alternate key
    // order and cv, so a map being built would miss "a" or "b"; "x|a" goes through the run search.
    readers.emplace_back([&, copy = *s, listCopy = list] {
      while (!stop.load()) {
        const auto a = copy.conversionValueFromEventsSequence("x|a");
        const auto b = copy.conversionValueFromEventsSequence("b");
        if (!a || !b) ++torn;
        (void)listCopy.containsEvent("a");
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    platform.bundle->add(std::string(kFileName),
                         i % 2 ? R"([{"a": {"cv": 1}, "b": {"cv": 1}}])"
                               : R"([{"b": {"cv": 2}, "a": {"cv": 2}}])");
    EXPECT_EQ(s->load(), std::nullopt);
    list.load();
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(SequenceTableTest, ManyKeysAreAllFound) {
  // With 5000 keys, findJoinedPieces must ignore empty pieces, so "|e0||page_view__home|" finds
  // the same entry as "e0|page_view__home"; find is exact, so a bare "page_view__home" is absent.
  std::string json = "[{";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) json += ',';
    json += "\"e" + std::to_string(i) + "|page_view__home\": {\"cv\": " + std::to_string(i) + "}";
  }
  json += "}]";
  const auto table = SequenceTable::decode(json);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    const std::string key = std::string("e").append(std::to_string(i)).append("|page_view__home");
    ASSERT_EQ(table->find(key), i) << key;
    ASSERT_EQ(table->findJoinedPieces("|e" + std::to_string(i) + "||page_view__home|"), i);
  }
  EXPECT_EQ(table->find("page_view__home"), std::nullopt);
}

// Keys that are not in NFC are normalized as they are read, many in a row.
TEST(SequenceTableTest, ManyDecomposedKeysAreAllFound) {
  std::string json = "[{";
  for (int i = 0; i < 200; ++i) {
    if (i > 0) json += ',';
    json += "\"cafe\\u0301" + std::to_string(i) + "|x\": {\"cv\": " + std::to_string(i) + "}";
  }
  json += "}]";
  const auto table = SequenceTable::decode(json);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 200u);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(table->find("caf\xC3\xA9" + std::to_string(i) + "|x"), i) << i;
    ASSERT_EQ(table->findJoinedPieces("|cafe\xCC\x81" + std::to_string(i) + "||x"), i) << i;
  }
}

// Pieces are found eight bytes at a time, the last bytes in loads that
// overlap: "|" at every place of texts of every length up to a few words,
// among bytes one away from "|" in value or in the high bit.
TEST(SequenceTableTest, SplitPiecesFindsEveryBar) {
  const std::string filler = "}{\xFCx";
  // Lengths 0 to 20, with up to two bars; a position equal to length places no bar, and first ==
  // second places one.
  for (std::size_t length = 0; length <= 20; ++length) {
    for (std::size_t first = 0; first <= length; ++first) {
      for (std::size_t second = first; second <= length; ++second) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += filler[i % filler.size()];
        if (first < length) text[first] = '|';
        if (second < length) text[second] = '|';
        std::vector<SequenceTable::Piece> expected;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
          if (i == text.size() || text[i] == '|') {
            // The model splits at every bar into n + 1 pieces, empty ones included, each with its
            // start offset and pieceHash.
            expected.push_back({start, SequenceTable::pieceHash(text.substr(start, i - start))});
            start = i + 1;
          }
        }
        std::vector<SequenceTable::Piece> pieces(expected.size());
        // splitPieces fills the span and returns the number of pieces.
        ASSERT_EQ(SequenceTable::splitPieces(text, pieces), expected.size()) << text;
        for (std::size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(pieces[i].start, expected[i].start) << text << " piece " << i;
          EXPECT_EQ(pieces[i].hash, expected[i].hash) << text << " piece " << i;
        }
        // A shorter span takes the first pieces and still counts them all.
        std::array<SequenceTable::Piece, 1> one;
        // With a span of one, it fills the first piece and still returns the full count.
        EXPECT_EQ(SequenceTable::splitPieces(text, one), expected.size()) << text;
        EXPECT_EQ(one[0].hash, expected[0].hash) << text;
      }
    }
  }
}

// The longest-run lookup passes over keys and runs of more pieces than any
// stored key; it must still find what trying every run in turn finds. Every
// key of up to six pieces from "", "a" and "b", against stored keys of up to
// three pieces, empty ones included.
TEST(SequenceTableTest, LongestRunAgreesWithTryingEveryRun) {
  // Stored keys include an empty first piece ("|b") and an empty middle piece ("a||b"), so empty
  // pieces matter in the run search.
  const auto table = SequenceTable::decode(
      R"([{"a": {"cv": 1}, "b|a": {"cv": 2}, "a|b|a": {"cv": 3}, "a||b": {"cv": 4},
           "|b": {"cv": 5}, "b|b|b": {"cv": 6}}])");
  ASSERT_TRUE(table);
  const std::string_view pieces[] = {"", "a", "b"};
  std::vector<std::string> keys;
  // Each n from 0 to 3^length - 1 is read as base-3 digits, one piece per digit, so every key over
  // "", "a" and "b" up to six pieces is built, 1092 in all.
  for (std::size_t length = 1, combinations = 3; length <= 6; ++length, combinations *= 3) {
    for (std::size_t n = 0; n < combinations; ++n) {
      std::string key;
      for (std::size_t i = 0, digits = n; i < length; ++i, digits /= 3) {
        if (i > 0) key += '|';
        key += pieces[digits % 3];
      }
      keys.push_back(key);
    }
  }
  for (const auto& key : keys) {
    // The key as written, then the rest after each non-empty piece but the
    // last, as its non-empty pieces joined.
    std::optional<std::int64_t> expected = table->find(key);
    // The model skips empty pieces (bar > at) and rests with no non-empty piece, matching what
    // conversionValueFromEventsSequence shows for "||c" and "a|".
    for (std::size_t at = 0; !expected && at < key.size();) {
      const std::size_t bar = key.find('|', at);
      if (bar == std::string::npos) break;
      const std::string_view rest = std::string_view(key).substr(bar + 1);
      if (bar > at && rest.find_first_not_of('|') != std::string_view::npos) {
        expected = table->findJoinedPieces(rest);
      }
      at = bar + 1;
    }
    // findLongestRun must give the same value as this model for every key.
    EXPECT_EQ(table->findLongestRun(key), expected) << '"' << key << '"';
  }
}

}  // namespace
}  // namespace lumora
