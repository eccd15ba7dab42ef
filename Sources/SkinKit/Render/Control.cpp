/*
 * Maps controls to their text names and back, and hands out the full list for iteration. Two
 * constant arrays hold one entry per enumerator in the enum's order, so an enumerator's number
 * doubles as its index. toString indexes the name array directly, while controlFromString searches
 * it and casts the matching index back to a Control. Both directions break if the order of the
 * arrays and the enum drift apart.
 */
#include "SkinKit/Render/Control.hpp"

namespace skinkit {

namespace {

// Position carries the meaning: clutterO is enumerator 5, so its name must stand at index 5. A
// name too many fails to compile, but a missing one compiles and leaves an empty view at the end,
// with later names shifted by one.
constexpr std::array<std::string_view, controlCount> controlRawValues{
    "titleBar",
    "options",
    "minimize",
    "shade",
    "close",
    "clutterO",
    "clutterA",
    "clutterI",
    "clutterD",
    "clutterV",
    "time",
    "visualizer",
    "marquee",
    "volume",
    "balance",
    "position",
    "eqToggle",
    "playlistToggle",
    "previous",
    "play",
    "pause",
    "stop",
    "next",
    "eject",
    "shuffle",
    "repeat",
    "about",
    "eqOn",
    "eqAuto",
    "eqPresets",
    "eqGraph",
    "preamp",
    "band0",
    "band1",
    "band2",
    "band3",
    "band4",
    "band5",
    "band6",
    "band7",
    "band8",
    "band9",
    "eqMax",
    "eqZero",
    "eqMin",
    "playlistList",
    "playlistScrollbar",
    "playlistAdd",
    "playlistRemove",
    "playlistSelect",
    "playlistMisc",
    "playlistListMenu",
    "playlistRunningTime",
    "playlistMiniTime",
    "playlistResize",
    "playlistScrollUp",
    "playlistScrollDown",
    "playlistPrevious",
    "playlistPlay",
    "playlistPause",
    "playlistStop",
    "playlistNext",
    "playlistEject",
};

// Spelled out because an enum cannot be iterated; a new enumerator has to be added here, in the
// name array and in controlCount together.
constexpr std::array<Control, controlCount> everyControl{
    Control::titleBar,
    Control::options,
    Control::minimize,
    Control::shade,
    Control::close,
    Control::clutterO,
    Control::clutterA,
    Control::clutterI,
    Control::clutterD,
    Control::clutterV,
    Control::time,
    Control::visualizer,
    Control::marquee,
    Control::volume,
    Control::balance,
    Control::position,
    Control::eqToggle,
    Control::playlistToggle,
    Control::previous,
    Control::play,
    Control::pause,
    Control::stop,
    Control::next,
    Control::eject,
    Control::shuffle,
    Control::repeat,
    Control::about,
    Control::eqOn,
    Control::eqAuto,
    Control::eqPresets,
    Control::eqGraph,
    Control::preamp,
    Control::band0,
    Control::band1,
    Control::band2,
    Control::band3,
    Control::band4,
    Control::band5,
    Control::band6,
    Control::band7,
    Control::band8,
    Control::band9,
    Control::eqMax,
    Control::eqZero,
    Control::eqMin,
    Control::playlistList,
    Control::playlistScrollbar,
    Control::playlistAdd,
    Control::playlistRemove,
    Control::playlistSelect,
    Control::playlistMisc,
    Control::playlistListMenu,
    Control::playlistRunningTime,
    Control::playlistMiniTime,
    Control::playlistResize,
    Control::playlistScrollUp,
    Control::playlistScrollDown,
    Control::playlistPrevious,
    Control::playlistPlay,
    Control::playlistPause,
    Control::playlistStop,
    Control::playlistNext,
    Control::playlistEject,
};

} // namespace

const std::array<Control, controlCount>& allControls()
{
    return everyControl;
}

std::string_view toString(Control control)
{
    // No range check: the value must be a declared enumerator, 0 to 62. The view points at a
    // literal and stays valid for the whole run.
    return controlRawValues[static_cast<std::size_t>(control)];
}

std::optional<Control> controlFromString(std::string_view rawValue)
{
    // Linear search with exact comparison; "band0" matches at index 32, which casts back to
    // Control::band0.
    for (std::size_t i = 0; i < controlCount; ++i) {
        if (controlRawValues[i] == rawValue)
            return static_cast<Control>(i);
    }
    return std::nullopt;
}

} // namespace skinkit
