/*
 * Turns controls into their names and back, and band sliders into band numbers. Names come from a
 * table indexed by the enum's value, band numbers from a search of modernControlBands.
 */
#include "ModernUI/Model/ModernControl.hpp"

namespace modernui {

namespace {

// Must keep the enum's order: miniPlayer has the value 17 and finds its name at index 17. One name
// too few would still compile and leave the last one empty.
constexpr std::array<std::string_view, 34> modernControlNames{
    "play",
    "pause",
    "playPause",
    "stop",
    "next",
    "previous",
    "favourite",
    "genre",
    "more",
    "retry",
    "skipForward",
    "skipBack",
    "identify",
    "airPlayButton",
    "equalizerButton",
    "stationsButton",
    "appearanceButton",
    "miniPlayer",
    "volume",
    "position",
    "preamp",
    "eqToggle",
    "presets",
    "eqReset",
    "eq0",
    "eq1",
    "eq2",
    "eq3",
    "eq4",
    "eq5",
    "eq6",
    "eq7",
    "eq8",
    "eq9",
};

} // namespace

std::string_view toString(ModernControl control)
{
    // A value outside the enum gives an empty name; a cast -1 becomes a huge index and fails the
    // same check as 34.
    const auto index = static_cast<std::size_t>(control);
    return index < modernControlNames.size() ? modernControlNames[index] : std::string_view{};
}

std::optional<ModernControl> modernControlFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernControl>(text);
}

std::optional<int> bandIndex(ModernControl control)
{
    for (std::size_t band = 0; band < modernControlBands.size(); ++band) {
        // eq3 matches at position 3, while volume runs through all ten without a match.
        if (modernControlBands[band] == control)
            return static_cast<int>(band);
    }
    return std::nullopt;
}

} // namespace modernui
