/*
 * Tests the keys-file decoding from text conversion to the stops that end initialization.
 * convertFromSnakeCase maps each member name to the camelCase spelling the decoder matches on.
 * decodeLumoraKeys and LumoraKeys::decode give only the keys or nothing. decodeKeysFile adds a
 * failure text and warnings to its result. readKeysFileBytes checks the size of a bundle file
 * before the decoders see it. The death tests run Lumora::initialize on a directory bundle and
 * match the lines it prints before the process stops.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/JsonFile.h"
#include "core/KeysDecoder.h"
#include "lumora/Lumora.h"
#include "support/DiskBundle.h"
#include "support/Fakes.h"

namespace lumora {
namespace {

using detail::LumoraKeysAccess;

// Underscores only join words: runs inside a name collapse, and leading or trailing ones stay as
// written. Names with an underscore have each word lowercased and later words capitalized; names
// without one, such as "AppCode", come back unchanged. The last row expects non-ASCII letters to
// be case-mapped in the same way.
TEST(SnakeCaseTest, ConvertsKeysAsTheDecoderMatchesThem) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"app_code", "appCode"},
      {"APP_CODE", "appCode"},
      {"interstitial_unit_ID", "interstitialUnitId"},
      {"appCode", "appCode"},
      {"AppCode", "AppCode"},
      {"", ""},
      {"___", "___"},
      {"_app_code__", "_appCode__"},
      {"app__code", "appCode"},
      {"adjust", "adjust"},
      {"\u00C9T\u00C9_\u00E9t\u00C9", "\u00E9t\u00E9\u00C9t\u00E9"},
  };
  // The key is streamed after a failure so the failing row can be seen.
  for (const auto& [key, expected] : rows) EXPECT_EQ(convertFromSnakeCase(key), expected) << key;
}

// The same file in snake_case and camelCase must decode to the same keys. Members the decoder does
// not know, such as "unknown" with nested values, do not stop decoding.
TEST(KeysDecoderTest, MinimalFileInEitherSpelling) {
  for (std::string_view json :
       {R"({"app_code": "demo", "adjust": "", "amplitude": "key"})",
        R"({"appCode": "demo", "adjust": "", "amplitude": "key", "unknown": [1, {"x": null}]})"}) {
    const auto keys = decodeLumoraKeys(json);
    ASSERT_TRUE(keys) << json;
    EXPECT_EQ(keys->appCode(), "demo");
    EXPECT_EQ(keys->adjust(), "");
    EXPECT_EQ(keys->amplitude(), "key");
    // Optional sections left out of the file decode as absent rather than as failures.
    EXPECT_FALSE(keys->revenueCat());
    EXPECT_FALSE(keys->firebase());
    EXPECT_FALSE(keys->applovin());
    EXPECT_FALSE(keys->conversionValue());
  }
}

// The revenue_cat, applovin and conversion_value sections are matched in either spelling. The
// firebase section is a free-form map whose keys are kept as written, so "app_id" is stored and
// "appId" is not.
TEST(KeysDecoderTest, FullFileKeepsFreeFormKeysAsWritten) {
  const auto keys = decodeLumoraKeys(R"({
    "app_code": "Demo", "adjust": "a", "amplitude": "b",
    "revenue_cat": {"sdk_id": "rc", "observer_mode": false, "extra": 1},
    "firebase": {"app_id": "x", "apiKey": "y"},
    "applovin": {"sdkId": "al", "interstitial_unit_id": "i", "REWARDED_UNIT_ID": "r"},
    "conversion_value": {"bottom_tier": {"Pro_Yearly": 12}, "topTier": {}, "us_tier": {"m": -3}}
  })");
  ASSERT_TRUE(keys);
  ASSERT_TRUE(keys->revenueCat());
  // LumoraKeysAccess reaches the section fields that LumoraKeys itself does not expose.
  EXPECT_EQ(LumoraKeysAccess::sdkId(*keys->revenueCat()), "rc");
  EXPECT_FALSE(LumoraKeysAccess::observerMode(*keys->revenueCat()));
  ASSERT_TRUE(keys->firebase());
  EXPECT_EQ(keys->firebase()->count("app_id"), 1u);
  EXPECT_EQ(keys->firebase()->count("appId"), 0u);
  ASSERT_TRUE(keys->applovin());
  EXPECT_EQ(LumoraKeysAccess::rewardedUnitId(*keys->applovin()), "r");
  ASSERT_TRUE(keys->conversionValue());
  // Tier keys are product names and, like firebase keys, are not converted: "Pro_Yearly" stays as
  // written.
  EXPECT_EQ(keys->conversionValue()->bottomTier().at("Pro_Yearly"), 12);
  EXPECT_EQ(keys->conversionValue()->usTier().at("m"), -3);
}

TEST(KeysDecoderTest, TheHostDecodesTheFileAndEachSectionWithTheSameRules) {
  // A leading byte-order mark is skipped. When both spellings of a name appear, the later one
  // wins, so app_code "x" gives way to appCode "Demo".
  const auto keys = LumoraKeys::decode(
      "\xEF\xBB\xBF" R"({"app_code": "x", "appCode": "Demo", "adjust": "a", "amplitude": "b"})");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->appCode(), "Demo");
  // Without "amplitude" the whole decode fails.
  EXPECT_FALSE(LumoraKeys::decode(R"({"app_code": "Demo", "adjust": "a"})"));

  // Each section has its own decode entry point with the file's rules: either spelling, all
  // required fields.
  const auto revenueCat = LumoraKeys::RevenueCat::decode(R"({"sdk_id": "rc", "observerMode": true})");
  ASSERT_TRUE(revenueCat);
  EXPECT_EQ(LumoraKeysAccess::sdkId(*revenueCat), "rc");
  EXPECT_TRUE(LumoraKeysAccess::observerMode(*revenueCat));

  // A repeated name inside a section also keeps its last value, so sdk_id is "al", not "old".
  const auto applovin = LumoraKeys::Applovin::decode(
      R"({"sdk_id": "old", "sdk_id": "al", "interstitial_unit_id": "i", "rewardedUnitId": "r"})");
  ASSERT_TRUE(applovin);
  EXPECT_EQ(LumoraKeysAccess::sdkId(*applovin), "al");
  EXPECT_EQ(LumoraKeysAccess::interstitialUnitId(*applovin), "i");

  // A tier value written with an exponent is accepted when it is whole: 2e1 gives 20.
  const auto tiers = LumoraKeys::ConversionValue::decode(
      R"({"bottom_tier": {"Pro_Yearly": 2e1}, "top_tier": {}, "us_tier": {"m": -3}})");
  ASSERT_TRUE(tiers);
  EXPECT_EQ(tiers->bottomTier().at("Pro_Yearly"), 20);
  EXPECT_EQ(tiers->usTier().at("m"), -3);

  // Each section fails as a whole, as it does inside the keys file.
  const std::string_view failing[] = {
      "null", "[]", R"({"sdk_id": "rc"})", R"({"sdk_id": 1, "observer_mode": false})", "{"};
  // Each of these inputs is JSON null, an array, an object missing a required field, a wrong type
  // or unparseable text, and no section decoder accepts any of them.
  for (const auto json : failing) {
    EXPECT_FALSE(LumoraKeys::RevenueCat::decode(json)) << json;
    EXPECT_FALSE(LumoraKeys::Applovin::decode(json)) << json;
    EXPECT_FALSE(LumoraKeys::ConversionValue::decode(json)) << json;
  }
  // A fractional tier value fails the whole section, not just that entry.
  EXPECT_FALSE(LumoraKeys::ConversionValue::decode(
      R"({"bottom_tier": {"p": 1.5}, "top_tier": {}, "us_tier": {}})"));
  // Applovin needs its rewarded unit id as well as the other two fields.
  EXPECT_FALSE(LumoraKeys::Applovin::decode(R"({"sdk_id": "a", "interstitial_unit_id": "i"})"));
}

// An explicit null for an optional section means absent, the same as leaving it out.
TEST(KeysDecoderTest, NullOptionalSectionsAreAbsent) {
  const auto keys = decodeLumoraKeys(
      R"({"app_code": "d", "adjust": "a", "amplitude": "b", "revenue_cat": null,
          "firebase": null, "applovin": null, "conversion_value": null})");
  ASSERT_TRUE(keys);
  EXPECT_FALSE(keys->revenueCat());
  EXPECT_FALSE(keys->conversionValue());
}

// One bad byte, type, missing member or extra mark anywhere rejects the file as a whole; no
// partial keys come back.
TEST(KeysDecoderTest, EveryFailureFailsTheWholeFile) {
  const std::string base = R"("app_code": "d", "adjust": "a", "amplitude": "b")";
  // Builds a file whose only varying part is the bottom_tier object, with top_tier and us_tier
  // empty.
  const auto tier = [&](const std::string& bottomTier) {
    return "{" + base + R"(, "conversion_value": {"bottom_tier": )" + bottomTier +
           R"(, "top_tier": {}, "us_tier": {}}})";
  };
  // The rows cover syntax errors, wrong types, missing members and bad tier numbers. They also
  // cover a repeated name whose last value is bad, and a byte-order mark that is doubled, after a
  // space or at the end.
  const std::string rows[] = {
      "",
      "[]",
      "not json",
      "{" + base + ",}",
      R"({"AppCode": "d", "adjust": "a", "amplitude": "b"})",
      R"({"app_code": null, "adjust": "a", "amplitude": "b"})",
      R"({"app_code": 1, "adjust": "a", "amplitude": "b"})",
      R"({"app_code": "d", "adjust": true, "amplitude": "b"})",
      "{" + base + R"(, "revenue_cat": {"sdk_id": "x"}})",
      "{" + base + R"(, "revenue_cat": {"sdk_id": "x", "observer_mode": "true"}})",
      "{" + base + R"(, "revenue_cat": {"sdk_id": null, "observer_mode": true}})",
      "{" + base + R"(, "revenue_cat": "x"})",
      "{" + base + R"(, "firebase": {"appId": 1}})",
      "{" + base + R"(, "firebase": []})",
      "{" + base + R"(, "applovin": {"sdk_id": "s", "interstitial_unit_id": "i"}})",
      "{" + base + R"(, "conversion_value": {"bottom_tier": {}, "top_tier": {}}})",
      "{" + base + R"(, "conversion_value": {"bottom_tier": {"p": 12.5}, "top_tier": {}, "us_tier": {}}})",
      "{" + base + R"(, "conversion_value": {"bottom_tier": {"p": "12"}, "top_tier": {}, "us_tier": {}}})",
      "{" + base + R"(, "conversion_value": {"bottom_tier": {"p": 9223372036854775808}, "top_tier": {}, "us_tier": {}}})",
      "{" + base + R"(, "conversion_value": {"bottom_tier": {"p": 123456789012345678901234567890}, "top_tier": {}, "us_tier": {}}})",
      "{" + base + R"(, "x": ")" + std::string("\xC3\x28") + "\"}",
      "{" + base + R"(, "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}",
      std::string("\x00\xFF\x13garbage", 10),
      // Whole numbers only, within 64 bits, however they are written.
      tier(R"({"p": 1e-1})"),
      tier(R"({"p": 1e19})"),
      tier(R"({"p": 9223372036854775808.0})"),
      tier(R"({"p": 1e400})"),
      // The last of a repeated name is the one that counts.
      R"({"app_code": "d", "adjust": "a", "amplitude": "b", "app_code": 1})",
      R"({"app_code": "d", "adjust": "a", "amplitude": "b", "amplitude": null})",
      "{" + base +
          R"(, "revenue_cat": {"sdk_id": "x", "observer_mode": true}, "revenueCat": "x"})",
      "{" + base + R"(, "revenue_cat": {"sdk_id": "x", "observer_mode": true, "sdkId": 2}})",
      "{" + base + R"(, "firebase": {"appId": "x", "appId": 1}})",
      tier(R"({"p": 3, "p": "3"})"),
      // A byte-order mark only once, and only at the very start.
      "\xEF\xBB\xBF\xEF\xBB\xBF{" + base + "}",
      " \xEF\xBB\xBF{" + base + "}",
      "{" + base + "}\xEF\xBB\xBF",
      // Numbers beyond range are tolerated only in well-formed JSON.
      "{" + base + R"(, "x": 123456789012345678901234567890 "y": 1})",
      "{" + base + R"(, "x": 5-123456789012345678901234567890})",
      "{" + base + R"(, "x": -0123456789012345678901234567890})",
      "{" + base + R"(, "x": 123456789012345678901234567890.})",
      "{" + base + R"(, "x": [123456789012345678901234567890,]})",
      "{" + base + R"(, "x": "123456789012345678901234567890})",
  };
  // Both decoding entry points must agree on every row.
  for (const auto& json : rows) {
    EXPECT_FALSE(decodeLumoraKeys(json)) << json.substr(0, 120);
    // decodeKeysFile signals failure by a non-empty failure text.
    EXPECT_NE(decodeKeysFile(json).failure, "") << json.substr(0, 120);
  }
}

// A failure says what is wrong and where: the member with its path in the
// file, or the JSON syntax error with its line and column.
TEST(KeysDecoderTest, AFailureNamesTheMemberOrTheSyntaxErrorAndWhereItIs) {
  // base is 48 characters, so after "{" it spans columns 2 to 49: in the ",}" row the comma is at
  // column 50 and '}' at column 51.
  const std::string base = R"("app_code": "d", "adjust": "a", "amplitude": "b")";
  // Messages quote the member as the file spells it, with a dotted path through sections. The tier
  // row shows that a product name containing dots, "demo.monthly", is appended unescaped.
  const std::pair<std::string, std::string> rows[] = {
      {R"({"app_code": "d", "adjust": "a", "amplitud": "b"})",
       R"(The keys file lacks the member "amplitude")"},
      {R"({"app_code": null, "adjust": "a", "amplitude": "b"})",
       R"(The keys file member "app_code" is null; it must be a string)"},
      {R"({"appCode": "d", "adjust": 7, "amplitude": "b"})",
       R"(The keys file member "adjust" is a whole number; it must be a string)"},
      {"{" + base + R"(, "revenueCat": {"sdk_id": "x"}})",
       R"(The keys file lacks the member "revenueCat.observer_mode")"},
      {"{" + base + R"(, "revenue_cat": {"sdk_id": "x", "observerMode": "true"}})",
       R"(The keys file member "revenue_cat.observerMode" is a string; it must be true or false)"},
      {"{" + base + R"(, "applovin": ["x"]})",
       R"(The keys file member "applovin" is an array; it must be an object)"},
      {"{" + base + R"(, "firebase": {"appId": "x", "apiKey": false}})",
       R"(The keys file member "firebase.apiKey" is false; it must be a string)"},
      {"{" + base + R"(, "conversion_value": {"bottom_tier": {}, "top_tier": {}}})",
       R"(The keys file lacks the member "conversion_value.us_tier")"},
      {"{" + base +
           R"(, "conversion_value": {"bottom_tier": {}, "top_tier": {},
                "us_tier": {"demo.weekly": 3, "demo.monthly": "33"}}})",
       R"(The keys file member "conversion_value.us_tier.demo.monthly" is a string; )"
       "it must be a whole number within 64 bits"},
      {"{" + base +
           R"(, "conversion_value": {"bottom_tier": {"p": 1.5}, "top_tier": {}, "us_tier": {}}})",
       R"(The keys file member "conversion_value.bottom_tier.p" is a number with a fraction )"
       "or beyond 64 bits; it must be a whole number within 64 bits"},
      {"[1]", "The keys file holds an array; it must hold one JSON object"},
      {"", "The keys file is not valid JSON: expected a value, found the end of the file at "
           "line 1, column 1"},
      {"{\n  " + base + ",\n  \"x\": 1\n  \"y\": 2\n}",
       "The keys file is not valid JSON: expected ',' or '}', found '\"' at line 4, column 3"},
      {"{" + base + ",}",
       "The keys file is not valid JSON: expected a member name in double quotes, found '}' at "
       "line 1, column 51"},
      {"\xEF\xBB\xBF{\"\xC3\xA9t\xC3\xA9\": \u201Cx\u201D}",
       "The keys file is not valid JSON: expected a value, found '\u201C' (U+201C) at line 1, "
       "column 9"},
      {"{\"a\": \"x\xC3\x28\"}",
       "The keys file is not valid JSON: invalid text in a string: the byte 0xC3 (not UTF-8) at "
       "line 1, column 9"},
      {"{\"a\": \"x\ty\"}",
       "The keys file is not valid JSON: an unescaped control character U+0009 in a string at "
       "line 1, column 9"},
      {"{\"a\": [1, 2,]}",
       "The keys file is not valid JSON: expected a value, found ']' at line 1, column 13"},
      {"{\"a\": 01}",
       "The keys file is not valid JSON: expected ',' or '}', found '1' at line 1, column 8"},
      {"{\"a\": \"\\q\"}",
       "The keys file is not valid JSON: expected an escape (\\\" \\\\ \\/ \\b \\f \\n \\r \\t "
       "\\u) after \\ in a string, found 'q' at line 1, column 9"},
      {"{\"a\": tru}",
       "The keys file is not valid JSON: expected a value, found 't' at line 1, column 7"},
      {"{\"a\": 1} x",
       "The keys file is not valid JSON: expected the end of the file after the JSON value, "
       "found 'x' at line 1, column 10"},
      {"{\"a\": \"x", "The keys file is not valid JSON: a string that is not closed before the "
                      "end of the file at line 1, column 9"},
      {std::string(1025, '[') + std::string(1025, ']'),
       "The keys file is not valid JSON: objects and arrays nested more than 1024 deep at line 1, "
       "column 1025"},
  };
  // On each row no keys come back and the failure text matches exactly.
  for (const auto& [json, failure] : rows) {
    const auto decoding = decodeKeysFile(json);
    EXPECT_FALSE(decoding.keys) << json;
    EXPECT_EQ(decoding.failure, failure) << json;
  }
}

// A top-level member the library does not know is a warning, once per name,
// whether or not the file decodes.
TEST(KeysDecoderTest, UnknownTopLevelMembersAreWarnedAbout) {
  // "revenuecat" appears twice but gets one warning, and the warnings follow first appearance.
  // "conversionValue" and "applovin" are known spellings. "appLovin" is not, since the known
  // camelCase of applovin is "applovin".
  const auto decoding = decodeKeysFile(
      R"({"app_code": "d", "adjust": "a", "amplitude": "b", "revenuecat": {}, "appLovin": 1,
          "revenuecat": null, "conversionValue": null, "applovin": null})");
  ASSERT_TRUE(decoding.keys);
  // The known-members list is appended to every unknown-member warning.
  const std::string known =
      R"(; the known members are "app_code", "adjust", "amplitude", "revenue_cat", "firebase", )"
      R"("applovin" and "conversion_value" (also in camelCase))";
  EXPECT_EQ(decoding.warnings,
            (std::vector<std::string>{
                R"(The keys file member "revenuecat" is unknown and ignored)" + known,
                R"(The keys file member "appLovin" is unknown and ignored)" + known}));
  // Warnings are still collected when decoding fails: this file lacks members but also warns about
  // "amplitud".
  EXPECT_EQ(decodeKeysFile(R"({"amplitud": "b"})").warnings.size(), 1u);
  // The minimal keys used across the tests must raise no warning.
  EXPECT_TRUE(decodeKeysFile(test::kMinimalKeys).warnings.empty());
}

// Files as real exports write them: the platform's decoder reads all of these.
TEST(KeysDecoderTest, ReadsFilesAsExportsWriteThem) {
  // Each case pairs a label, a file and a check run on the decoded keys.
  const std::string base = R"("app_code": "d", "adjust": "a", "amplitude": "b")";
  // Leaves bottom_tier last and open, so each case supplies the object and the closing braces.
  const std::string tiers =
      R"(, "conversion_value": {"top_tier": {}, "us_tier": {}, "bottom_tier": )";
  struct Case {
    std::string label;
    std::string json;
    std::function<void(const LumoraKeys&)> check;
  };
  // Returns a check that compares the whole bottom_tier map, so a missing or extra product also
  // fails.
  const auto bottomTier = [](std::map<std::string, std::int64_t, std::less<>> expected) {
    return [expected](const LumoraKeys& keys) {
      ASSERT_TRUE(keys.conversionValue());
      EXPECT_EQ(keys.conversionValue()->bottomTier(), expected);
    };
  };
  // Returns a check on appCode alone, for cases that only vary the top-level members.
  const auto appCode = [](std::string expected) {
    return [expected](const LumoraKeys& keys) { EXPECT_EQ(keys.appCode(), expected); };
  };
  // In the repeated cases only the last value is decoded. An earlier value of the wrong type does
  // not fail the file, while a later one, as in the failure rows, does.
  const std::vector<Case> cases = {
      {"byte-order mark", "\xEF\xBB\xBF{" + base + "}", appCode("d")},
      {"tier values with a fraction or an exponent",
       "{" + base + tiers +
           R"({"a": 3.0, "b": 1e1, "c": 20.0, "d": -2.5e1, "e": 1E+2, "f": -0.0}}})",
       bottomTier({{"a", 3}, {"b", 10}, {"c", 20}, {"d", -25}, {"e", 100}, {"f", 0}})},
      {"tier value -2^63 with a fraction",
       "{" + base + tiers + R"({"m": -9223372036854775808.0}}})",
       bottomTier({{"m", INT64_MIN}})},
      {"repeated product, later wins", "{" + base + tiers + R"({"p": 1, "q": 2, "p": 3}}})",
       bottomTier({{"p", 3}, {"q", 2}})},
      {"repeated product, earlier would not decode",
       "{" + base + tiers + R"({"p": "x", "p": 3, "q": 1.5, "q": 4}}})",
       bottomTier({{"p", 3}, {"q", 4}})},
      {"repeated name, later wins", R"({"app_code": "first", "adjust": "a", "amplitude": "b",
                                        "appCode": "second"})", appCode("second")},
      {"repeated name, earlier would not decode",
       R"({"app_code": 1, "adjust": "a", "amplitude": "b", "app_code": "d"})", appCode("d")},
      {"repeated section, earlier would not decode",
       "{" + base +
           R"(, "revenue_cat": {"sdk_id": "x"},
                "revenueCat": {"sdk_id": "y", "observer_mode": true}})",
       [](const LumoraKeys& keys) {
         // The second spelling, revenueCat, comes later, so its complete section is the one
         // decoded.
         ASSERT_TRUE(keys.revenueCat());
         EXPECT_EQ(LumoraKeysAccess::sdkId(*keys.revenueCat()), "y");
       }},
      {"repeated section, later null",
       "{" + base + R"(, "applovin": "not an object", "applovin": null})",
       [](const LumoraKeys& keys) { EXPECT_FALSE(keys.applovin()); }},
      {"repeated field inside a section",
       "{" + base +
           R"(, "revenue_cat": {"observer_mode": "yes", "sdk_id": "x", "observerMode": false}})",
       [](const LumoraKeys& keys) {
         // observerMode comes after observer_mode, so the string "yes" is discarded and false is
         // kept.
         ASSERT_TRUE(keys.revenueCat());
         EXPECT_FALSE(LumoraKeysAccess::observerMode(*keys.revenueCat()));
       }},
      {"repeated Firebase entry", "{" + base + R"(, "firebase": {"appId": 1, "appId": "x"}})",
       [](const LumoraKeys& keys) {
         // The later "x" replaces the number, so the free-form map holds only strings.
         ASSERT_TRUE(keys.firebase());
         EXPECT_EQ(keys.firebase()->at("appId"), "x");
       }},
      {"ignored members hold numbers beyond range",
       R"({"unknown": 123456789012345678901234567890, "app_code": "d", "adjust": "a",
           "amplitude": "b",
           "x": [1e400, -1E999, 18446744073709551616, {"y": -99999999999999999999}],
           "revenue_cat": {"sdk_id": "s", "observer_mode": true,
                           "extra": 99999999999999999999999}})",
       [](const LumoraKeys& keys) { EXPECT_TRUE(keys.revenueCat()); }},
      {"texts that look like big numbers stay as written",
       R"({"app_code": "123456789012345678901234567890", "adjust": "a\"1e400",
           "amplitude": "\\", "n": 123456789012345678901234567890})",
       [](const LumoraKeys& keys) {
         EXPECT_EQ(keys.appCode(), "123456789012345678901234567890");
         EXPECT_EQ(keys.adjust(), "a\"1e400");
         EXPECT_EQ(keys.amplitude(), "\\");
       }},
  };
  // A failed decode stops at ASSERT_TRUE, so check never runs on a missing value.
  for (const auto& [label, json, check] : cases) {
    const auto keys = decodeLumoraKeys(json);
    ASSERT_TRUE(keys) << label;
    check(*keys);
  }
}

// Both ends of the signed 64-bit range are accepted as plain integers without a fraction.
TEST(KeysDecoderTest, TierValuesAtTheLimitsOfSixtyFourBits) {
  const auto keys = decodeLumoraKeys(
      R"({"app_code": "d", "adjust": "a", "amplitude": "b", "conversion_value":
          {"bottom_tier": {"max": 9223372036854775807, "min": -9223372036854775808},
           "top_tier": {}, "us_tier": {}}})");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->conversionValue()->bottomTier().at("max"), INT64_MAX);
  EXPECT_EQ(keys->conversionValue()->bottomTier().at("min"), INT64_MIN);
}

// The keys file has the rule files' size limit. A file on disk over it is
// never read whole; one that a bundle serves from elsewhere is refused after.
TEST(KeysFileReadingTest, AFileOverTheSizeLimitIsUnreadable) {
  // FakePlatform is constructed first in each test, before any bundle or file is set up.
  test::FakePlatform platform;
  const test::TempDirectory directory;
  const auto file = directory.path() / "LumoraKeys.json";
  // CountingBundle counts reads, so the test can tell whether an oversized file was opened at all.
  auto bundle = std::make_shared<test::CountingBundle>(directory.path());
  // Exactly kMaxFileBytes is still readable; one byte more, or 4 GiB, is not.
  const std::pair<std::uintmax_t, bool> rows[] = {
      {json::kMaxFileBytes, true},
      {json::kMaxFileBytes + 1, false},
      {std::uintmax_t{1} << 32, false},
  };
  for (const auto& [size, readable] : rows) {
    { std::ofstream(file, std::ios::trunc) << test::kMinimalKeys; }
    // The minimal keys are rewritten first, so the file is valid JSON padded out to the target
    // size.
    std::filesystem::resize_file(file, size);  // sparse: no disk space used
    const std::size_t readsBefore = bundle->reads();
    const auto bytes = readKeysFileBytes(*bundle, file);
    EXPECT_EQ(bytes.has_value(), readable) << size;
    // An oversized file costs zero reads, so its size is checked before any read; a readable file
    // costs exactly one.
    EXPECT_EQ(bundle->reads() - readsBefore, readable ? 1u : 0u) << size;
  }

  // The in-memory bundle serves content without a disk size, so the limit applies to the bytes it
  // returns.
  platform.bundle->add("LumoraKeys.json", std::string(json::kMaxFileBytes + 1, ' '));
  EXPECT_FALSE(readKeysFileBytes(*platform.bundle, "/bundle/LumoraKeys.json"));
  // A byte-order mark in front of the minimal keys still gives bytes that decode.
  platform.bundle->add("LumoraKeys.json", "\xEF\xBB\xBF" + std::string(test::kMinimalKeys));
  const auto bytes = readKeysFileBytes(*platform.bundle, "/bundle/LumoraKeys.json");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(decodeLumoraKeys(*bytes));
}

// An oversized keys file must end initialization with the same stop as a missing one.
TEST(KeysFileReadingDeathTest, AFileOverTheSizeLimitEndsInTheKeysFileStop) {
  test::FakePlatform platform;
  const test::TempDirectory directory;
  const auto file = directory.path() / "LumoraKeys.json";
  { std::ofstream(file) << test::kMinimalKeys; }
  // One byte over the limit is enough to trigger the stop.
  std::filesystem::resize_file(file, json::kMaxFileBytes + 1);
  // Pointing the main bundle at the temporary directory makes initialize find the oversized file
  // there.
  platform::Platform::setMainBundle(std::make_shared<platform::DirectoryBundle>(directory.path()));
  // dup2 points stdout at stderr, so lines printed to stdout are also matched by EXPECT_DEATH,
  // which checks stderr.
  EXPECT_DEATH(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Lumora::initialize(Configuration(Configuration::Environment::sandbox,
                                         LumoraConstants::keysFileName, LogLevel::error));
      },
      "We couldn't find the file at file://.*/LumoraKeys.json\n.*Please add the file "
      "LumoraKeys.json to your project\n(.|\n)*Fatal error: .*FileReaderError error 1");
}

// Each set-up mistake gets one more line after the two lines above, saying
// what is wrong and where, then the stop.
TEST(KeysFileReadingDeathTest, EachSetUpMistakeIsNamedBeforeTheStop) {
  // One row per set-up mistake: where the bundle is, what file it holds, and what name the
  // configuration asks for.
  struct Row {
    std::string folder;    // the bundle folder under a fresh directory ("": itself)
    std::string fileName;  // the file written there ("" for none)
    std::string contents;
    std::string keysFileName;
    std::string lines;  // expected after the first line's "at "
  };
  // Every row expects this line before its own explanation, matching the stop in the size-limit
  // death test.
  const std::string stop = "Please add the file LumoraKeys.json to your project\n";
  const Row rows[] = {
      {"nowhere", "", "", "LumoraKeys",
       "\n.*" + stop +
           R"(.*The bundle folder ".*/nowhere" does not exist or is not a folder)" "\n"},
      {"", "LumoraKeys.json", std::string(test::kMinimalKeys), "LumoraKeys.json",
       "\n.*" + stop +
           R"(.*The keys-file name is given without ".json": )"
           R"(use "LumoraKeys", not "LumoraKeys.json")" "\n"},
      {"", "LumoraKeys.json", std::string(test::kMinimalKeys), "Keys",
       "\n.*" + stop + R"(.*The bundle folder ".*" has no file "Keys.json")" "\n"},
      {"", "LumoraKeys.json", R"({"app_code": "d", "adjust": "a", "amplitud": "b"})",
       "LumoraKeys",
       "file://.*/LumoraKeys.json\n.*" + stop +
           R"(.*The keys file lacks the member "amplitude")" "\n"
           R"(.*The keys file member "amplitud" is unknown and ignored; the known members )"
           R"(are .*)" "\n"},
      {"", "LumoraKeys.json", "{\"app_code\": \"d\",\n  adjust: 1}", "LumoraKeys",
       "file://.*/LumoraKeys.json\n.*" + stop +
           "[^\n]*The keys file is not valid JSON: expected a member name in double quotes, "
           "found 'a' at line 2, column 3\n"},
  };
  // Each row gets a fresh platform and directory, so no bundle or file carries over from a
  // previous row.
  for (const auto& row : rows) {
    test::FakePlatform platform;
    const test::TempDirectory directory;
    // For "nowhere" the folder is never created, giving the bundle a path that does not exist.
    const auto folder = row.folder.empty() ? directory.path() : directory.path() / row.folder;
    // The row's file is written only when a file name is given; the missing-folder row writes
    // nothing.
    if (!row.fileName.empty()) std::ofstream(folder / row.fileName) << row.contents;
    // Each row installs its own folder as the main bundle, so initialize looks only there.
    platform::Platform::setMainBundle(std::make_shared<platform::DirectoryBundle>(folder));
    const Configuration configuration(Configuration::Environment::sandbox, row.keysFileName,
                                      LogLevel::warn);
    // The expected output is the fixed first words, the row's lines, then the fatal error, matched
    // as one regular expression.
    EXPECT_DEATH(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          Lumora::initialize(configuration);
        },
        "We couldn't find the file at " + row.lines + "Fatal error: ")
        << row.keysFileName << " " << row.contents;
  }
}

}  // namespace
}  // namespace lumora
