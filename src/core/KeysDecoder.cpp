#include "core/KeysDecoder.h"

#include <simdjson.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <functional>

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
  using Fields = std::function<bool(const std::string& name, Element value)>;

  // Visits every member of `object` under its converted name; the last of
  // two members with one converted name wins.
  static bool forEachConverted(Object object, const Fields& visit) {
    for (auto field : object) {
      if (!visit(convertFromSnakeCase(field.key), field.value)) return false;
    }
    return true;
  }

  static bool text(Element value, std::optional<std::string>& out) {
    std::string_view s;
    if (value.get(s) != simdjson::SUCCESS) return false;
    out = std::string(s);
    return true;
  }

  static bool boolean(Element value, std::optional<bool>& out) {
    bool b = false;
    if (value.get(b) != simdjson::SUCCESS) return false;
    out = b;
    return true;
  }

  // A whole number written plainly that fits a signed 64-bit integer.
  static bool wholeNumber(Element value, std::int64_t& out) {
    if (value.type() != simdjson::dom::element_type::INT64) return false;
    return value.get(out) == simdjson::SUCCESS;
  }

  static bool tierMap(Element value, std::optional<LumoraKeys::ConversionValue::Map>& out) {
    Object object;
    if (value.get(object) != simdjson::SUCCESS) return false;
    LumoraKeys::ConversionValue::Map map;
    for (auto field : object) {
      std::int64_t number = 0;
      if (!wholeNumber(field.value, number)) return false;
      map.insert_or_assign(std::string(field.key), number);
    }
    out = std::move(map);
    return true;
  }

  static bool firebase(Element value, std::optional<LumoraKeys::FirebaseOptions>& out) {
    Object object;
    if (value.get(object) != simdjson::SUCCESS) return false;
    LumoraKeys::FirebaseOptions map;
    for (auto field : object) {
      std::string_view s;
      if (field.value.get(s) != simdjson::SUCCESS) return false;
      map.insert_or_assign(std::string(field.key), std::string(s));
    }
    out = std::move(map);
    return true;
  }

  static bool revenueCat(Element value, std::optional<LumoraKeys::RevenueCat>& out) {
    Object object;
    if (value.get(object) != simdjson::SUCCESS) return false;
    std::optional<std::string> sdkId;
    std::optional<bool> observerMode;
    const bool ok = forEachConverted(object, [&](const std::string& name, Element v) {
      if (name == "sdkId") return text(v, sdkId);
      if (name == "observerMode") return boolean(v, observerMode);
      return true;
    });
    if (!ok || !sdkId || !observerMode) return false;
    LumoraKeys::RevenueCat keys;
    keys.sdkId_ = std::move(*sdkId);
    keys.observerMode_ = *observerMode;
    out = std::move(keys);
    return true;
  }

  static bool applovin(Element value, std::optional<LumoraKeys::Applovin>& out) {
    Object object;
    if (value.get(object) != simdjson::SUCCESS) return false;
    std::optional<std::string> sdkId, interstitial, rewarded;
    const bool ok = forEachConverted(object, [&](const std::string& name, Element v) {
      if (name == "sdkId") return text(v, sdkId);
      if (name == "interstitialUnitId") return text(v, interstitial);
      if (name == "rewardedUnitId") return text(v, rewarded);
      return true;
    });
    if (!ok || !sdkId || !interstitial || !rewarded) return false;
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
    std::optional<LumoraKeys::ConversionValue::Map> bottom, top, us;
    const bool ok = forEachConverted(object, [&](const std::string& name, Element v) {
      if (name == "bottomTier") return tierMap(v, bottom);
      if (name == "topTier") return tierMap(v, top);
      if (name == "usTier") return tierMap(v, us);
      return true;
    });
    if (!ok || !bottom || !top || !us) return false;
    LumoraKeys::ConversionValue keys;
    keys.bottomTier_ = std::move(*bottom);
    keys.topTier_ = std::move(*top);
    keys.usTier_ = std::move(*us);
    out = std::move(keys);
    return true;
  }

  // An optional section: JSON null leaves it absent; anything else decodes in full.
  template <class T, class Decode>
  static bool optionalSection(Element value, std::optional<T>& out, Decode decode) {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    return decode(value, out);
  }

  static std::optional<LumoraKeys> decode(std::string_view json) {
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(json);
    Element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
    Object object;
    if (root.get(object) != simdjson::SUCCESS) return std::nullopt;

    std::optional<std::string> appCode, adjust, amplitude;
    LumoraKeys keys;
    const bool ok = forEachConverted(object, [&](const std::string& name, Element v) {
      if (name == "appCode") return v.is_null() ? (appCode.reset(), true) : text(v, appCode);
      if (name == "adjust") return v.is_null() ? (adjust.reset(), true) : text(v, adjust);
      if (name == "amplitude") return v.is_null() ? (amplitude.reset(), true) : text(v, amplitude);
      if (name == "revenueCat") return optionalSection(v, keys.revenueCat_, revenueCat);
      if (name == "firebase") return optionalSection(v, keys.firebase_, firebase);
      if (name == "applovin") return optionalSection(v, keys.applovin_, applovin);
      if (name == "conversionValue") {
        return optionalSection(v, keys.conversionValue_, conversionValue);
      }
      return true;
    });
    if (!ok || !appCode || !adjust || !amplitude) return std::nullopt;
    keys.appCode_ = std::move(*appCode);
    keys.adjust_ = std::move(*adjust);
    keys.amplitude_ = std::move(*amplitude);
    return keys;
  }
};

}  // namespace detail

std::optional<LumoraKeys> decodeLumoraKeys(std::string_view json) {
  return detail::LumoraKeysAccess::Decoder::decode(json);
}

}  // namespace lumora
