#include "core/KeysDecoder.h"

#include <simdjson.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <set>

#include "core/JsonFile.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace {

// Upper-case first letter, lower-case remaining letters.
std::string capitalized(std::string_view s) {
  if (text::isAscii(s)) {
    std::string out = text::lowercased(s);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') {
      out[0] = static_cast<char>(out[0] - 'a' + 'A');
    }
    return out;
  }
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  const int32_t firstEnd = unicode.moveIndex32(0, 1);
  icu::UnicodeString first(unicode, 0, firstEnd);
  icu::UnicodeString rest(unicode, firstEnd);
  first.toUpper(icu::Locale::getRoot());
  rest.toLower(icu::Locale::getRoot());
  std::string out;
  (first + rest).toUTF8String(out);
  return out;
}

}  // namespace

std::string convertFromSnakeCase(std::string_view key) {
  const auto coreBegin = key.find_first_not_of('_');
  if (coreBegin == std::string_view::npos) return std::string(key);  // empty or only "_"
  const auto coreEnd = key.find_last_not_of('_') + 1;
  const std::string_view core = key.substr(coreBegin, coreEnd - coreBegin);

  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= core.size();) {
    const auto end = std::min(core.find('_', start), core.size());
    if (end > start) pieces.push_back(core.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.size() <= 1) return std::string(key);

  std::string out(key.substr(0, coreBegin));
  out += text::lowercased(pieces[0]);
  for (std::size_t i = 1; i < pieces.size(); ++i) out += capitalized(pieces[i]);
  out += key.substr(coreEnd);
  return out;
}

namespace detail {

// Builds the record types field by field; any failure ends the decoding.
struct LumoraKeysAccess::Decoder {
  using Object = simdjson::dom::object;
  using Element = simdjson::dom::element;

  // The last value given to each of `names` in `object`, matching member names
  // after snake_case conversion, by canonical equivalence. Earlier values of a
  // name given again are never read.
  template <std::size_t N>
  static std::array<std::optional<Element>, N> lastMembers(
      Object object, const std::array<std::string_view, N>& names) {
    std::array<std::optional<Element>, N> found;
    std::string storage;
    for (auto field : object) {
      const std::string converted = convertFromSnakeCase(field.key);
      const std::string_view name = text::canonicalForm(converted, storage);
      for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i]) {
          found[i] = field.value;
          break;
        }
      }
    }
    return found;
  }

  // A required text: present, not null, a string.
  static std::optional<std::string> requiredText(const std::optional<Element>& value) {
    std::string_view s;
    if (!value || value->get(s) != simdjson::SUCCESS) return std::nullopt;
    return std::string(s);
  }

  static std::optional<bool> boolean(const std::optional<Element>& value) {
    bool b = false;
    if (!value || value->get(b) != simdjson::SUCCESS) return std::nullopt;
    return b;
  }

  // A map of free-form keys taken as written; a key given again counts with
  // its last value, so an earlier value that would not decode does no harm.
  template <class Map, class Decode>
  static bool freeFormMap(Element value, std::optional<Map>& out, Decode decode) {
    Object object;
    if (value.get(object) != simdjson::SUCCESS) return false;
    Map map;
    std::set<std::string_view> undecodable;
    for (auto field : object) {
      if (auto decoded = decode(field.value)) {
        map.insert_or_assign(std::string(field.key), std::move(*decoded));
        if (!undecodable.empty()) undecodable.erase(field.key);
      } else {
        if (const auto it = map.find(field.key); it != map.end()) map.erase(it);
        undecodable.insert(field.key);
      }
    }
    if (!undecodable.empty()) return false;
    out = std::move(map);
    return true;
  }

  static bool tierMap(Element value, std::optional<LumoraKeys::ConversionValue::Map>& out) {
    return freeFormMap(value, out, [](Element v) -> std::optional<std::int64_t> {
      std::int64_t number = 0;
      if (!json::wholeNumber(v, number)) return std::nullopt;
      return number;
    });
  }

  static bool firebase(Element value, std::optional<LumoraKeys::FirebaseOptions>& out) {
    return freeFormMap(value, out, [](Element v) -> std::optional<std::string> {
      std::string_view s;
      if (v.get(s) != simdjson::SUCCESS) return std::nullopt;
      return std::string(s);
    });
  }

  static bool revenueCat(Element value, std::optional<LumoraKeys::RevenueCat>& out) {
    Object object;
    if (value.get(object) != simdjson::SUCCESS) return false;
    const auto [sdkIdValue, observerModeValue] =
        lastMembers<2>(object, {"sdkId", "observerMode"});
    auto sdkId = requiredText(sdkIdValue);
    const auto observerMode = boolean(observerModeValue);
    if (!sdkId || !observerMode) return false;
    LumoraKeys::RevenueCat keys;
    keys.sdkId_ = std::move(*sdkId);
    keys.observerMode_ = *observerMode;
    out = std::move(keys);
    return true;
  }

  static bool applovin(Element value, std::optional<LumoraKeys::Applovin>& out) {
    Object object;
    if (value.get(object) != simdjson::SUCCESS) return false;
    const auto [sdkIdValue, interstitialValue, rewardedValue] =
        lastMembers<3>(object, {"sdkId", "interstitialUnitId", "rewardedUnitId"});
    auto sdkId = requiredText(sdkIdValue);
    auto interstitial = requiredText(interstitialValue);
    auto rewarded = requiredText(rewardedValue);
    if (!sdkId || !interstitial || !rewarded) return false;
    LumoraKeys::Applovin keys;
    keys.sdkId_ = std::move(*sdkId);
    keys.interstitialUnitId_ = std::move(*interstitial);
    keys.rewardedUnitId_ = std::move(*rewarded);
    out = std::move(keys);
    return true;
  }

  static bool conversionValue(Element value, std::optional<LumoraKeys::ConversionValue>& out) {
    Object object;
    if (value.get(object) != simdjson::SUCCESS) return false;
    const auto [bottomValue, topValue, usValue] =
        lastMembers<3>(object, {"bottomTier", "topTier", "usTier"});
    std::optional<LumoraKeys::ConversionValue::Map> bottom, top, us;
    if (!bottomValue || !tierMap(*bottomValue, bottom)) return false;
    if (!topValue || !tierMap(*topValue, top)) return false;
    if (!usValue || !tierMap(*usValue, us)) return false;
    LumoraKeys::ConversionValue keys;
    keys.bottomTier_ = std::move(*bottom);
    keys.topTier_ = std::move(*top);
    keys.usTier_ = std::move(*us);
    out = std::move(keys);
    return true;
  }

  // An optional section: missing or JSON null leaves it absent; anything else
  // decodes in full.
  template <class T, class Decode>
  static bool optionalSection(const std::optional<Element>& value, std::optional<T>& out,
                              Decode decode) {
    if (!value || value->is_null()) return true;
    return decode(*value, out);
  }

  // One section type decoded on its own from a JSON text.
  template <class T, class Decode>
  static std::optional<T> section(std::string_view json, Decode decode) {
    json::Document document;
    Element root;
    if (document.parse(json).get(root) != simdjson::SUCCESS) return std::nullopt;
    std::optional<T> out;
    if (!decode(root, out)) return std::nullopt;
    return out;
  }

  static std::optional<LumoraKeys> decode(std::string_view json) {
    json::Document document;
    Element root;
    if (document.parse(json).get(root) != simdjson::SUCCESS) return std::nullopt;
    Object object;
    if (root.get(object) != simdjson::SUCCESS) return std::nullopt;

    const auto [appCodeValue, adjustValue, amplitudeValue, revenueCatValue, firebaseValue,
                applovinValue, conversionValueValue] =
        lastMembers<7>(object, {"appCode", "adjust", "amplitude", "revenueCat", "firebase",
                                "applovin", "conversionValue"});
    LumoraKeys keys;
    auto appCode = requiredText(appCodeValue);
    auto adjust = requiredText(adjustValue);
    auto amplitude = requiredText(amplitudeValue);
    if (!appCode || !adjust || !amplitude) return std::nullopt;
    if (!optionalSection(revenueCatValue, keys.revenueCat_, revenueCat) ||
        !optionalSection(firebaseValue, keys.firebase_, firebase) ||
        !optionalSection(applovinValue, keys.applovin_, applovin) ||
        !optionalSection(conversionValueValue, keys.conversionValue_, conversionValue)) {
      return std::nullopt;
    }
    keys.appCode_ = std::move(*appCode);
    keys.adjust_ = std::move(*adjust);
    keys.amplitude_ = std::move(*amplitude);
    return keys;
  }
};

}  // namespace detail

std::optional<std::string> readKeysFileBytes(const platform::Bundle& bundle,
                                             const std::filesystem::path& url) {
  return json::readBundleFile(bundle, url);
}

std::optional<LumoraKeys> decodeLumoraKeys(std::string_view json) {
  return detail::LumoraKeysAccess::Decoder::decode(json);
}

std::optional<LumoraKeys> LumoraKeys::decode(std::string_view json) {
  return detail::LumoraKeysAccess::Decoder::decode(json);
}

std::optional<LumoraKeys::RevenueCat> LumoraKeys::RevenueCat::decode(std::string_view json) {
  using Decoder = detail::LumoraKeysAccess::Decoder;
  return Decoder::section<RevenueCat>(json, Decoder::revenueCat);
}

std::optional<LumoraKeys::Applovin> LumoraKeys::Applovin::decode(std::string_view json) {
  using Decoder = detail::LumoraKeysAccess::Decoder;
  return Decoder::section<Applovin>(json, Decoder::applovin);
}

std::optional<LumoraKeys::ConversionValue> LumoraKeys::ConversionValue::decode(
    std::string_view json) {
  using Decoder = detail::LumoraKeysAccess::Decoder;
  return Decoder::section<ConversionValue>(json, Decoder::conversionValue);
}

}  // namespace lumora
