// The events list: the event tokens allowed to move the conversion value,
// read from up to two JSON files of the main bundle.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/platform/Bundle.h"

namespace lumora {

/// Three stored operations over one shared token set. Copies share the set,
/// so a list loaded through one copy is seen by every copy. Each load
/// publishes a new, immutable set; queries may run on any thread.
class EventsList {
 public:
  using Load = std::function<void()>;
  using ContainsEvent = std::function<bool(std::string_view token)>;
  using IsListEmpty = std::function<bool()>;

  /// An empty list over the events-list files at `fileUrls` (one optional
  /// address per kind, in the kinds' order), read through `bundle`. Nothing
  /// is read until `load`.
  static EventsList implementation(std::shared_ptr<platform::Bundle> bundle,
                                   std::vector<std::optional<std::filesystem::path>> fileUrls);

  /// Reads every file in order and replaces the tokens; never fails. A file
  /// that is missing, unreadable or not an object of Booleans contributes
  /// nothing.
  Load load;
  /// Whether the token is listed, compared by canonical equivalence (both
  /// sides in NFC, then byte for byte): case and blanks matter.
  ContainsEvent containsEvent;
  /// Whether no token is listed.
  IsListEmpty isListEmpty;

 private:
  EventsList(Load l, ContainsEvent c, IsListEmpty e)
      : load(std::move(l)), containsEvent(std::move(c)), isListEmpty(std::move(e)) {}
};

/// The tokens of one events-list file: the member names of a JSON object
/// whose values are all Booleans (`false` lists the token too), each in its
/// canonical composed form (NFC) and once, in the order of first appearance.
/// A name given twice (or in two canonically equivalent forms) counts with its
/// last value. A leading byte-order mark is skipped. None for malformed JSON
/// or UTF-8, another shape or a (last) value that is not a Boolean.
std::optional<std::vector<std::string>> decodeEventsList(std::string_view json);

}  // namespace lumora
