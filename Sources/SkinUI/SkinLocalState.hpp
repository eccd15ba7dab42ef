// A view's own interface state, mapped together with the pushed player state.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "SkinKit/Render/Control.hpp"
#include "SkinUI/SliderOverrides.hpp"

namespace skinui {

struct SkinLocalState {
    bool focused = true;
    bool eqOpen = true;
    bool playlistOpen = true;
    bool doubleSize = false;
    bool applyRegion = true;
    bool systemFontAvailable = true;
    std::optional<skinkit::Control> pressed;
    std::int64_t marqueeStep = 0;
    std::int64_t marqueeDrag = 0; // skin pixels
    bool blinkVisible = true;
    std::int64_t playlistFirstRow = 0;
    std::vector<std::int64_t> playlistSelected;
    SliderOverrides overrides;

    bool operator==(const SkinLocalState&) const = default;
};

} // namespace skinui
