// The 63 clickable controls of the skinned windows; the raw value is the case name.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace skinkit {

enum class Control {
    titleBar,
    options,
    minimize,
    shade,
    close,
    clutterO,
    clutterA,
    clutterI,
    clutterD,
    clutterV,
    time,
    visualizer,
    marquee,
    volume,
    balance,
    position,
    eqToggle,
    playlistToggle,
    previous,
    play,
    pause,
    stop,
    next,
    eject,
    shuffle,
    repeat,
    about,
    eqOn,
    eqAuto,
    eqPresets,
    eqGraph,
    preamp,
    band0,
    band1,
    band2,
    band3,
    band4,
    band5,
    band6,
    band7,
    band8,
    band9,
    eqMax,
    eqZero,
    eqMin,
    playlistList,
    playlistScrollbar,
    playlistAdd,
    playlistRemove,
    playlistSelect,
    playlistMisc,
    playlistListMenu,
    playlistRunningTime,
    playlistMiniTime,
    playlistResize,
    playlistScrollUp,
    playlistScrollDown,
    playlistPrevious,
    playlistPlay,
    playlistPause,
    playlistStop,
    playlistNext,
    playlistEject,
};

inline constexpr std::size_t controlCount = 63;

// Every control in declaration order.
const std::array<Control, controlCount>& allControls();

// band0 ... band9, left to right.
inline constexpr std::array<Control, 10> bandControls{
    Control::band0, Control::band1, Control::band2, Control::band3, Control::band4,
    Control::band5, Control::band6, Control::band7, Control::band8, Control::band9,
};

std::string_view toString(Control control);
// Case-sensitive; "band10" is no control.
std::optional<Control> controlFromString(std::string_view rawValue);

} // namespace skinkit
