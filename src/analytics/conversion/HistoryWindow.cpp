/*
 * Converts history windows to and from their file-name texts, and install histories to windows.
 */
#include "analytics/conversion/HistoryWindow.h"

#include <array>
#include <cstddef>

namespace lumora {
namespace {

constexpr std::array<std::string_view, 5> kRawValues{"sess_1", "D0", "D1", "D2", "D3"};

}  // namespace

std::string_view rawValue(HistoryWindow window) noexcept {
  return kRawValues[static_cast<std::size_t>(window)];
}

template <>
std::optional<HistoryWindow> fromRawValue<HistoryWindow>(std::string_view raw) {
  for (std::size_t i = 0; i < kRawValues.size(); ++i) {
    // The array's order matches the enum's, so the index is the window.
    if (kRawValues[i] == raw) return static_cast<HistoryWindow>(i);
  }
  return std::nullopt;
}

std::optional<HistoryWindow> historyWindow(std::int64_t history) noexcept {
  // Compared before adding one, so that no history can overflow.
  if (history < -1 || history > 3) return std::nullopt;
  // History -1 gives index 0, firstSession; history 3 gives index 4, day3.
  return static_cast<HistoryWindow>(history + 1);
}

}  // namespace lumora
