// Sequence files in the form that exports write are read without a JSON
// document. Another array element after the first makes the same file one
// that only the document reader takes: both readers must give the same table.
// And the lookup of the longest run, which hashes each piece once, must give
// what the run-by-run lookups give.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "analytics/conversion/SequenceTable.h"

namespace lumora {
namespace {

// The same entries, read by the document reader: a second array element,
// which the plain reader does not take.
std::string withLaterElement(const std::string& json) {
  const auto close = json.rfind(']');
  return json.substr(0, close) + ", null" + json.substr(close);
}

struct Case {
  std::string label;
  std::string json;
  std::vector<std::string> keys;  // looked up in both tables (misses too)
};

TEST(PlainSequenceFileTest, BothReadersGiveTheSameTable) {
  const std::vector<Case> cases = {
      {"one entry", R"([{"a": {"cv": 1}}])", {"a", "b", ""}},
      {"no entry", R"([{}])", {"a", ""}},
      {"blanks everywhere", "\r\n\t [ \n{ \"a\" :\t{ \"cv\" : 7 } ,\n\"b|c\":{\"cv\":8}\n}\n] \n",
       {"a", "b|c", "x|b|c", "c"}},
      {"byte-order mark", "\xEF\xBB\xBF[{\"a\": {\"cv\": 1}}]", {"a"}},
      {"edge values",
       R"([{"zero": {"cv": 0}, "minus zero": {"cv": -0}, "big": {"cv": 999999999999999999},
            "small": {"cv": -999999999999999999}, "int32 max": {"cv": 2147483647},
            "int32 min": {"cv": -2147483648}}])",
       {"zero", "minus zero", "big", "small", "int32 max", "int32 min"}},
      {"values just beyond 32 bits", R"([{"a": {"cv": 2147483648}, "b": {"cv": -2147483649}}])",
       {"a", "b"}},
      {"other members of every plain kind",
       R"([{"a": {"note": "x y", "cv": 3, "n": 12, "t": true, "f": false, "z": null, "e": ""}}])",
       {"a"}},
      {"cv given twice", R"([{"a": {"cv": 1, "cv": 2}, "b": {"cv": 3, "x": 1, "cv": 4}}])",
       {"a", "b"}},
      {"keys given twice", R"([{"a": {"cv": 1}, "b": {"cv": 5}, "a": {"cv": 2}, "b": {"cv": 6}}])",
       {"a", "b"}},
      {"keys of pieces", R"([{"": {"cv": 1}, "|": {"cv": 2}, "a||b": {"cv": 3}, "|z": {"cv": 4},
                              "q|": {"cv": 5}}])",
       {"", "|", "a||b", "x|a||b", "|z", "q|", "y|q|"}},
      {"keys beyond ASCII", "[{\"caf\xC3\xA9|x\": {\"cv\": 6}, \"cafe\xCC\x81\": {\"cv\": 7}, "
                            "\"\xE6\x97\xA5\xE6\x9C\xAC\": {\"cv\": 8}}]",
       {"caf\xC3\xA9|x", "cafe\xCC\x81|x", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"}},
      {"canonically equal keys are one",
       "[{\"caf\xC3\xA9\": {\"cv\": 1}, \"cafe\xCC\x81\": {\"cv\": 2}}]",
       {"caf\xC3\xA9", "cafe\xCC\x81"}},
      {"near the usual entry form",
       R"([{"a": {"cv": 1 }, "b": {"cv": 2,"x": 1}, "c":{"cv": 3}, "d": {"cv":4}, "e": {"cv": -5}}])",
       {"a", "b", "c", "d", "e"}},
      {"control-free bytes in keys", "[{\"\x7F~\": {\"cv\": 1}, \"a/b\": {\"cv\": 2}}]",
       {"\x7F~", "a/b"}},
  };
  for (const auto& [label, json, keys] : cases) {
    const auto plain = SequenceTable::decode(json);
    const auto document = SequenceTable::decode(withLaterElement(json));
    ASSERT_TRUE(plain) << label;
    ASSERT_TRUE(document) << label;
    EXPECT_EQ(plain->size(), document->size()) << label;
    for (const auto& key : keys) {
      EXPECT_EQ(plain->find(key), document->find(key)) << label << ": " << key;
      EXPECT_EQ(plain->findLongestRun(key), document->findLongestRun(key)) << label << ": " << key;
    }
  }
}

// Texts near the plain form that the plain reader leaves to the document
// reader, which takes or refuses them as before.
TEST(PlainSequenceFileTest, TextsBeyondThePlainFormAreReadAsDocuments) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {R"([{"a": {"cv": 1.0}}])", 1},
      {R"([{"a": {"cv": 1e1}}])", 10},
      {R"([{"a": {"cv": 30e-1}}])", 3},
      {R"([{"a": {"cv": 1.00000000000000000001}}])", std::nullopt},
      {R"([{"a": {"cv": 1e-400}}])", std::nullopt},
      {R"([{"a": {"cv": 9007199254740993.4}}])", std::nullopt},
      {R"([{"a": {"cv": 1234567890123456789}}])", 1234567890123456789},
      {R"([{"a": {"cv": 1, "n": 1.5}}])", 1},
      {R"([{"a": {"cv": 1, "l": [1, 2]}}])", 1},
      {R"([{"a": {"cv": 1, "o": {"cv": 2}}}])", 1},
      {R"([{"\u0061": {"cv": 1}}])", 1},
      {R"([{"a": {"c\u0076": 1}}])", 1},
      {R"([{"a": {"cv": 1, "s": "\"q\""}}])", 1},
      {R"([{"a": {"cv": 01}}])", std::nullopt},
      {R"([{"a": {"cv": -}}])", std::nullopt},
      {R"([{"a": {"cv": 1}} x])", std::nullopt},
      {R"([{"a": {"cv": 1},}])", std::nullopt},
      {R"([{"a": {"cv": 1}}])" "\n]", std::nullopt},
      {R"([{"a": {}}])", std::nullopt},
      {R"([{"a": {"cv": tru}}])", std::nullopt},
      {"[{\"a\t\": {\"cv\": 1}}]", std::nullopt},
      {std::string(R"([{"a": {"cv": 1}}])") + std::string(1, '\0'), std::nullopt},
  };
  for (const auto& [json, value] : cases) {
    const auto table = SequenceTable::decode(json);
    if (!value) {
      EXPECT_FALSE(table) << json;
      continue;
    }
    ASSERT_TRUE(table) << json;
    EXPECT_EQ(table->find("a"), value) << json;
  }
}

TEST(PlainSequenceFileTest, TheTextIsReleasedAndTheTableKept) {
  std::string json = R"([{"a|b": {"cv": 4}, "b": {"cv": 2}}])";
  const auto table = SequenceTable::decodeReleasing(std::move(json));
  ASSERT_TRUE(table);
  EXPECT_TRUE(json.empty());  // released once read
  EXPECT_EQ(table->findLongestRun("x|a|b"), 4);
  EXPECT_EQ(table->findLongestRun("x|b"), 2);
}

// `find` of the key, then `findJoinedPieces` of each shorter run.
std::optional<std::int64_t> runByRun(const SequenceTable& table, std::string_view key) {
  if (auto value = table.find(key)) return value;
  std::size_t at = key.find_first_not_of('|');
  while (at != std::string_view::npos) {
    const std::size_t end = key.find('|', at);
    if (end == std::string_view::npos) return std::nullopt;
    at = key.find_first_not_of('|', end);
    if (at == std::string_view::npos) return std::nullopt;
    if (auto value = table.findJoinedPieces(key.substr(at))) return value;
  }
  return std::nullopt;
}

// The lookup that the dispatcher uses against `find` and then
// `findJoinedPieces` of each shorter run, on every key of up to five pieces
// drawn from a few, and on keys of more pieces than it hashes at once.
TEST(PlainSequenceFileTest, TheLongestRunIsTheRunByRunAnswer) {
  const auto table = SequenceTable::decode(
      R"([{"a": {"cv": 1}, "b|c": {"cv": 2}, "a||b": {"cv": 3}, "|c": {"cv": 4},
           "c|a": {"cv": 5}, "": {"cv": 6}, "b|c|a|b": {"cv": 7}}])");
  ASSERT_TRUE(table);
  const std::vector<std::string> pieces = {"", "a", "b", "c", "x"};
  std::vector<std::string> keys;
  const std::function<void(const std::string&, int)> grow = [&](const std::string& key,
                                                                int count) {
    keys.push_back(key);
    if (count == 5) return;
    for (const auto& piece : pieces) grow(key + "|" + piece, count + 1);
  };
  for (const auto& piece : pieces) grow(piece, 1);
  std::string many = "x";
  for (int i = 0; i < 40; ++i) many += "|x";
  for (const auto& tail : {"a", "b|c", "|c", "", "c|a|", "b||c|a||b", "||b|c|a|b||", "c|b|c|a|b"}) {
    keys.push_back(many + "|" + tail);
  }
  for (const auto& key : keys) EXPECT_EQ(table->findLongestRun(key), runByRun(*table, key)) << key;
}

// Keys and stored keys of a thousand pieces and more, empty ones among them: the
// longest run found, from the key's text and from its pieces, is the
// run-by-run answer, whichever run (the whole key, a long run, a short one
// or none) it is.
TEST(PlainSequenceFileTest, LongKeysFindTheRunByRunAnswer) {
  constexpr int kPieces = 1000;
  const auto repeated = [](std::string_view head, std::string_view piece, int count) {
    std::string text(head);
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string startsWithB = repeated("b", "|a", kPieces - 1);
  const std::string endsWithC = repeated("", "a|", kPieces / 2 - 1) + "c";
  const auto table = SequenceTable::decode(R"([{")" + startsWithB + R"(": {"cv": 1}, ")" +
                                           endsWithC + R"(": {"cv": 2}, "a|a|a": {"cv": 3}, )" +
                                           R"("d": {"cv": 4}}])");
  ASSERT_TRUE(table);
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {startsWithB, 1},
      {"z|" + startsWithB, 1},
      {repeated("z||b", "||a", kPieces - 1), 1},
      {repeated("a", "|a", 2 * kPieces), 3},
      {repeated("a", "|a", kPieces) + "|c", 2},
      {repeated("a", "||a", kPieces) + "|||c|", 2},
      {repeated("b", "|a", kPieces) + "|d", 4},
      {repeated("b", "|a", kPieces) + "|e", std::nullopt},
      {"|" + startsWithB + "|", 3},  // the run of the first non-empty piece is never tried
  };
  for (const auto& [key, value] : cases) {
    EXPECT_EQ(runByRun(*table, key), value) << key.substr(0, 20);
    EXPECT_EQ(table->findLongestRun(key), value) << key.substr(0, 20);
    std::vector<SequenceTable::Piece> pieces(
        SequenceTable::splitPieces(key, std::span<SequenceTable::Piece>()));
    SequenceTable::splitPieces(key, pieces);
    EXPECT_EQ(table->findLongestRun(key, pieces), value) << key.substr(0, 20);
  }
}

}  // namespace
}  // namespace lumora
