#include <gtest/gtest.h>

#include "core/KeysDecoder.h"

namespace lumora {
namespace {

using detail::LumoraKeysAccess;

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
  for (const auto& [key, expected] : rows) EXPECT_EQ(convertFromSnakeCase(key), expected) << key;
}

TEST(KeysDecoderTest, MinimalFileInEitherSpelling) {
  for (std::string_view json :
       {R"({"app_code": "demo", "adjust": "", "amplitude": "key"})",
        R"({"appCode": "demo", "adjust": "", "amplitude": "key", "unknown": [1, {"x": null}]})"}) {
    const auto keys = decodeLumoraKeys(json);
    ASSERT_TRUE(keys) << json;
    EXPECT_EQ(keys->appCode(), "demo");
    EXPECT_EQ(keys->adjust(), "");
    EXPECT_EQ(keys->amplitude(), "key");
    EXPECT_FALSE(keys->revenueCat());
    EXPECT_FALSE(keys->firebase());
    EXPECT_FALSE(keys->applovin());
    EXPECT_FALSE(keys->conversionValue());
  }
}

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
  EXPECT_EQ(LumoraKeysAccess::sdkId(*keys->revenueCat()), "rc");
  EXPECT_FALSE(LumoraKeysAccess::observerMode(*keys->revenueCat()));
  ASSERT_TRUE(keys->firebase());
  EXPECT_EQ(keys->firebase()->count("app_id"), 1u);
  EXPECT_EQ(keys->firebase()->count("appId"), 0u);
  ASSERT_TRUE(keys->applovin());
  EXPECT_EQ(LumoraKeysAccess::rewardedUnitId(*keys->applovin()), "r");
  ASSERT_TRUE(keys->conversionValue());
  EXPECT_EQ(keys->conversionValue()->bottomTier().at("Pro_Yearly"), 12);
  EXPECT_EQ(keys->conversionValue()->usTier().at("m"), -3);
}

TEST(KeysDecoderTest, NullOptionalSectionsAreAbsent) {
  const auto keys = decodeLumoraKeys(
      R"({"app_code": "d", "adjust": "a", "amplitude": "b", "revenue_cat": null,
          "firebase": null, "applovin": null, "conversion_value": null})");
  ASSERT_TRUE(keys);
  EXPECT_FALSE(keys->revenueCat());
  EXPECT_FALSE(keys->conversionValue());
}

TEST(KeysDecoderTest, EveryFailureFailsTheWholeFile) {
  const std::string base = R"("app_code": "d", "adjust": "a", "amplitude": "b")";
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
  };
  for (const auto& json : rows) EXPECT_FALSE(decodeLumoraKeys(json)) << json.substr(0, 120);
}

TEST(KeysDecoderTest, TierValuesAtTheLimitsOfSixtyFourBits) {
  const auto keys = decodeLumoraKeys(
      R"({"app_code": "d", "adjust": "a", "amplitude": "b", "conversion_value":
          {"bottom_tier": {"max": 9223372036854775807, "min": -9223372036854775808},
           "top_tier": {}, "us_tier": {}}})");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->conversionValue()->bottomTier().at("max"), INT64_MAX);
  EXPECT_EQ(keys->conversionValue()->bottomTier().at("min"), INT64_MIN);
}

}  // namespace
}  // namespace lumora
