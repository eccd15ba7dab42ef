// The two optional cards that open below the now-playing card. Plain values, any thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace modernui {

enum class ModernPanel {
    equalizer,
    stations,
};

template <>
inline constexpr std::array<ModernPanel, 2> allCases<ModernPanel>{ModernPanel::equalizer, ModernPanel::stations};

// "equalizer", "stations".
std::string_view toString(ModernPanel panel);
std::optional<ModernPanel> modernPanelFromString(std::string_view text);
// "Equalizer", "Stations".
std::string_view title(ModernPanel panel);

} // namespace modernui
