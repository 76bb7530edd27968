// The time window since installation, which selects the sequence file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lumora/RawValue.h"

namespace lumora {

enum class HistoryWindow { firstSession, day0, day1, day2, day3 };

template <>
struct RawValueOf<HistoryWindow> {
  using type = std::string_view;
};

/// The window's text in file names: "sess_1", "D0", "D1", "D2", "D3".
std::string_view rawValue(HistoryWindow window) noexcept;

template <>
LUMORA_HIDDEN std::optional<HistoryWindow> fromRawValue<HistoryWindow>(std::string_view raw);

/// The window of an install history (-1 first launch, 0 later on the first
/// day, n after n whole days): the window of index history + 1, or none when
/// that index is outside 0 to 4.
std::optional<HistoryWindow> historyWindow(std::int64_t history) noexcept;

}  // namespace lumora
