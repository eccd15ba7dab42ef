// One display as the docking arithmetic sees it, in top-left coordinates (whole screen points,
// y grows downwards). The window manager fills it from the screen's geometry; on Linux the
// "menu bar" is the desktop's top panel.
#pragma once

#include <optional>

#include "SkinKit/Image/IntGeometry.hpp"

namespace skinui {

struct DockScreen {
    skinkit::IntRect frame;
    // The part not covered by the top panel and the taskbar.
    skinkit::IntRect visible;

    // The strip above the visible part, when there is one.
    std::optional<skinkit::IntRect> menuBar() const
    {
        const std::int64_t height = visible.y - frame.y;
        if (height <= 0)
            return std::nullopt;
        return skinkit::IntRect{frame.x, frame.y, frame.width, height};
    }

    bool operator==(const DockScreen&) const = default;
};

} // namespace skinui
