// The events-list decoder on arbitrary bytes: it must decode or refuse, never
// crash, and every decoded token must be found in the list built from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analytics/conversion/EventsList.h"
#include "analytics/conversion/TextHash.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  std::string whyNot;
  const auto tokens = lumora::decodeEventsList(json, &whyNot);
  if (!tokens) {
    if (whyNot.empty()) __builtin_trap();  // a refusal says why
    return 0;
  }
  lumora::TextSet set(tokens->begin(), tokens->end());
  if (set.size() != tokens->size()) __builtin_trap();  // each name is listed once
  for (const auto& token : *tokens) {
    if (set.find(std::string_view(token)) == set.end()) __builtin_trap();
  }
  return 0;
}
