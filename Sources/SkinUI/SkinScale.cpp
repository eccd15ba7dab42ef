/*
 * Snaps a window scale to the allowed list and converts between skin pixels and view points. The
 * window size is rounded to whole points first, and the conversions use the ratio of that rounded
 * size to the native one. viewRect and skinPoint share these factors, so drawing and pointer
 * positions agree up to floating-point error. The conversions use the scale as given; snapping it
 * with clamp is a separate call.
 */
#include "SkinUI/SkinScale.hpp"

#include <cmath>

#include "Core/Numbers.hpp"
#include "SkinUI/Rounding.hpp"

namespace skinui::SkinScale {

double defaultScale(double backingScaleFactor)
{
    return backingScaleFactor >= 2 ? 2.0 : 1.0;
}

double clamp(double scale)
{
    if (std::isnan(scale))
        return 1.0;
    // Limiting the range first matters for infinity: every distance to it would be infinite, no
    // candidate would win, and the result would be 1 instead of 3.
    const double c = scale <= 1 ? 1.0 : (scale > 3 ? 3.0 : scale);
    double best = allowed.front();
    for (double candidate : allowed) {
        // Strict comparison over an ascending list sends ties down: 2.25 is equally far from 2.0
        // and 2.5 and stays at 2.0.
        if (std::fabs(candidate - c) < std::fabs(best - c))
            best = candidate;
    }
    return best;
}

bool isWhole(double scale)
{
    return scale == std::round(scale);
}

std::string label(double scale)
{
    if (isWhole(scale))
        return core::Numbers::format(roundHalfAway(scale)) + "x";
    return core::Numbers::format(scale) + "x";
}

skinkit::IntSize intSize(skinkit::WindowKind kind, double scale)
{
    const skinkit::IntSize native = skinkit::size(kind);
    return {roundHalfAway(static_cast<double>(native.width) * scale),
            roundHalfAway(static_cast<double>(native.height) * scale)};
}

Size pointSize(skinkit::WindowKind kind, double scale)
{
    const skinkit::IntSize size = intSize(kind, scale);
    return {static_cast<double>(size.width), static_cast<double>(size.height)};
}

std::pair<double, double> pointsPerSkinPixel(skinkit::WindowKind kind, double scale)
{
    const skinkit::IntSize native = skinkit::size(kind);
    const skinkit::IntSize size = intSize(kind, scale);
    // A native width of 116 at scale 1.2 is 139.2, rounded to 139, so the factor is 139/116, about
    // 1.198. The two axes can therefore differ slightly.
    return {static_cast<double>(size.width) / static_cast<double>(native.width),
            static_cast<double>(size.height) / static_cast<double>(native.height)};
}

Rect viewRect(const skinkit::IntRect& rect, skinkit::WindowKind kind, double scale)
{
    const auto [px, py] = pointsPerSkinPixel(kind, scale);
    return {static_cast<double>(rect.x) * px, static_cast<double>(rect.y) * py, static_cast<double>(rect.width) * px,
            static_cast<double>(rect.height) * py};
}

Rect unflippedViewRect(const skinkit::IntRect& rect, skinkit::WindowKind kind, double scale, double viewHeight)
{
    const Rect v = viewRect(rect, kind, scale);
    // The bottom edge in y-down terms becomes the origin in y-up terms: at scale 1, y 10 and
    // height 20 in a view 100 high give 70.
    return {v.minX(), viewHeight - v.maxY(), v.width, v.height};
}

Point skinPoint(Point point, skinkit::WindowKind kind, double scale)
{
    const auto [px, py] = pointsPerSkinPixel(kind, scale);
    return {point.x / px, point.y / py};
}

skinkit::IntPoint skinPixel(Point point)
{
    // Flooring puts -0.5 in pixel -1; truncation would pull it into pixel 0, inside the window.
    return {floorToInteger(point.x), floorToInteger(point.y)};
}

double devicePixelsPerSkinPixel(double scale, double backingScaleFactor)
{
    return scale * backingScaleFactor;
}

} // namespace skinui::SkinScale
