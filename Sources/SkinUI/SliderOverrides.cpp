/*
 * Tells whether a drag value is pending and drops those values again. clear copies at most one
 * override into a fresh set and then replaces the whole object with it.
 */
#include "SkinUI/SliderOverrides.hpp"

#include <algorithm>

namespace skinui {

bool SliderOverrides::isEmpty() const
{
    return !volume && !balance && !position && !preamp && !scroll && bands.empty();
}

void SliderOverrides::clear(std::optional<skinkit::Control> keeping)
{
    // Starting from an empty set means that a field not named below is dropped.
    SliderOverrides kept;
    if (keeping) {
        using skinkit::Control;
        switch (*keeping) {
        case Control::volume:
            kept.volume = volume;
            break;
        case Control::balance:
            kept.balance = balance;
            break;
        case Control::position:
            kept.position = position;
            break;
        case Control::preamp:
            kept.preamp = preamp;
            break;
        case Control::playlistScrollbar:
            kept.scroll = scroll;
            break;
        // A band's position in bandControls is its key in bands. A control that is no slider is
        // not found there, so nothing is kept.
        default: {
            const auto& bandList = skinkit::bandControls;
            const auto found = std::find(bandList.begin(), bandList.end(), *keeping);
            if (found != bandList.end()) {
                const auto index = static_cast<std::int64_t>(found - bandList.begin());
                // A band without an override stays absent: an entry made up for it would turn
                // isEmpty false.
                if (const auto entry = bands.find(index); entry != bands.end())
                    kept.bands.emplace(index, entry->second);
            }
            break;
        }
        }
    }
    *this = std::move(kept);
}

} // namespace skinui
