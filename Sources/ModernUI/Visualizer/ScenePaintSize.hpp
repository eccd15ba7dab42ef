// The pixel size of the pictures a scene keeps between frames (its static body, its tables): the
// picture's size at the device scale held to 1...3, each side rounded and held to 0...4096
// pixels. Kept paints are made again when the style or this size changes. Main thread, like the
// scenes.
#pragma once

#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace modernui {

struct ScenePaintSize {
    double scale = 1;
    int width = 0;
    int height = 0;

    static ScenePaintSize of(const DrawContext& context, QSizeF size)
    {
        const double scale = std::clamp(context.deviceScale(), 1.0, 3.0);
        return {scale, pixels(size.width(), scale), pixels(size.height(), scale)};
    }

    // Whether kept paints (with their `style`, `width` and `height`) must be made again: there are
    // none yet, the style moved by more than 0.02, or the pixel size is another.
    template <typename Paints>
    bool outdates(const std::optional<Paints>& paints, const SceneStyle& style) const
    {
        return !paints || !style.isClose(paints->style, 0.02) || paints->width != width || paints->height != height;
    }

private:
    static int pixels(double points, double scale)
    {
        return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::round(points * scale)), 0, 4096));
    }
};

} // namespace modernui
