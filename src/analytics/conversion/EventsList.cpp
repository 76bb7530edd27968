#include "analytics/conversion/EventsList.h"

#include <simdjson.h>

#include <memory>
#include <unordered_set>

#include "analytics/conversion/RuleFile.h"
#include "analytics/conversion/SharedSnapshot.h"
#include "analytics/conversion/TextHash.h"
#include "core/Log.h"
#include "lumora/platform/Platform.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "EventsList";
constexpr std::string_view kFunction = "implementation(fileUrls:)";

// The shared cell: the current token set, replaced whole by each load.
struct TokenCell {
  SharedSnapshot<TextSet> tokens{std::make_shared<const TextSet>()};
};

// The address's file name as an optional prints it: Optional("name.json") or nil.
std::string printedFileName(const std::optional<std::filesystem::path>& url) {
  if (!url) return "nil";
  return "Optional(\"" + url->filename().string() + "\")";
}

}  // namespace

std::optional<std::vector<std::string>> decodeEventsList(std::string_view json) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(json);
  simdjson::dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::object object;
  if (root.get(object) != simdjson::SUCCESS) return std::nullopt;

  std::vector<std::string> tokens;
  std::unordered_set<std::string_view> seen;
  for (auto field : object) {
    if (!field.value.is_bool()) return std::nullopt;
    if (!seen.insert(field.key).second) return std::nullopt;  // a name given twice
    tokens.emplace_back(field.key);
  }
  return tokens;
}

EventsList EventsList::implementation(std::vector<std::optional<std::filesystem::path>> fileUrls) {
  return implementation(platform::Platform::mainBundle(), std::move(fileUrls));
}

EventsList EventsList::implementation(std::shared_ptr<platform::Bundle> bundle,
                                      std::vector<std::optional<std::filesystem::path>> fileUrls) {
  auto cell = std::make_shared<TokenCell>();

  auto load = [cell, bundle = std::move(bundle), urls = std::move(fileUrls)] {
    auto result = std::make_shared<TextSet>();
    for (const auto& url : urls) {
      LUMORA_LOG(LogLevel::info, kFile, kFunction, "Loading events file: " + printedFileName(url));
      if (!url) continue;
      const auto bytes = readRuleFile(*bundle, *url);
      if (!bytes) continue;
      auto tokens = decodeEventsList(*bytes);
      if (!tokens) continue;
      for (auto& token : *tokens) result->insert(std::move(token));
    }
    cell->tokens.store(std::move(result));
  };
  auto containsEvent = [cell](std::string_view token) {
    const auto tokens = cell->tokens.load();
    return tokens->find(token) != tokens->end();
  };
  auto isListEmpty = [cell] { return cell->tokens.load()->empty(); };
  return EventsList(std::move(load), std::move(containsEvent), std::move(isListEmpty));
}

}  // namespace lumora
