// A skinned window's control event, seen against the player snapshot, becomes one
// application action. Pure: no window or player object is involved.
#pragma once

#include <cstdint>

#include "Playback/PlaybackModels.hpp"
#include "Shell/Menus/GenreMenuAnchor.hpp"
#include "SkinUI/ControlButtons.hpp"
#include "SkinUI/Geometry.hpp"
#include "SkinUI/SkinControlEvent.hpp"

namespace shell {

// One kind and the payload fields it uses; the rest stay at their defaults, so equality
// compares the kind and its payload.
struct SkinAction {
    enum class Kind {
        seek,
        volume,
        balance,
        eqBand,
        preamp,
        eqSetAll,
        genreMenu,
        contextMenu,
        presetsMenu,
        visualizerMenu,
        streamInfoMenu,
        playlistMenu,
        playRow,
        play,
        pause,
        resume,
        stop,
        next,
        previous,
        retry,
        eqToggle,
        eqAuto,
        toggleShuffle,
        toggleRepeat,
        openStreamURL,
        toggleTimeDisplay,
        cycleVisualizer,
        about,
        quit,
        none,
    };

    Kind kind = Kind::none;
    // Fraction, volume percent, balance or decibels.
    double value = 0;
    // Band index or playlist row.
    std::int64_t index = 0;
    GenreMenuAnchor anchor = GenreMenuAnchor::autoAnchor;
    skinui::Point screenPoint;
    skinui::PlaylistMenuButton menuButton = skinui::PlaylistMenuButton::add;

    static SkinAction simple(Kind kind);
    static SkinAction withValue(Kind kind, double value);
    static SkinAction eqBand(std::int64_t index, double decibels);
    static SkinAction genreMenu(GenreMenuAnchor anchor);
    static SkinAction atPoint(Kind kind, skinui::Point screenPoint);
    static SkinAction playlistMenu(skinui::PlaylistMenuButton button, skinui::Point screenPoint);
    static SkinAction playRow(std::int64_t row);

    bool operator==(const SkinAction&) const = default;
};

namespace SkinActions {

// canPlayWithoutPick: the snapshot has a genre or a last genre is remembered.
SkinAction action(const skinui::SkinControlEvent& event, const playback::PlayerSnapshot& snapshot,
                  bool canPlayWithoutPick);

} // namespace SkinActions

} // namespace shell
