/*
 * Maps the two panels to their stored names and their display titles; the lower-case name is the
 * one saved layouts are matched against.
 */
#include "ModernUI/Model/ModernPanel.hpp"

namespace modernui {

std::string_view toString(ModernPanel panel)
{
    return panel == ModernPanel::stations ? "stations" : "equalizer";
}

std::optional<ModernPanel> modernPanelFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernPanel>(text);
}

std::string_view title(ModernPanel panel)
{
    return panel == ModernPanel::stations ? "Stations" : "Equalizer";
}

} // namespace modernui
