/*
 * Builds the events list from JSON rule files and answers membership queries against the tokens
 * loaded so far. implementation creates one shared cell and three closures over it. load reads
 * each file through the bundle, decodes it with decodeEventsList, merges every file's tokens and
 * their name keys into a fresh Tokens, and publishes that in one store. containsEvent,
 * isListEmpty, containsCanonical and mayListName all read whichever snapshot is current. Until
 * load runs, the cell holds an empty Tokens, so every query finds nothing listed.
 */
#include "analytics/conversion/EventsList.h"

#include <simdjson.h>

#include <deque>
#include <memory>
#include <unordered_map>

#include "analytics/conversion/RuleFile.h"
#include "analytics/conversion/SharedSnapshot.h"
#include "analytics/conversion/TextHash.h"
#include "core/JsonFile.h"
#include "core/Log.h"
#include "core/UnicodeText.h"

namespace lumora {
namespace {

constexpr std::string_view kFile = "EventsList";
constexpr std::string_view kFunction = "implementation(fileUrls:)";

// One load's tokens, and the name keys of the tokens (`listedNameKey`).
struct Tokens {
  TextSet tokens;
  TextSet nameKeys;
};

// The address's file name as an optional prints it: Optional("name.json") or nil.
std::string printedFileName(const std::optional<std::filesystem::path>& url) {
  if (!url) return "nil";
  return "Optional(\"" + url->filename().string() + "\")";
}

}  // namespace

// The shared cell: the current tokens, replaced whole by each load.
struct EventsList::Cell {
  // Starting with an empty Tokens means queries made before the first load find nothing listed.
  SharedSnapshot<Tokens> tokens{std::make_shared<const Tokens>()};
};

std::string_view listedNameKey(std::string_view text) noexcept {
  // For example, "buy__gold" gives "buy", "buy_" gives "buy", and "buy_gold" stays whole. The "__"
  // split is tried first, so "a___" gives "a".
  if (const auto separator = text.find("__"); separator != std::string_view::npos) {
    return text.substr(0, separator);
  }
  if (text.ends_with('_')) text.remove_suffix(1);
  return text;
}

bool EventsList::containsCanonical(std::string_view canonicalToken) const {
  const TextSet& tokens = cell_->tokens.get().tokens;
  return tokens.find(canonicalToken) != tokens.end();
}

bool EventsList::mayListName(std::string_view canonicalName) const {
  const TextSet& keys = cell_->tokens.get().nameKeys;
  return keys.find(listedNameKey(canonicalName)) != keys.end();
}

std::optional<std::vector<std::string>> decodeEventsList(std::string_view json,
                                                         std::string* whyNot) {
  const auto refuse = [whyNot](std::string reason) -> std::optional<std::vector<std::string>> {
    if (whyNot != nullptr) *whyNot = std::move(reason);
    return std::nullopt;
  };
  json::Document document;
  simdjson::dom::element root;
  if (const auto error = document.parse(json).get(root); error != simdjson::SUCCESS) {
    return refuse(notJsonReason(json, error));
  }
  simdjson::dom::object object;
  if (root.get(object) != simdjson::SUCCESS) {
    return refuse("expected an object of event names to true or false, found " +
                  std::string(json::typeDescription(root.type())));
  }

  // Each name once, in NFC, in the order of its first appearance; the value
  // that counts is its last one.
  std::deque<std::string> normalizedNames;  // stable storage for the views below
  std::vector<std::string_view> order;
  std::unordered_map<std::string_view, simdjson::dom::element_type> lastType;
  std::string storage;
  for (auto field : object) {
    std::string_view name = text::canonicalForm(field.key, storage);
    // canonicalForm returns a view into storage when it had to normalise, and the next key
    // overwrites storage. The text is therefore copied into the deque, whose elements stay in
    // place as it grows.
    if (name.data() == storage.data()) name = normalizedNames.emplace_back(storage);
    // Canonically equivalent keys share one entry: the first keeps its place in order and the
    // later type replaces its type. So {"a": 1, "a": true} is accepted.
    const auto [entry, added] = lastType.try_emplace(name, field.value.type());
    if (added) {
      order.push_back(name);
    } else {
      entry->second = field.value.type();
    }
  }
  std::vector<std::string> tokens;
  tokens.reserve(order.size());
  for (const std::string_view name : order) {
    // Only each name's last type is checked, and the first non-Boolean in first-appearance order
    // refuses the whole file.
    if (const auto type = lastType.find(name)->second; type != simdjson::dom::element_type::BOOL) {
      return refuse(memberInPath(name) + ": expected true or false, found " +
                    std::string(json::typeDescription(type)));
    }
    tokens.emplace_back(name);
  }
  return tokens;
}

EventsList EventsList::implementation(std::shared_ptr<platform::Bundle> bundle,
                                      std::vector<std::optional<std::filesystem::path>> fileUrls) {
  auto cell = std::make_shared<Cell>();

  // The closure owns the cell and the bundle through shared pointers, so it stays usable after
  // this function returns and in every copy of the list.
  auto load = [cell, bundle = std::move(bundle), urls = std::move(fileUrls)] {
    auto result = std::make_shared<Tokens>();
    std::vector<RuleFileFailure> failures;
    for (const auto& url : urls) {
      LUMORA_LOG(LogLevel::info, kFile, kFunction, "Loading events file: " + printedFileName(url));
      // A missing address is logged but is not a failure.
      if (!url) continue;
      std::string whyNot;
      const auto bytes = readRuleFile(*bundle, *url, &whyNot);
      auto tokens = bytes ? decodeEventsList(*bytes, &whyNot) : std::nullopt;
      // A failed read and a failed decode both end up here, with whyNot set by the step that
      // failed. This file adds nothing, while the other files still load.
      if (!tokens) {
        failures.push_back({url->filename().string(), std::move(whyNot)});
        continue;
      }
      for (auto& token : *tokens) {
        // The name key is taken before the token is moved out, because it views the token's text.
        result->nameKeys.emplace(listedNameKey(token));
        result->tokens.insert(std::move(token));
      }
    }
    // This is stored once after all files, so readers see either the previous set or the complete
    // new one. A later load replaces the set rather than adding to it.
    cell->tokens.store(std::move(result));
    return failures;
  };
  auto containsEvent = [cell](std::string_view token) {
    // Listed names are in NFC; the token is compared in the same form.
    std::string storage;
    // The query is normalised so that a decomposed form matches a listed composed one.
    token = text::canonicalForm(token, storage);
    const TextSet& tokens = cell->tokens.get().tokens;
    return tokens.find(token) != tokens.end();
  };
  auto isListEmpty = [cell] { return cell->tokens.get().tokens.empty(); };
  return EventsList(cell, std::move(load), std::move(containsEvent), std::move(isListEmpty));
}

}  // namespace lumora
