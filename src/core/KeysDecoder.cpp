/*
 * Decodes a keys-file JSON text into `LumoraKeys`, stopping at the first failure and recording a
 * message that names the member at fault. The text is parsed with `json::Document`; if parsing
 * fails, the text is run through the syntax checker to get a located message. Member names are
 * matched after snake_case-to-camelCase conversion and canonical equivalence, and the last value
 * given for a name wins. Required texts are read directly, and optional sections go through
 * member-function decoders. `decodeKeysFile` also turns unknown top-level names into warnings, and
 * each section type can be decoded on its own.
 */
#include "core/KeysDecoder.h"

#include <simdjson.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "core/JsonFile.h"
#include "core/JsonSyntax.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace {

// Upper-case first letter, lower-case remaining letters.
std::string capitalized(std::string_view s) {
  // ASCII text avoids ICU, for example "URL" becomes "Url". Other text is cased by ICU with the
  // root locale, so a first letter outside the BMP, stored as a surrogate pair, is upper-cased as
  // one code point.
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

// The snake_case form of a camelCase member name: "appCode" -> "app_code".
std::string snakeCased(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Leading and trailing underscores are kept and inner runs of underscores collapse, so
// "_app__code_" becomes "_appCode_". A key with a single piece comes back unchanged, which means
// "appCode" keeps its capital and "APP" is not lower-cased, while "APP_CODE" becomes "appCode".
std::string convertFromSnakeCase(std::string_view key) {
  const auto coreBegin = key.find_first_not_of('_');
  if (coreBegin == std::string_view::npos) return std::string(key);  // empty or only "_"
  const auto coreEnd = key.find_last_not_of('_') + 1;
  const std::string_view core = key.substr(coreBegin, coreEnd - coreBegin);

  std::vector<std::string_view> pieces;
  // The `<=` bound lets the last piece be taken when no underscore follows it; `start = end + 1`
  // then moves past the end and the loop stops.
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

// Builds the record types field by field; the first failure ends the
// decoding and says which member failed and why.
struct LumoraKeysAccess::Decoder {
  using Object = simdjson::dom::object;
  using Element = simdjson::dom::element;

  // A member of an object: its name as written in the file and its value.
  struct Member {
    std::string_view name;
    Element value;
  };

  // Decodes the section at a path from its value.
  template <class T>
  using SectionDecoder = bool (Decoder::*)(const std::string&, Element, std::optional<T>&);

  std::string failure;  // why the decoding failed, once it has

  // The last value given to each of `names` in `object`, matching member names
  // after snake_case conversion, by canonical equivalence. Earlier values of a
  // name given again are never read. Names matching none go to `unknown`,
  // each once, when it is given.
  template <std::size_t N>
  static std::array<std::optional<Member>, N> lastMembers(
      Object object, const std::array<std::string_view, N>& names,
      std::vector<std::string>* unknown = nullptr) {
    std::array<std::optional<Member>, N> found;
    std::set<std::string_view> unknownSeen;
    std::string storage;
    for (auto field : object) {
      // A file name is compared by the canonical form of its camelCase conversion, so "app_code"
      // and "appCode" both match "appCode".
      const std::string converted = convertFromSnakeCase(field.key);
      const std::string_view name = text::canonicalForm(converted, storage);
      const auto match = std::find(names.begin(), names.end(), name);
      if (match != names.end()) {
        // A later match overwrites an earlier one, so {"app_code":"a","appCode":"b"} yields "b".
        // The name is kept as it was written, for use in messages.
        found[static_cast<std::size_t>(match - names.begin())] = Member{field.key, field.value};
      } else if (unknown && unknownSeen.insert(field.key).second) {
        unknown->emplace_back(field.key);
      }
    }
    return found;
  }

  // The path of member `name` in the section at `section` ("" at the top).
  static std::string pathOf(std::string_view section, std::string_view name) {
    std::string path(section);
    if (!path.empty()) path += '.';
    return path.append(name);
  }

  // What a value is, as a failure names it.
  static std::string describe(Element value) {
    switch (value.type()) {
      case simdjson::dom::element_type::ARRAY: return "an array";
      case simdjson::dom::element_type::OBJECT: return "an object";
      case simdjson::dom::element_type::STRING: return "a string";
      case simdjson::dom::element_type::INT64: return "a whole number";
      case simdjson::dom::element_type::UINT64: return "a number beyond 64 bits";
      // `Document` reads out-of-range numbers as fractional, so a double here may also be a number
      // that was too large.
      case simdjson::dom::element_type::DOUBLE: return "a number with a fraction or beyond 64 bits";
      case simdjson::dom::element_type::BOOL: {
        bool b = false;
        // A boolean is reported by its actual value, as in "is true; it must be a string".
        return value.get(b) == simdjson::SUCCESS && b ? "true" : "false";
      }
      case simdjson::dom::element_type::NULL_VALUE: return "null";
    }
    return "a value";
  }

  bool fail(std::string why) {
    failure = std::move(why);
    return false;
  }

  // `name` is the member's name as the library reads it (camelCase); the file
  // is told its snake_case form.
  bool missing(std::string_view section, std::string_view name) {
    // For example, missing("", "appCode") gives: The keys file lacks the member "app_code".
    return fail("The keys file lacks the member \"" + pathOf(section, snakeCased(name)) + "\"");
  }

  bool wrongType(const std::string& path, Element value, std::string_view expected) {
    return fail("The keys file member \"" + path + "\" is " + describe(value) + "; it must be " +
                std::string(expected));
  }

  // A required text: present, not null, a string.
  bool requiredText(std::string_view section, std::string_view name,
                    const std::optional<Member>& member, std::string& out) {
    // Only an absent member counts as missing. A null or non-string value fails as a wrong type,
    // for example "is null; it must be a string".
    if (!member) return missing(section, name);
    std::string_view s;
    if (member->value.get(s) != simdjson::SUCCESS) {
      return wrongType(pathOf(section, member->name), member->value, "a string");
    }
    // The text is copied because the view points into a document that is destroyed when decoding
    // returns.
    out = std::string(s);
    return true;
  }

  bool requiredBoolean(std::string_view section, std::string_view name,
                       const std::optional<Member>& member, bool& out) {
    if (!member) return missing(section, name);
    if (member->value.get(out) != simdjson::SUCCESS) {
      return wrongType(pathOf(section, member->name), member->value, "true or false");
    }
    return true;
  }

  // The object that a section must be.
  bool sectionObject(const std::string& path, Element value, Object& object) {
    if (value.get(object) == simdjson::SUCCESS) return true;
    return wrongType(path, value, "an object");
  }

  // A map of free-form keys taken as written; a key given again counts with
  // its last value, so an earlier value that would not decode does no harm.
  template <class Map, class Decode>
  bool freeFormMap(const std::string& path, Element value, std::optional<Map>& out,
                   Decode decode, std::string_view expected) {
    // Two passes. The first builds the map and tracks keys whose latest value fails; a later value
    // that decodes clears such a key. The second pass runs only when some key's last value failed,
    // and it reports the first occurrence of such a key, in file order, that fails. So
    // {"a":"x","a":1} succeeds with a = 1, while {"a":1,"a":"x"} fails at the "x".
    Object object;
    if (!sectionObject(path, value, object)) return false;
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
    if (!undecodable.empty()) {
      for (auto field : object) {
        // The values are decoded again to find the offending field, because the first pass kept no
        // element for the failures.
        if (undecodable.count(field.key) != 0 && !decode(field.value)) {
          return wrongType(pathOf(path, field.key), field.value, expected);
        }
      }
    }
    out = std::move(map);
    return true;
  }

  bool tierMap(const std::string& path, Element value,
               std::optional<LumoraKeys::ConversionValue::Map>& out) {
    return freeFormMap(
        path, value, out,
        [](Element v) -> std::optional<std::int64_t> {
          // `Document` reads whole numbers as integers however they are written, so 3.0 and 3e0
          // are accepted as 3, while 3.5 is refused.
          std::int64_t number = 0;
          if (!json::wholeNumber(v, number)) return std::nullopt;
          return number;
        },
        "a whole number within 64 bits");
  }

  bool firebase(const std::string& path, Element value,
                std::optional<LumoraKeys::FirebaseOptions>& out) {
    return freeFormMap(
        path, value, out,
        [](Element v) -> std::optional<std::string> {
          std::string_view s;
          if (v.get(s) != simdjson::SUCCESS) return std::nullopt;
          return std::string(s);
        },
        "a string");
  }

  bool revenueCat(const std::string& path, Element value,
                  std::optional<LumoraKeys::RevenueCat>& out) {
    Object object;
    if (!sectionObject(path, value, object)) return false;
    // No list of unknown names is passed, so extra members inside a section are ignored without a
    // warning.
    const auto [sdkId, observerMode] = lastMembers<2>(object, {"sdkId", "observerMode"});
    LumoraKeys::RevenueCat keys;
    // The checks short-circuit, so when both members are bad, only the failure for sdkId is
    // reported.
    if (!requiredText(path, "sdkId", sdkId, keys.sdkId_) ||
        !requiredBoolean(path, "observerMode", observerMode, keys.observerMode_)) {
      return false;
    }
    out = std::move(keys);
    return true;
  }

  bool applovin(const std::string& path, Element value, std::optional<LumoraKeys::Applovin>& out) {
    Object object;
    if (!sectionObject(path, value, object)) return false;
    const auto [sdkId, interstitial, rewarded] =
        lastMembers<3>(object, {"sdkId", "interstitialUnitId", "rewardedUnitId"});
    LumoraKeys::Applovin keys;
    if (!requiredText(path, "sdkId", sdkId, keys.sdkId_) ||
        !requiredText(path, "interstitialUnitId", interstitial, keys.interstitialUnitId_) ||
        !requiredText(path, "rewardedUnitId", rewarded, keys.rewardedUnitId_)) {
      return false;
    }
    out = std::move(keys);
    return true;
  }

  bool conversionValue(const std::string& path, Element value,
                       std::optional<LumoraKeys::ConversionValue>& out) {
    Object object;
    if (!sectionObject(path, value, object)) return false;
    constexpr std::array<std::string_view, 3> kTiers = {"bottomTier", "topTier", "usTier"};
    const auto members = lastMembers<3>(object, kTiers);
    std::array<std::optional<LumoraKeys::ConversionValue::Map>, 3> maps;
    for (std::size_t i = 0; i < kTiers.size(); ++i) {
      // All three tiers are required, and the first one missing, in the order bottom, top, us, is
      // reported.
      if (!members[i]) return missing(path, kTiers[i]);
      // The path uses the tier's name as written in the file, so the message matches the file's
      // own spelling.
      if (!tierMap(pathOf(path, members[i]->name), members[i]->value, maps[i])) return false;
    }
    LumoraKeys::ConversionValue keys;
    // Each map was set by a successful `tierMap`, so dereferencing it here is valid.
    keys.bottomTier_ = std::move(*maps[0]);
    keys.topTier_ = std::move(*maps[1]);
    keys.usTier_ = std::move(*maps[2]);
    out = std::move(keys);
    return true;
  }

  // An optional section: missing or JSON null leaves it absent; anything else
  // decodes in full.
  template <class T>
  bool optionalSection(const std::optional<Member>& member, std::optional<T>& out,
                       SectionDecoder<T> decodeSection) {
    // JSON null is treated the same as an absent section.
    if (!member || member->value.is_null()) return true;
    // A top-level section's path is its name as written, for example "revenue_cat".
    return (this->*decodeSection)(std::string(member->name), member->value, out);
  }

  // The root value of `json`, or the failure: the syntax error and where it is.
  bool parse(json::Document& document, std::string_view json, Element& root) {
    const auto error = document.parse(json).get(root);
    if (error == simdjson::SUCCESS) return true;
    // The independent checker is run only to locate the fault. If it accepts the text that the
    // parser refused, the parser's own error message is used instead.
    if (auto where = json::syntaxError(json)) {
      return fail("The keys file is not valid JSON: " + *where);
    }
    return fail("The keys file is not valid JSON (" + std::string(simdjson::error_message(error)) +
                ")");
  }

  // One section type decoded on its own from a JSON text.
  template <class T>
  std::optional<T> section(std::string_view json, SectionDecoder<T> decodeSection) {
    // The root value itself is the section, decoded with an empty path so that member paths carry
    // no prefix. The document must outlive every element read from it, which is why it is local
    // here.
    json::Document document;
    Element root;
    std::optional<T> out;
    if (!parse(document, json, root) || !(this->*decodeSection)("", root, out)) return std::nullopt;
    return out;
  }

  std::optional<LumoraKeys> decode(std::string_view json, std::vector<std::string>* unknown) {
    json::Document document;
    Element root;
    if (!parse(document, json, root)) return std::nullopt;
    Object object;
    // A keys file whose root is not an object, for example an array, fails with "holds an array".
    if (root.get(object) != simdjson::SUCCESS) {
      fail("The keys file holds " + describe(root) + "; it must hold one JSON object");
      return std::nullopt;
    }

    // The structured binding takes the matched members in the order of `kKeysFileMembers`, so that
    // array must list these seven names in this order.
    const auto [appCode, adjust, amplitude, revenueCatMember, firebaseMember, applovinMember,
                conversionValueMember] = lastMembers(object, kKeysFileMembers, unknown);
    LumoraKeys keys;
    // The required texts are checked before the optional sections, and the first failure in this
    // chain is the only one recorded.
    if (!requiredText("", "appCode", appCode, keys.appCode_) ||
        !requiredText("", "adjust", adjust, keys.adjust_) ||
        !requiredText("", "amplitude", amplitude, keys.amplitude_) ||
        !optionalSection(revenueCatMember, keys.revenueCat_, &Decoder::revenueCat) ||
        !optionalSection(firebaseMember, keys.firebase_, &Decoder::firebase) ||
        !optionalSection(applovinMember, keys.applovin_, &Decoder::applovin) ||
        !optionalSection(conversionValueMember, keys.conversionValue_,
                         &Decoder::conversionValue)) {
      return std::nullopt;
    }
    return keys;
  }
};

}  // namespace detail

std::optional<std::string> readKeysFileBytes(const platform::Bundle& bundle,
                                             const std::filesystem::path& url) {
  // Keys files are subject to the same size cap as the library's other JSON files.
  return json::readBundleFile(bundle, url);
}

KeysFileDecoding decodeKeysFile(std::string_view json) {
  detail::LumoraKeysAccess::Decoder decoder;
  KeysFileDecoding result;
  std::vector<std::string> unknown;
  // Unknown names are collected only once the root has been found to be an object, and their
  // warnings are added whether or not decoding then fails.
  result.keys = decoder.decode(json, &unknown);
  // `failure` is left empty when decoding succeeds.
  result.failure = std::move(decoder.failure);
  if (unknown.empty()) return result;
  std::string known;
  for (std::size_t i = 0; i < kKeysFileMembers.size(); ++i) {
    // The first name has no separator, the last is preceded by " and ", and the others by ", ".
    // With three names this gives "a", "b" and "c".
    known += i == 0 ? "" : i + 1 < kKeysFileMembers.size() ? ", " : " and ";
    known += '"' + snakeCased(kKeysFileMembers[i]) + '"';
  }
  // Each unknown name gives one warning, in the order the names appear in the file.
  for (const auto& name : unknown) {
    result.warnings.push_back("The keys file member \"" + name +
                              "\" is unknown and ignored; the known members are " + known +
                              " (also in camelCase)");
  }
  return result;
}

std::optional<LumoraKeys> decodeLumoraKeys(std::string_view json) {
  // This collects no warnings and discards the failure message, leaving only the result.
  return detail::LumoraKeysAccess::Decoder().decode(json, nullptr);
}

std::optional<LumoraKeys> LumoraKeys::decode(std::string_view json) {
  return decodeLumoraKeys(json);
}

std::optional<LumoraKeys::RevenueCat> LumoraKeys::RevenueCat::decode(std::string_view json) {
  using Decoder = detail::LumoraKeysAccess::Decoder;
  // The JSON text must hold the section's own object as its root, without the top-level wrapper.
  return Decoder().section<RevenueCat>(json, &Decoder::revenueCat);
}

std::optional<LumoraKeys::Applovin> LumoraKeys::Applovin::decode(std::string_view json) {
  using Decoder = detail::LumoraKeysAccess::Decoder;
  return Decoder().section<Applovin>(json, &Decoder::applovin);
}

std::optional<LumoraKeys::ConversionValue> LumoraKeys::ConversionValue::decode(
    std::string_view json) {
  using Decoder = detail::LumoraKeysAccess::Decoder;
  return Decoder().section<ConversionValue>(json, &Decoder::conversionValue);
}

}  // namespace lumora
