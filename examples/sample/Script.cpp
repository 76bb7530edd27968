#include "Script.h"

#include <algorithm>
#include <cstdio>

namespace sample {

Element member(Object args, std::string_view name) {
  Element value;
  if (args.at_key(name).get(value) != simdjson::SUCCESS) {
    throw ScriptError("missing argument \"" + std::string(name) + "\"");
  }
  return value;
}

std::optional<Element> optionalMember(Object args, std::string_view name) {
  Element value;
  if (args.at_key(name).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

std::string text(Element value, std::string_view name) {
  std::string_view s;
  if (value.get(s) != simdjson::SUCCESS) {
    throw ScriptError("argument \"" + std::string(name) + "\" must be a string");
  }
  return std::string(s);
}

std::optional<std::string> textOrNull(Element value, std::string_view name) {
  if (value.is_null()) return std::nullopt;
  return text(value, name);
}

std::int64_t integer(Element value, std::string_view name) {
  std::int64_t n = 0;
  if (value.get(n) != simdjson::SUCCESS) {
    throw ScriptError("argument \"" + std::string(name) + "\" must be a whole number");
  }
  return n;
}

Object object(Element value, std::string_view name) {
  Object o;
  if (value.get(o) != simdjson::SUCCESS) {
    throw ScriptError("argument \"" + std::string(name) + "\" must be an object");
  }
  return o;
}

namespace {

// `where` names the object in the message; a line's own keyword ("call" or
// "platform") is skipped when `keyword` is set.
template <class Names>
void checkMembers(Object value, const Names& allowed, const std::string& where, bool keyword) {
  for (auto field : value) {
    if (keyword && (field.key == "call" || field.key == "platform")) continue;
    if (std::find(allowed.begin(), allowed.end(), field.key) != allowed.end()) continue;
    std::string message = "unknown member " + quoted(field.key) + " in " + where;
    if (allowed.size() == 0) {
      message += " (it takes none)";
    } else {
      message += " (it takes";
      const char* separator = " ";
      for (std::string_view name : allowed) {
        message += separator + quoted(name);
        separator = ", ";
      }
      message += ")";
    }
    throw ScriptError(message);
  }
}

}  // namespace

void onlyMembers(Object value, std::initializer_list<std::string_view> allowed,
                 std::string_view where) {
  checkMembers(value, allowed, quoted(where), false);
}

void onlyArguments(Object line, const Handler& handler, std::string_view name) {
  checkMembers(line, handler.members, quoted(name), true);
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out.push_back(ch);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace sample
