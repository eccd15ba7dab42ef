// The menu buttons that control events name: the main window's clutter bar and the playlist
// window's bottom buttons. Not the playlist's pop-up menu items (skinkit has those).
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace skinui {

enum class ClutterButton {
    options,
    alwaysOnTop,
    info,
    doubleSize,
    visualizer,
};

inline constexpr std::array<ClutterButton, 5> allClutterButtons{ClutterButton::options, ClutterButton::alwaysOnTop,
                                                                ClutterButton::info, ClutterButton::doubleSize,
                                                                ClutterButton::visualizer};

// "O", "A", "I", "D", "V".
std::string_view toString(ClutterButton button);
std::optional<ClutterButton> clutterButtonFromString(std::string_view text);

enum class PlaylistMenuButton {
    add,
    remove,
    select,
    misc,
    list,
};

inline constexpr std::array<PlaylistMenuButton, 5> allPlaylistMenuButtons{
    PlaylistMenuButton::add, PlaylistMenuButton::remove, PlaylistMenuButton::select, PlaylistMenuButton::misc,
    PlaylistMenuButton::list};

// The case name.
std::string_view toString(PlaylistMenuButton button);
std::optional<PlaylistMenuButton> playlistMenuButtonFromString(std::string_view text);

} // namespace skinui
