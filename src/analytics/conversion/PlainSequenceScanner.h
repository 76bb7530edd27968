// Sequence files in the plain form that exports write, read without building
// a JSON document.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace lumora {

/// Calls `onEntry(key, ascii, cv)` for each entry of the sequence file `json`
/// in order (`ascii` false when the key may hold bytes beyond ASCII); false
/// (after any number of calls, or when `onEntry` returns false) when the text
/// is not in the plain form, which the caller then reads as a document. The
/// text must be valid UTF-8.
bool scanPlainSequenceFile(
    std::string_view json,
    const std::function<bool(std::string_view key, bool ascii, std::int64_t cv)>& onEntry);

}  // namespace lumora
