// Remote values as script calls, and the remote-configuration stand-in's controls.
#include <lumora/Lumora.h>

#include <charconv>
#include <cmath>

#include "Script.h"

namespace sample {
namespace {

// [1, 2, 255] as bytes.
std::vector<std::uint8_t> bytesFrom(Element json, std::string_view name) {
  // Anything but a JSON array is refused, and an empty array gives an empty vector. Each item must
  // be a whole number from 0 to 255, so [1, 2, 256] throws "holds a non-byte" and [1.5] throws
  // from integer().
  simdjson::dom::array array;
  if (json.get(array) != simdjson::SUCCESS) {
    throw ScriptError("argument \"" + std::string(name) + "\" must be an array of bytes");
  }
  std::vector<std::uint8_t> bytes;
  for (Element item : array) {
    const auto n = integer(item, name);
    if (n < 0 || n > 255)
      throw ScriptError("argument \"" + std::string(name) + "\" holds a non-byte");
    bytes.push_back(static_cast<std::uint8_t>(n));
  }
  return bytes;
}

// Strings, numbers, Booleans and {"bytes": [...]} convert; null and anything
// else stands for a value without a platform form.
std::any defaultFrom(Element json) {
  using simdjson::dom::element_type;
  // simdjson reports UINT64 only for integers above the int64 range, so every other whole number
  // keeps the signed type. An object converts only through its "bytes" member, and its other
  // members are ignored; an object without one gives an empty std::any, as do an array and null.
  switch (json.type()) {
    case element_type::STRING:
      return std::string(std::string_view(json.get_string()));
    case element_type::INT64:
      return std::int64_t(json.get_int64());
    case element_type::UINT64:
      return std::uint64_t(json.get_uint64());
    case element_type::DOUBLE:
      return double(json.get_double());
    case element_type::BOOL:
      return bool(json.get_bool());
    case element_type::OBJECT:
      if (auto bytes = optionalMember(json.get_object(), "bytes"))
        return bytesFrom(*bytes, "bytes");
      return std::any();
    case element_type::NULL_VALUE:
    case element_type::ARRAY:
      return std::any();
  }
  return std::any();
}

std::string number(double value) {
  // JSON has no literal for NaN or the infinities, so these print as the strings "nan", "inf" and
  // "-inf" instead of as numbers.
  if (!std::isfinite(value))
    return sample::quoted(std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
  // std::to_chars without a format writes the shortest text that reads back as the same double,
  // and 32 bytes hold any such text.
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// {"value": ..., "dataValue": [...], "numberValue": ..., "boolValue": ...}, or null.
std::string json(const std::optional<lumora::RemoteConfigValue>& value) {
  // A missing value prints as null. A present one always prints all four members: value and the
  // two readings are null when absent, and dataValue is an empty array when it holds no bytes.
  if (!value) return "null";
  std::string out =
      "{\"value\":" + (value->value ? sample::quoted(*value->value) : std::string("null")) +
      ",\"dataValue\":[";
  for (std::size_t i = 0; i < value->dataValue.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(value->dataValue[i]);
  }
  const auto n = value->numberValue();
  const auto b = value->boolValue();
  out += "],\"numberValue\":" + (n ? number(*n) : "null");
  out += ",\"boolValue\":" + (b ? std::string(*b ? "true" : "false") : "null") + "}";
  return out;
}

// The read's result, or the error it throws as {"error": description}.
Result await(std::future<std::optional<lumora::RemoteConfigValue>> future) {
  // Blocks this thread until the read ends. Only LumoraError becomes an error result, and any
  // other exception leaves the call.
  try {
    return json(future.get());
  } catch (const lumora::LumoraError& error) {
    return "{\"error\":" + sample::quoted(error.errorDescription()) + "}";
  }
}

}  // namespace

void addRemoteConfigCalls(CallTable& calls, CallTable& controls, HostPlatform& host) {
  using lumora::Lumora;
  calls["setDefaultValues"] = {{"values"}, [](Object args) -> Result {
    lumora::RemoteConfigDefaults values;
    // Each member of "values" becomes one default under its key, converted by defaultFrom; a
    // member with no platform form still adds its key, with an empty std::any.
    for (auto field : object(member(args, "values"), "values")) {
      values.emplace(std::string(field.key), defaultFrom(field.value));
    }
    Lumora::setDefaultValues(values);
    return std::nullopt;
  }};
  calls["remoteValue"] = {{"forKey"}, [](Object args) -> Result {
    return await(Lumora::remoteValue(text(member(args, "forKey"), "forKey")));
  }};
  calls["abTestValue"] = {{"forKey"}, [](Object args) -> Result {
    return await(Lumora::abTestValue(text(member(args, "forKey"), "forKey")));
  }};

  controls["setRemoteValue"] = {{"key", "value", "bytes"}, [&host](Object args) -> Result {
    const std::string key = text(member(args, "key"), "key");
    // "bytes" wins over "value" when both are present, and "value" is then not read at all.
    if (auto bytes = optionalMember(args, "bytes")) {
      host.remoteConfig->setRemoteValue(key, bytesFrom(*bytes, "bytes"));
      return std::nullopt;
    }
    // Without "bytes", "value" is required and must be a string or null. A string is passed as its
    // raw bytes, so "ab" sends [97, 98], and null passes no bytes.
    const auto value = textOrNull(member(args, "value"), "value");
    host.remoteConfig->setRemoteValue(
        key, value ? std::optional(std::vector<std::uint8_t>(value->begin(), value->end()))
                   : std::nullopt);
    return std::nullopt;
  }};
  controls["failNextFetch"] = {{"error", "during"}, [&host](Object args) -> Result {
    std::string during = "fetch";
    // "during" defaults to "fetch" when the line leaves it out.
    if (auto d = optionalMember(args, "during")) during = text(*d, "during");
    if (during == "initialization") {
      host.remoteConfig->failNextInitialization(text(member(args, "error"), "error"));
    } else if (during == "fetch") {
      std::optional<std::string> error;
      // For a fetch, "error" may be left out or be null, and in both cases no message is passed.
      if (auto e = optionalMember(args, "error")) error = textOrNull(*e, "error");
      host.remoteConfig->failNextFetch(error);
    } else {
      throw ScriptError("argument \"during\" must be \"initialization\" or \"fetch\"");
    }
    return std::nullopt;
  }};
}

}  // namespace sample
