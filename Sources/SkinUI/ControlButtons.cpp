/*
 * Maps the two button enums to fixed strings and back. The reverse lookups try each button in the
 * header's arrays through toString(), so the spellings live in one place and a new button must be
 * added to its array to be found.
 */
#include "SkinUI/ControlButtons.hpp"

namespace skinui {

std::string_view toString(ClutterButton button)
{
    switch (button) {
    case ClutterButton::options:
        return "O";
    case ClutterButton::alwaysOnTop:
        return "A";
    case ClutterButton::info:
        return "I";
    case ClutterButton::doubleSize:
        return "D";
    case ClutterButton::visualizer:
        return "V";
    }
    // Only a value outside the enum gets here, and it reads as options.
    return "O";
}

std::optional<ClutterButton> clutterButtonFromString(std::string_view text)
{
    for (ClutterButton button : allClutterButtons) {
        if (toString(button) == text)
            return button;
    }
    return std::nullopt;
}

std::string_view toString(PlaylistMenuButton button)
{
    switch (button) {
    case PlaylistMenuButton::add:
        return "add";
    case PlaylistMenuButton::remove:
        return "remove";
    case PlaylistMenuButton::select:
        return "select";
    case PlaylistMenuButton::misc:
        return "misc";
    case PlaylistMenuButton::list:
        return "list";
    }
    return "add";
}

// The match is exact and case-sensitive: "add" is found, while "Add" and an empty text give
// nullopt.
std::optional<PlaylistMenuButton> playlistMenuButtonFromString(std::string_view text)
{
    for (PlaylistMenuButton button : allPlaylistMenuButtons) {
        if (toString(button) == text)
            return button;
    }
    return std::nullopt;
}

} // namespace skinui
