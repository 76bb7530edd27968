// Events, user properties and the tracking prompt as script calls.
#include <lumora/Lumora.h>

#include "Script.h"

namespace sample {
namespace {

// JSON integers become whole numbers, other numbers floating-point.
lumora::EventValue valueFrom(Element json) {
  using simdjson::dom::element_type;
  // Each simdjson element type has a case. Arrays and objects recurse, so nested JSON turns into
  // nested lists and property maps of any depth the parser accepted.
  switch (json.type()) {
    case element_type::INT64: return lumora::EventValue(std::int64_t(json.get_int64()));
    case element_type::UINT64: return lumora::EventValue(std::uint64_t(json.get_uint64()));
    case element_type::DOUBLE: return lumora::EventValue(double(json.get_double()));
    case element_type::STRING: return lumora::EventValue(std::string_view(json.get_string()));
    case element_type::BOOL: return lumora::EventValue(bool(json.get_bool()));
    // A JSON null becomes an explicit null value, not a missing one.
    case element_type::NULL_VALUE: return lumora::EventValue(nullptr);
    case element_type::ARRAY: {
      lumora::EventValue::List list;
      for (Element item : json.get_array()) list.push_back(valueFrom(item));
      return lumora::EventValue(std::move(list));
    }
    case element_type::OBJECT: {
      lumora::EventProperties map;
      for (auto field : json.get_object()) map.emplace(std::string(field.key), valueFrom(field.value));
      return lumora::EventValue(std::move(map));
    }
  }
  // This is reached only for an element type outside the cases above.
  return lumora::EventValue(nullptr);
}

// No "properties" member: absent properties; {} : empty ones.
lumora::Event eventFrom(Object json) {
  // "name" must be text, and any member other than "name" and "properties" is an error.
  onlyMembers(json, {"name", "properties"}, "event");
  const std::string name = text(member(json, "name"), "name");
  auto properties = optionalMember(json, "properties");
  // Without "properties" the event carries no property map at all. `{"name":"a","properties":{}}`
  // instead gives an empty map, so the two cases stay distinct for the library.
  if (!properties) return lumora::Event(name, std::nullopt);
  lumora::EventProperties map;
  // "properties" must be a JSON object. Each value goes through `valueFrom`, so integers stay
  // integers and 1.5 stays floating-point.
  for (auto field : object(*properties, "properties")) {
    map.emplace(std::string(field.key), valueFrom(field.value));
  }
  return lumora::Event(name, std::move(map));
}

lumora::BasicEvent basicEventFrom(Object json) {
  using lumora::BasicEvent;
  // These names are tested in this order below, and the same array lists the valid cases in the
  // error message.
  static constexpr std::string_view kCases[] = {
      "pageView",       "pageViewPaywall",      "acClick",
      "acContentClick", "notificationActivate", "notificationDeactivate"};
  const std::string kind = text(member(json, "case"), "case");
  // The case's one label, if it has one.
  const auto labelled = [&](std::string_view label) {
    onlyMembers(json, {"case", label}, "basicEvent");
    return text(member(json, label), label);
  };
  if (kind == kCases[0]) return BasicEvent::pageView(labelled("screen"));
  if (kind == kCases[1]) return BasicEvent::pageViewPaywall(labelled("source"));
  if (kind == kCases[2]) return BasicEvent::acClick(labelled("name"));
  if (kind == kCases[3]) return BasicEvent::acContentClick(labelled("name"));
  // The two notification cases take no label, so "case" must be their only member.
  const bool activate = kind == kCases[4];
  if (!activate && kind != kCases[5]) {
    throw ScriptError("unknown basic event case " + sample::quoted(kind) + " (the cases are " +
                      quotedList(kCases) + ")");
  }
  onlyMembers(json, {"case"}, "basicEvent");
  return activate ? BasicEvent::notificationActivate() : BasicEvent::notificationDeactivate();
}

}  // namespace

void addAnalyticsCalls(CallTable& calls, HostPlatform& /*host*/) {
  using lumora::Lumora;
  calls["sendEvent"] = {{"event", "basicEvent"}, [](Object args) -> Result {
    // When both "event" and "basicEvent" are present, "event" is used and "basicEvent" is not
    // read.
    if (auto event = optionalMember(args, "event")) {
      Lumora::sendEvent(eventFrom(object(*event, "event")));
    } else if (auto basic = optionalMember(args, "basicEvent")) {
      Lumora::sendEvent(basicEventFrom(object(*basic, "basicEvent")));
    } else {
      throw ScriptError("sendEvent needs an \"event\" or a \"basicEvent\"");
    }
    return std::nullopt;
  }};
  calls["setAmplitudeUserId"] = {{"userId"}, [](Object args) -> Result {
    Lumora::setAmplitudeUserId(text(member(args, "userId"), "userId"));
    return std::nullopt;
  }};
  calls["setUserProperty"] = {{"key", "value"}, [](Object args) -> Result {
    Lumora::setUserProperty(text(member(args, "key"), "key"), text(member(args, "value"), "value"));
    return std::nullopt;
  }};
  calls["promptTrackingAuthorization"] = {{}, [](Object) -> Result {
    // Waits for the prompt's answer and returns the status's numeric value as text.
    const auto status = Lumora::promptTrackingAuthorization().get();
    return std::to_string(static_cast<unsigned>(status));
  }};
}

}  // namespace sample
