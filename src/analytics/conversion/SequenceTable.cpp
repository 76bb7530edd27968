#include "analytics/conversion/SequenceTable.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <limits>

#include "analytics/conversion/PlainSequenceScanner.h"
#include "analytics/conversion/RuleFile.h"
#include "core/JsonFile.h"
#include "core/UnicodeText.h"

namespace lumora {

// Stored keys are in NFC, and so is what they are compared with. NFC keeps
// the "|" separators where they are: no character composes with "|", so the
// pieces of a normalized text are the normalized pieces.
std::optional<std::int64_t> SequenceTable::find(std::string_view key) const {
  std::string storage;
  key = text::canonicalForm(key, storage);
  return probe(pieces::hashOfText(key), [key](std::string_view stored) { return stored == key; });
}

std::optional<std::int64_t> SequenceTable::findJoinedPieces(std::string_view text) const {
  std::string storage;
  text = text::canonicalForm(text, storage);
  return probe(pieces::hashOfJoinedPieces(text), [text](std::string_view stored) {
    return pieces::equalsJoinedPieces(stored, text);
  });
}

void SequenceTable::shrinkToFit() {
  keys_.shrink_to_fit();
  offsets_.shrink_to_fit();
  narrowValues_.shrink_to_fit();
  wideValues_.shrink_to_fit();
}

void SequenceTable::reserve(std::size_t count, std::size_t keyBytes, bool narrow) {
  wide_ = !narrow;
  keys_.reserve(keyBytes);
  offsets_.reserve(count + 1);
  if (wide_) {
    wideValues_.reserve(count);
  } else {
    narrowValues_.reserve(count);
  }
}

bool SequenceTable::addEntry(std::string_view key, std::int64_t cv, std::string& storage) {
  return addEntry(key, false, cv, storage);
}

bool SequenceTable::addEntry(std::string_view key, bool ascii, std::int64_t cv,
                             std::string& storage) {
  if (!ascii) key = text::canonicalForm(key, storage);  // ASCII is its own NFC form
  if (!wide_ && (cv < std::numeric_limits<std::int32_t>::min() ||
                 cv > std::numeric_limits<std::int32_t>::max())) {
    // The first value beyond 32 bits: every value goes to 64 bits.
    wideValues_.reserve(std::max(narrowValues_.capacity(), narrowValues_.size() + 1));
    wideValues_.assign(narrowValues_.begin(), narrowValues_.end());
    std::vector<std::int32_t>().swap(narrowValues_);
    wide_ = true;
  }
  if (keys_.size() + key.size() > std::numeric_limits<std::uint32_t>::max() ||
      entryCount() >= std::numeric_limits<std::uint32_t>::max() - 1) {
    return false;
  }
  if (offsets_.empty()) offsets_.push_back(0);
  keys_.append(key);
  offsets_.push_back(static_cast<std::uint32_t>(keys_.size()));
  if (wide_) {
    wideValues_.push_back(cv);
  } else {
    narrowValues_.push_back(static_cast<std::int32_t>(cv));
  }
  return true;
}

std::size_t SequenceTable::insert(std::uint32_t entry, std::uint64_t hash) {
  const std::uint32_t tag = tagOf(hash);
  const std::string_view key = keyOf(entry);
  for (std::size_t i = home(hash);; i = next(i)) {
    Slot& slot = slots_[i];
    if (slot.entry == 0) {
      slot = Slot{tag, entry + 1};
      ++size_;
      return i;
    }
    if (slot.tag == tag && keyOf(slot.entry - 1) == key) {
      slot.entry = entry + 1;  // a key given again: the later entry wins
      return i;
    }
  }
}

bool SequenceTable::index(const std::vector<bool>& invalidEntries, std::size_t* firstInvalid) {
  const std::size_t count = entryCount();
  if (count == 0) return true;
  // At most half full, so that the probes of keys not held (most lookups
  // try a few) stop after a slot or two.
  slots_.resize(std::bit_ceil(2 * count));
  // Each key's slot is fetched a few keys ahead of its insertion, so that
  // the table's cache misses overlap.
  constexpr std::size_t kAhead = 8;
  std::array<std::uint64_t, kAhead> hashes{};
  for (std::size_t i = 0; i < count + kAhead; ++i) {
    if (i >= kAhead) insert(static_cast<std::uint32_t>(i - kAhead), hashes[i % kAhead]);
    if (i < count) {
      std::size_t pieceCount = 0;
      const std::uint64_t hash = pieces::hashOfText(keyOf(i), pieceCount);
      maxPieces_ = std::max(maxPieces_, pieceCount);
      __builtin_prefetch(&slots_[home(hash)]);
      hashes[i % kAhead] = hash;
    }
  }
  // What counts is whether the last entry of each key is valid.
  if (invalidEntries.empty()) return true;
  std::size_t first = count;
  for (const Slot& slot : slots_) {
    if (slot.entry != 0 && invalidEntries[slot.entry - 1]) {
      first = std::min<std::size_t>(first, slot.entry - 1);
    }
  }
  if (first == count) return true;
  if (firstInvalid != nullptr) *firstInvalid = first;
  return false;
}

namespace {

// Reads into `cv` the value of one sequence entry: the whole-number "cv" of
// an object, the last "cv" when it is given more than once. False for
// anything else.
bool entryValue(simdjson::dom::element entry, std::int64_t& cv) {
  simdjson::dom::object value;
  if (entry.get(value) != simdjson::SUCCESS) return false;
  simdjson::dom::element last;
  bool found = false;
  for (auto member : value) {
    if (member.key == "cv") {
      last = member.value;
      found = true;
    }
  }
  return found && json::wholeNumber(last, cv);
}

// Why `entry`, named by `path`, is not a valid sequence entry.
std::string entryFault(simdjson::dom::element entry, const std::string& path) {
  simdjson::dom::object value;
  if (entry.get(value) != simdjson::SUCCESS) {
    return path + ": expected an object with a whole-number \"cv\", found " +
           std::string(json::typeDescription(entry.type()));
  }
  std::optional<simdjson::dom::element> last;
  for (auto member : value) {
    if (member.key == "cv") last = member.value;
  }
  if (!last) return path + ": \"cv\" is missing";
  return path + ".cv: expected a whole number of 64 bits, found " +
         std::string(last->is_number() ? "a fraction or a number beyond 64 bits"
                                       : json::typeDescription(last->type()));
}

// Frees the text that `owned` holds, if any.
void release(std::string* owned) {
  if (owned != nullptr) std::string().swap(*owned);
}

}  // namespace

std::optional<SequenceTable> SequenceTable::decode(std::string_view json, std::string* whyNot) {
  return decodeText(json, nullptr, whyNot);
}

std::optional<SequenceTable> SequenceTable::decodeReleasing(std::string&& json,
                                                            std::string* whyNot) {
  return decodeText(json, &json, whyNot);
}

std::optional<SequenceTable> SequenceTable::decodeText(std::string_view json, std::string* owned,
                                                       std::string* whyNot) {
  const auto refuse = [whyNot](std::string reason) -> std::optional<SequenceTable> {
    if (whyNot != nullptr) *whyNot = std::move(reason);
    return std::nullopt;
  };
  SequenceTable table;
  std::string storage;  // a key's NFC form, when it is not in NFC already

  // Files as exports write them: one scan of the text, no document. The
  // table takes room for as many entries and key bytes as the text could
  // hold (pages never written are never made resident), and gives back what
  // it did not use once the text is released.
  if (simdjson::validate_utf8(json.data(), json.size())) {
    table.reserve(json.size() / kMinPlainEntryBytes + 1, json.size(), true);
    if (scanPlainSequenceFile(json, [&](std::string_view key, bool ascii, std::int64_t cv) {
          return table.addEntry(key, ascii, cv, storage);
        })) {
      release(owned);  // the text is not needed any more
      table.shrinkToFit();
      if (!table.index({})) return std::nullopt;
      return table;
    }
    table = SequenceTable();
  }

  // Any other text, as a JSON document.
  json::Document document;
  simdjson::dom::element root;
  if (const auto error = document.parse(json).get(root); error != simdjson::SUCCESS) {
    return refuse(notJsonReason(json, error));
  }
  release(owned);  // the document holds a copy
  constexpr std::string_view kShape =
      "expected an array whose first element is an object of sequence keys, found ";
  simdjson::dom::array array;
  if (root.get(array) != simdjson::SUCCESS) {
    return refuse(std::string(kShape).append(json::typeDescription(root.type())));
  }
  const auto firstElement = array.begin();
  if (firstElement == array.end()) return refuse(std::string(kShape) + "an empty array");
  simdjson::dom::object sequences;
  if ((*firstElement).get(sequences) != simdjson::SUCCESS) {
    return refuse("[0]: expected an object of sequence keys, found " +
                  std::string(json::typeDescription((*firstElement).type())));
  }

  // A key given again replaces the earlier entry, valid or not.
  std::vector<bool> invalidEntries;  // made at the first entry without a valid value
  table.reserve(sequences.size(), 0, false);
  for (auto entry : sequences) {
    std::int64_t cv = 0;
    if (!entryValue(entry.value, cv)) {
      if (invalidEntries.empty()) invalidEntries.resize(sequences.size());
      invalidEntries[table.entryCount()] = true;
    }
    if (!table.addEntry(entry.key, cv, storage)) return refuse("the keys take more than 4 GiB");
  }
  if (std::size_t invalid = 0; !table.index(invalidEntries, &invalid)) {
    auto entry = sequences.begin();
    std::advance(entry, static_cast<std::ptrdiff_t>(invalid));
    return refuse(entryFault((*entry).value, "[0]" + memberInPath((*entry).key)));
  }
  return table;
}

}  // namespace lumora
