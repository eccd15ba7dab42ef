// What a skinned window reports of the user's actions. One kind and the payload fields it
// uses; the factories leave every other field at its default, so equality compares the kind
// and its payload only.
#pragma once

#include <cstdint>
#include <string>

#include "SkinUI/ControlButtons.hpp"
#include "SkinUI/Geometry.hpp"
#include "SkinUI/SkinWindowRole.hpp"

namespace skinui {

struct SkinControlEvent {
    enum class Kind {
        seek,
        volume,
        balance,
        eqBand,
        preamp,
        eqSetAll,
        presetsMenu,
        clutter,
        marqueeClick,
        optionsMenu,
        contextMenu,
        playlistMenu,
        shade,
        close,
        playlistRowSelected,
        playlistRowActivated,
        playlistScroll,
        play,
        pause,
        stop,
        next,
        previous,
        eject,
        eqToggle,
        eqAuto,
        shuffle,
        repeat,
        plToggle,
        eqWindowToggle,
        timeModeToggle,
        visualizerModeToggle,
        about,
        minimize,
    };

    Kind kind = Kind::play;
    // Fraction, volume, balance or decibels.
    double value = 0;
    // Band index, row index or first row.
    std::int64_t index = 0;
    Point screenPoint;
    ClutterButton clutterButton = ClutterButton::options;
    PlaylistMenuButton menuButton = PlaylistMenuButton::add;
    SkinWindowRole role = SkinWindowRole::main;

    static SkinControlEvent seek(double fraction);
    static SkinControlEvent volume(double volume);
    static SkinControlEvent balance(double balance);
    static SkinControlEvent eqBand(std::int64_t index, double decibels);
    static SkinControlEvent preamp(double decibels);
    static SkinControlEvent eqSetAll(double decibels);
    static SkinControlEvent presetsMenu(Point screenPoint);
    static SkinControlEvent clutter(ClutterButton button, Point screenPoint);
    static SkinControlEvent marqueeClick(Point screenPoint);
    static SkinControlEvent optionsMenu(Point screenPoint);
    static SkinControlEvent contextMenu(Point screenPoint);
    static SkinControlEvent playlistMenu(PlaylistMenuButton button, Point screenPoint);
    static SkinControlEvent shade(SkinWindowRole role);
    static SkinControlEvent close(SkinWindowRole role);
    static SkinControlEvent playlistRowSelected(std::int64_t index);
    static SkinControlEvent playlistRowActivated(std::int64_t index);
    static SkinControlEvent playlistScroll(std::int64_t firstRow);
    // The cases without payload.
    static SkinControlEvent simple(Kind kind);

    // One line for logs and automation: "seek(0.500)", "clutter(O)@812,97". Locale-free.
    std::string description() const;
    // The host pops up a menu for it, so the view ends the pointer gesture first.
    bool opensMenu() const;

    bool operator==(const SkinControlEvent&) const = default;
};

// The case name, as the descriptions of the cases without payload use it.
std::string_view toString(SkinControlEvent::Kind kind);

} // namespace skinui
