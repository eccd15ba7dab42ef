/*
 * Maps the three display choices to their stored strings, menu titles and visibility, using the
 * enum value as the index into both tables.
 */
#include "Shell/App/ShowIn.hpp"

#include <array>

namespace shell {

namespace {
// Both tables must follow the order of the enum's cases; reordering one alone would mislabel
// stored settings or menu items.
constexpr std::array<std::string_view, 3> rawValues = {"menuBarAndDock", "menuBar", "dock"};
constexpr std::array<std::string_view, 3> showInTitles = {"Tray and Taskbar", "Tray Only", "Taskbar Only"};
} // namespace

std::string_view toString(ShowIn showIn)
{
    return rawValues[static_cast<std::size_t>(showIn)];
}

std::optional<ShowIn> showInFromString(std::string_view rawValue)
{
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        if (rawValues[i] == rawValue)
            return static_cast<ShowIn>(i);
    }
    // Unknown or differently capitalised text ends here, leaving the fallback to the caller.
    return std::nullopt;
}

bool showsStatusItem(ShowIn showIn)
{
    return showIn != ShowIn::dock;
}

bool showsInTaskbar(ShowIn showIn)
{
    return showIn != ShowIn::menuBar;
}

std::string_view menuTitle(ShowIn showIn)
{
    return showInTitles[static_cast<std::size_t>(showIn)];
}

} // namespace shell
