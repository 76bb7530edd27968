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

#include "analytics/conversion/RuleFile.h"
#include "lumora/platform/Bundle.h"

namespace lumora {

/// Three stored operations over one shared token set. Copies share the set,
/// so a list loaded through one copy is seen by every copy. Each load
/// publishes a new, immutable set; queries may run on any thread.
class EventsList {
 public:
  using Load = std::function<std::vector<RuleFileFailure>()>;
  using ContainsEvent = std::function<bool(std::string_view token)>;
  using IsListEmpty = std::function<bool()>;

  /// An empty list over the events-list files at `fileUrls` (one optional
  /// address per kind, in the kinds' order), read through `bundle`. Nothing
  /// is read until `load`.
  static EventsList implementation(std::shared_ptr<platform::Bundle> bundle,
                                   std::vector<std::optional<std::filesystem::path>> fileUrls);

  /// Reads every file in order and replaces the tokens; never fails. A file
  /// that is missing, unreadable or not an object of Booleans contributes
  /// nothing. Returns the files present that contributed nothing, and why, in
  /// order (a kind that the bundle does not hold is no failure).
  Load load;
  /// Whether the token is listed, compared by canonical equivalence (both
  /// sides in NFC, then byte for byte): case and blanks matter.
  ContainsEvent containsEvent;
  /// Whether no token is listed.
  IsListEmpty isListEmpty;

  /// `containsEvent` for a token already in NFC, without normalising it.
  bool containsCanonical(std::string_view canonicalToken) const;
  /// False when no listed token can be the token of an event whose name,
  /// normalised as tokens normalise it and in NFC, is `canonicalName`: a
  /// token is that name, alone or followed by "__" and more. True does not
  /// mean that some token is.
  bool mayListName(std::string_view canonicalName) const;

  struct Cell;

 private:
  EventsList(std::shared_ptr<const Cell> cell, Load l, ContainsEvent c, IsListEmpty e)
      : load(std::move(l)),
        containsEvent(std::move(c)),
        isListEmpty(std::move(e)),
        cell_(std::move(cell)) {}

  std::shared_ptr<const Cell> cell_;
};

/// What `EventsList::mayListName` compares: the text before the first "__",
/// or, without one, the whole text less a final "_". A token that is a name
/// alone or followed by "__" and more has the key of the name.
std::string_view listedNameKey(std::string_view text) noexcept;

/// The tokens of one events-list file: the member names of a JSON object
/// whose values are all Booleans (`false` lists the token too), each in its
/// canonical composed form (NFC) and once, in the order of first appearance.
/// A name given twice (or in two canonically equivalent forms) counts with its
/// last value. A leading byte-order mark is skipped. None for malformed JSON
/// or UTF-8, another shape or a (last) value that is not a Boolean; then
/// `whyNot` (if given) says why, naming the position of a syntax error or
/// the member at fault.
std::optional<std::vector<std::string>> decodeEventsList(std::string_view json,
                                                         std::string* whyNot = nullptr);

}  // namespace lumora
