// The modern window's controls that the host may press or set by name (automation and scripted
// tests). `volume`, `position`, `preamp` and `eq0` to `eq9` are sliders, set to a value; the rest
// are pressed. Plain values, any thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace modernui {

// The values run from 0 without gaps, play to eq9 being 0 to 33, and toString() uses them as
// indexes into its name table. A new case therefore needs its name at the same place in that table
// and an entry in allCases, with both sizes of 34 raised. Reordering the cases without the table
// would give controls each other's names.
enum class ModernControl {
    play,
    pause,
    playPause,
    stop,
    next,
    previous,
    favourite,
    genre,
    more,
    retry,
    skipForward,
    skipBack,
    identify,
    airPlayButton,
    equalizerButton,
    stationsButton,
    appearanceButton,
    miniPlayer,
    // The sliders do not form one run: volume, position and preamp are 18 to 20, the pressed
    // eqToggle, presets and eqReset are 21 to 23, and the bands start at 24. Testing for a slider
    // with a single range from volume to eq9 would take in those three as well.
    volume,
    position,
    preamp,
    eqToggle,
    presets,
    eqReset,
    // Bands are found through modernControlBands and not by subtracting eq0, so a further band has
    // to be listed there too; bandIndex() gives nothing for one left out.
    eq0,
    eq1,
    eq2,
    eq3,
    eq4,
    eq5,
    eq6,
    eq7,
    eq8,
    eq9,
};

// Lists each case once, in enum order. The compiler does not compare the list with the enum, so a
// case left out goes unnoticed. With the size at 34 and one entry too few, the last element would
// be value-initialised to 0, which is play, and play would appear twice.
template <>
inline constexpr std::array<ModernControl, 34> allCases<ModernControl>{ModernControl::play,
                                                                       ModernControl::pause,
                                                                       ModernControl::playPause,
                                                                       ModernControl::stop,
                                                                       ModernControl::next,
                                                                       ModernControl::previous,
                                                                       ModernControl::favourite,
                                                                       ModernControl::genre,
                                                                       ModernControl::more,
                                                                       ModernControl::retry,
                                                                       ModernControl::skipForward,
                                                                       ModernControl::skipBack,
                                                                       ModernControl::identify,
                                                                       ModernControl::airPlayButton,
                                                                       ModernControl::equalizerButton,
                                                                       ModernControl::stationsButton,
                                                                       ModernControl::appearanceButton,
                                                                       ModernControl::miniPlayer,
                                                                       ModernControl::volume,
                                                                       ModernControl::position,
                                                                       ModernControl::preamp,
                                                                       ModernControl::eqToggle,
                                                                       ModernControl::presets,
                                                                       ModernControl::eqReset,
                                                                       ModernControl::eq0,
                                                                       ModernControl::eq1,
                                                                       ModernControl::eq2,
                                                                       ModernControl::eq3,
                                                                       ModernControl::eq4,
                                                                       ModernControl::eq5,
                                                                       ModernControl::eq6,
                                                                       ModernControl::eq7,
                                                                       ModernControl::eq8,
                                                                       ModernControl::eq9};

// The band sliders, lowest band first.
inline constexpr std::array<ModernControl, 10> modernControlBands{
    ModernControl::eq0, ModernControl::eq1, ModernControl::eq2, ModernControl::eq3, ModernControl::eq4,
    ModernControl::eq5, ModernControl::eq6, ModernControl::eq7, ModernControl::eq8, ModernControl::eq9};

// The case name: "playPause", "eq9".
std::string_view toString(ModernControl control);
// The way back from toString(). The text may come from a script, so check the optional before
// using it.
std::optional<ModernControl> modernControlFromString(std::string_view text);
// The position in modernControlBands (0 to 9); absent for every other control.
std::optional<int> bandIndex(ModernControl control);

} // namespace modernui
