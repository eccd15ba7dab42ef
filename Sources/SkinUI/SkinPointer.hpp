// One pointer event of a skinned window, as the view hands it to the interaction.
#pragma once

#include <cstdint>

#include "SkinUI/Geometry.hpp"

namespace skinui {

struct SkinPointer {
    // Unrounded skin pixels of the unscaled window image, origin top-left, y down.
    Point skin;
    // The windowing system's screen point: origin bottom-left of the main screen, y up.
    Point screen;
    std::int64_t clickCount = 1;

    bool operator==(const SkinPointer&) const = default;
};

} // namespace skinui
