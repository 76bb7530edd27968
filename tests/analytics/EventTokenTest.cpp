#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "analytics/EventToken.h"
#include "lumora/Event.h"

namespace lumora {
namespace {

using namespace std::string_literals;

struct TokenRow {
  std::string name;
  std::optional<EventProperties> properties;
  std::string token;
};

// Each row also goes through the path given the name already normalised (the
// conversion-value test normalises it first).
void expectTokens(const std::vector<TokenRow>& rows) {
  for (const auto& row : rows) {
    const Event event(row.name, row.properties);
    EXPECT_EQ(event.description(), row.token) << "event " << row.name;
    std::string token;
    appendEventToken(token, event, normalizedTokenText(row.name));
    EXPECT_EQ(token, row.token) << "event " << row.name << ", name normalised first";
    // The path that tests the name before building the rest: text said to
    // be ASCII must be.
    std::string parts;
    const bool nameBeyondAscii = appendNormalizedTokenText(parts, row.name);
    const bool restBeyondAscii = appendEventTokenAfterName(parts, event);
    EXPECT_EQ(parts, row.token) << "event " << row.name << ", built in two parts";
    if (!nameBeyondAscii && !restBeyondAscii) {
      EXPECT_TRUE(std::all_of(parts.begin(), parts.end(),
                              [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
          << "event " << row.name;
    }
  }
}

TEST(EventTokenTest, WorkedExamples) {
  expectTokens({
      {"page_view", EventProperties{{"name", "Home Screen"}}, "page_view__home_screen"},
      {"Page_View", EventProperties{{"name", "Home"}}, "page_view__name_home"},
      {"page_view_paywall", EventProperties{{"source", "onboarding"}}, "page_view_paywall"},
      {"ac_click", EventProperties{{"name", "Buy Now"}}, "ac_click__buy_now"},
      {"ads_rewarded_show", std::nullopt, "ads_rewarded_show"},
      {"payment_finish",
       EventProperties{{"source", "paywall"}, {"name", 7}, {"product_id", "pro.weekly"}},
       "payment_finish__7"},
      {"payment_start", EventProperties{{"source", "settings"}, {"name", 30}}, "payment_start__30"},
      {"payment_cancel", EventProperties{{"source", "settings"}}, "payment_cancel"},
      {"ac_content_click", EventProperties{{"name", "Banner"}, {"type", "todo"}},
       "ac_content_click__todo__0"},
      {"ac_content_open", EventProperties{{"type", "Video"}, {"key_action", "Play All"}},
       "ac_content_open__video__play_all"},
      {"ac_content_click", EventProperties{{"name", "Banner"}}, "ac_content_click"},
      {"na_att_activate", EventProperties{{"name", "att_prompt"}},
       "na_att_activate__name_att_prompt"},
      {"update_conversion_value", EventProperties{{"number", 12}},
       "update_conversion_value__number_12"},
      {"Level Up", EventProperties{{"World", "Forest Zone"}, {"level", 3}, {"bonus", true}},
       "level_up__world_forest_zone__bonus_true__level_3"},
      {"Shop Open", EventProperties{{"item_Count", 2}, {"Item", "Gold Pack"}, {"price", 4.5}},
       "shop_open__item_gold_pack__item_count_2__price_4.5"},
      {"level_end", EventProperties{}, "level_end__"},
      {"level_end", std::nullopt, "level_end"},
  });
}

TEST(EventTokenTest, EdgeCases) {
  expectTokens({
      // Only "name" reaches name-property and payment tokens.
      {"page_view", EventProperties{{"screen", "Home"}, {"source", "x"}}, "page_view"},
      {"ads_interstitial_show", EventProperties{{"name", "Main"}, {"zone", "A"}},
       "ads_interstitial_show__main"},
      {"payment_failure", EventProperties{{"name", -7}}, "payment_failure__-7"},
      {"payment_start", EventProperties{}, "payment_start"},
      // A content click needs "type"; "key_action" alone is ignored.
      {"ac_content_click", EventProperties{{"key_action", "Play"}}, "ac_content_click"},
      {"ac_content_click", EventProperties{{"type", ""}}, "ac_content_click____0"},
      // An empty value still adds its separator.
      {"page_view", EventProperties{{"name", ""}}, "page_view__"},
      // Spaces each become "_"; tabs and no-break spaces stay.
      {"Level  Up\t2\u00A0x", std::nullopt, "level__up\t2\u00A0x"},
      {" lead ", EventProperties{{" K ", " V "}}, "_lead____k___v_"},
      // Keys differing only in case both appear, upper case first.
      {"e", EventProperties{{"b", 2}, {"B", 1}}, "e__b_1__b_2"},
      {"", std::nullopt, ""},
      {"", EventProperties{}, "__"},
      // Values of every kind.
      {"v", EventProperties{{"a", 3.0}, {"b", -0.5f}, {"c", false}, {"d", nullptr},
                            {"e", std::numeric_limits<std::uint64_t>::max()}},
       "v__a_3.0__b_-0.5__c_false__d_null__e_18446744073709551615"},
      {"v", EventProperties{{"when", EventValue::Date(std::chrono::sys_days{std::chrono::year{2024} /
                                                                           5 / 1} +
                                                     std::chrono::hours{8} +
                                                     std::chrono::minutes{30})}},
       "v__when_2024-05-01_08:30:00_+0000"},
      {"v", EventProperties{{"tags", EventValue::List{"Red Fox", 2}}}, "v__tags_[\"red_fox\",_2]"},
      {"page_view", EventProperties{{"name", EventProperties{{"Deep", "A B"}}}},
       "page_view__{\"deep\":_\"a_b\"}"},
  });
}

TEST(EventTokenTest, AbsentAndEmptyPropertiesStayDistinct) {
  EXPECT_EQ(Event("level_end", {}).description(), "level_end__");
  EXPECT_EQ(Event("level_end", std::nullopt).description(), "level_end");
  EXPECT_EQ(Event("level_end", std::optional<EventProperties>{}).description(), "level_end");
  const std::optional<EventProperties> empty = EventProperties{};
  EXPECT_EQ(Event("level_end", empty).description(), "level_end__");

  const Event event("Level Up", {{"World", "Forest Zone"}});
  std::ostringstream printed;
  printed << event;
  EXPECT_EQ(printed.str(), "level_up__world_forest_zone");
  EXPECT_EQ(detail::EventAccess::name(event), "Level Up");
}

TEST(EventTokenTest, CategoryFollowsThePrefixOfTheRawNameInCharacters) {
  const std::pair<std::string, EventTokenCategory> rows[] = {
      {"page_view_paywall", EventTokenCategory::nameProperty},
      {"ads_interstitial_show", EventTokenCategory::nameProperty},
      {"adsense", EventTokenCategory::nameProperty},
      {"ads", EventTokenCategory::nameProperty},
      {"ac_click", EventTokenCategory::nameProperty},
      {"payment_", EventTokenCategory::payment},
      {"ac_content_click", EventTokenCategory::contentClick},
      {"payment", EventTokenCategory::allProperties},
      {"Page_View", EventTokenCategory::allProperties},
      {"ad", EventTokenCategory::allProperties},
      {"", EventTokenCategory::allProperties},
      // The character after the prefix decides whether its last one is whole.
      {"ads\u00E9", EventTokenCategory::nameProperty},
      {"ads\U0001F600", EventTokenCategory::nameProperty},
      {"ads\xFF", EventTokenCategory::nameProperty},
      {"ads\xCC", EventTokenCategory::nameProperty},
      {"ads\u0301", EventTokenCategory::allProperties},            // s + combining acute
      {"payment_\u0308x", EventTokenCategory::allProperties},      // _ + combining diaeresis
      {"ac_content\u200D", EventTokenCategory::allProperties},     // zero-width joiner
      {"page_view\u0903", EventTokenCategory::allProperties},      // spacing mark
  };
  for (const auto& [name, category] : rows) {
    EXPECT_EQ(eventTokenCategory(name), category) << name;
  }
}

// Checks the prefix rule against ICU's own grapheme segmentation for every
// code point that can follow the prefix.
TEST(EventTokenTest, PrefixBoundaryAgreesWithGraphemeSegmentation) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  ASSERT_TRUE(U_SUCCESS(status));
  int mismatches = 0;
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string name = "ads";
    icu::UnicodeString(c).toUTF8String(name);
    status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, name.data(), static_cast<int64_t>(name.size()), &status);
    clusters->setText(text, status);
    const bool boundary = clusters->isBoundary(3);
    utext_close(text);
    const bool nameProperty = eventTokenCategory(name) == EventTokenCategory::nameProperty;
    if (boundary != nameProperty && ++mismatches <= 5) {
      ADD_FAILURE() << "U+" << std::hex << c;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(EventTokenTest, NormalisationIsTheLocaleIndependentFullLowerCaseMapping) {
  // Language-specific mappings (Turkish dotless i) must not apply.
  const std::string savedLocale = uloc_getDefault();
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  const std::pair<std::string, std::string> rows[] = {
      {"IJ Kl", "ij_kl"},
      {"\u0130stanbul", "i\u0307stanbul"},                        // İ gives i + dot above
      {"\u1E9E", "\u00DF"},                                      // capital sharp s
      {"\u039F\u0394\u039F\u03A3 \u03A3\u039F", "\u03BF\u03B4\u03BF\u03C2_\u03C3\u03BF"},  // final sigma
      {"CAFE\u0301 Bar", "cafe\u0301_bar"},                       // decomposed text stays decomposed
      {"\xC3\x28 A\xFF", "\xC3\x28_a\xFF"},                       // ill-formed bytes kept
      // ASCII is rewritten eight bytes at a time: every byte around the
      // letters and the space, and text beyond ASCII after the first eight.
      {"@AZ[`az{ \x7F\x01 Level Up_2", "@az[`az{_\x7F\x01_level_up_2"},
      {"Level Up \u00C9T\u00C9", "level_up_\u00E9t\u00E9"},
      {"ABCDEFGH \u00C9", "abcdefgh_\u00E9"},
  };
  for (const auto& [text, normalised] : rows) {
    EXPECT_EQ(normalizedTokenText(text), normalised) << text;
  }
  status = U_ZERO_ERROR;
  uloc_setDefault(savedLocale.c_str(), &status);
}

// Short text is rewritten in one or two loads that overlap: every length up
// to a few words, with a capital, a space or a letter beyond ASCII at each
// place among bytes that stay as they are.
TEST(EventTokenTest, EveryLengthAndPlaceIsNormalised) {
  const std::string filler = "az@[`{_9";
  const std::pair<std::string, std::string> marks[] = {
      {"Q", "q"}, {" ", "_"}, {"\xC3\x89", "\xC3\xA9"}};
  for (std::size_t length = 0; length <= 20; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const auto& [mark, normalised] : marks) {
        std::string text;
        std::string expected;
        for (std::size_t i = 0; i <= length; ++i) {
          if (i == at) {
            text += mark;
            expected += normalised;
          }
          if (i < length) {
            text += filler[i % filler.size()];
            expected += filler[i % filler.size()];
          }
        }
        EXPECT_EQ(normalizedTokenText(text), expected) << text;
        std::string appended = "X";
        EXPECT_EQ(appendNormalizedTokenText(appended, text), mark.size() > 1) << text;
        EXPECT_EQ(appended, "X" + expected) << text;
      }
    }
  }
}

TEST(EventTokenTest, KeysAreOrderedAndMatchedByTheirCanonicalComposedForm) {
  const std::string decomposedE = "e\u0301";  // sorts as U+00E9, after every ASCII key
  const EventProperties properties{{decomposedE, 1}, {"z", 2}, {"f", 3}, {"Z", 4}, {"_", 5}};
  EXPECT_EQ(formattedProperties(properties), "z_4____5__f_3__z_2__" + decomposedE + "_1");

  // Canonically equivalent keys are one key; the stored spelling is kept.
  const EventProperties twice{{"caf\u00E9", 1}, {"cafe\u0301", 2}};
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice.begin()->first, "caf\u00E9");
  const EventProperties stored{{"cafe\u0301", "x"}};
  EXPECT_NE(stored.find("caf\u00E9"), stored.end());

  // Lookups of the token keys are exact and case-sensitive.
  EXPECT_EQ(propertyValue(Event("x", {{"Name", "A"}}), EventPropertyKey::name), std::nullopt);
  EXPECT_EQ(propertyValue(Event("x", std::nullopt), EventPropertyKey::productId), std::nullopt);
  EXPECT_EQ(propertyValue(Event("x", {{"product_id", "Pro Weekly"}}), EventPropertyKey::productId),
            "pro_weekly");
  EXPECT_EQ(formattedProperties({}), "");
}

TEST(EventTokenTest, PropertyKeysHaveTheirRawValues) {
  const std::pair<EventPropertyKey, std::string_view> rows[] = {
      {EventPropertyKey::name, "name"},
      {EventPropertyKey::type, "type"},
      {EventPropertyKey::keyAction, "key_action"},
      {EventPropertyKey::productId, "product_id"}};
  for (const auto& [key, raw] : rows) {
    EXPECT_EQ(rawValue(key), raw);
    EXPECT_EQ(fromRawValue<EventPropertyKey>(raw), key);
  }
  EXPECT_EQ(fromRawValue<EventPropertyKey>("Name"), std::nullopt);
}

TEST(EventTokenTest, HostileInputNeverBreaksTheToken) {
  // Ill-formed UTF-8 everywhere: the bytes are kept.
  EXPECT_EQ(Event("Caf\xC3 Bar\xFF", {{"\xFEK", "\xED\xA0\x80 V"}, {"k", "\xC0\xAF"}}).description(),
            "caf\xC3_bar\xFF__k_\xC0\xAF__\xFEk_\xED\xA0\x80_v");

  // Thousands of properties, all in the token.
  EventProperties many;
  for (int i = 0; i < 5000; ++i) many.emplace(std::string("k").append(std::to_string(i)), i);
  const std::string token = Event("many", many).description();
  std::size_t separators = 0;
  for (std::size_t at = token.find("__"); at != std::string::npos; at = token.find("__", at + 2)) {
    ++separators;
  }
  EXPECT_EQ(separators, 5000u);
  EXPECT_NE(token.find("__k4999_4999"), std::string::npos);

  // Deep nesting of lists and maps: token, copy and release without recursion.
  EventValue deepList = 1;
  EventValue deepMap = "leaf";
  constexpr int kDepth = 100000;
  for (int i = 0; i < kDepth; ++i) {
    deepList = EventValue::List{std::move(deepList)};
    deepMap = EventProperties{{"k", std::move(deepMap)}};
  }
  {
    const Event deep("deep", {{"list", deepList}, {"map", deepMap}});
    const Event copy = deep;
    std::string expected = "deep__list_" + std::string(kDepth, '[') + "1" +
                           std::string(kDepth, ']') + "__map_";
    for (int i = 0; i < kDepth; ++i) expected += "{\"k\":_";
    expected += "\"leaf\"" + std::string(kDepth, '}');
    EXPECT_EQ(copy.description(), expected);
  }
  deepList = nullptr;
  deepMap = nullptr;

  // NaN and infinities.
  EXPECT_EQ(Event("score", {{"a", std::numeric_limits<double>::quiet_NaN()},
                            {"b", -std::numeric_limits<double>::infinity()},
                            {"c", std::numeric_limits<float>::infinity()},
                            {"d", -std::numeric_limits<float>::quiet_NaN()}})
                .description(),
            "score__a_nan__b_-inf__c_inf__d_nan");

  // A null text pointer is a null value, not a crash.
  const char* missing = nullptr;
  EXPECT_EQ(Event("page_view", {{"name", missing}}).description(), "page_view__null");
}

TEST(EventTokenTest, TokensCanBeBuiltOnManyThreadsAtOnce) {
  const Event event("Niveau \u00C9t\u00E9", {{"Zone", "For\u00CAt Noire"}, {"\u00C9tape", 3}});
  const std::string expected = "niveau_\u00E9t\u00E9__zone_for\u00EAt_noire__\u00E9tape_3";
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) failures[t] += event.description() != expected;
    });
  }
  for (auto& thread : threads) thread.join();
  for (const int count : failures) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace lumora
