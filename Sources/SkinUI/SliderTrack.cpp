/*
 * Converts between pointer positions and slider fractions along one axis. track picks the geometry
 * for a control in a window kind, and coordinate reduces a point to the axis that geometry runs
 * along. The offset grabOffset gives for a press is what the two-argument fraction subtracts from
 * later positions, so a thumb that was hit does not jump under the pointer. Fractions stay within
 * 0 to 1, and NaN reads as 0.
 */
#include "SkinUI/SliderTrack.hpp"

#include <algorithm>
#include <cmath>

#include "SkinKit/Render/Layout.hpp"

namespace skinui {

namespace {

double clampFraction(double f)
{
    // NaN needs its own test: it fails f <= 0, and std::min with NaN as first argument would hand
    // it on.
    if (std::isnan(f) || f <= 0)
        return 0;
    return std::min(f, 1.0);
}

SliderTrack horizontal(std::int64_t origin, double travel, std::int64_t thumb)
{
    return {SliderTrack::Axis::horizontal, static_cast<double>(origin), travel, static_cast<double>(thumb)};
}

SliderTrack vertical(std::int64_t origin, double travel, std::int64_t thumb)
{
    return {SliderTrack::Axis::vertical, static_cast<double>(origin), travel, static_cast<double>(thumb)};
}

} // namespace

std::optional<SliderTrack> SliderTrack::track(skinkit::Control control, skinkit::WindowKind kind)
{
    using skinkit::Control;
    using skinkit::WindowKind;
    namespace L = skinkit;
    switch (kind) {
    case WindowKind::main:
        if (control == Control::volume)
            return horizontal(L::MainLayout::volume.x, 51, L::MainLayout::sliderThumb.width);
        if (control == Control::balance)
            return horizontal(L::MainLayout::balance.x, 24, L::MainLayout::sliderThumb.width);
        if (control == Control::position)
            return horizontal(L::MainLayout::position.x, 219, L::MainLayout::positionThumb.width);
        return std::nullopt;
    case WindowKind::shade:
        if (control == Control::position)
            return horizontal(L::ShadeLayout::position.x, 14, L::ShadeLayout::positionThumb.width);
        return std::nullopt;
    case WindowKind::eq:
        // A track holds only the vertical run, so every band reuses the preamp's y and thumb
        // height.
        if (control == Control::preamp
            || std::find(skinkit::bandControls.begin(), skinkit::bandControls.end(), control)
                   != skinkit::bandControls.end())
            return vertical(L::EQLayout::preamp.y, 51, L::EQLayout::thumb.height);
        return std::nullopt;
    case WindowKind::eqShade:
        if (control == Control::volume)
            return horizontal(L::EQShadeLayout::volume.x, 94, L::EQShadeLayout::thumb.width);
        if (control == Control::balance)
            return horizontal(L::EQShadeLayout::balance.x, 40, L::EQShadeLayout::thumb.width);
        return std::nullopt;
    case WindowKind::playlist:
        if (control == Control::playlistScrollbar)
            return vertical(L::PlaylistLayout::scrollTrack.y, 156, L::PlaylistLayout::scrollThumb.height);
        return std::nullopt;
    }
    return std::nullopt;
}

double SliderTrack::coordinate(Point point) const
{
    return axis == Axis::horizontal ? point.x : point.y;
}

double SliderTrack::leading(double f) const
{
    // The main window's volume travels 51 pixels, so fraction 0.5 puts the leading edge 25.5 past
    // the origin.
    return origin + travel * clampFraction(f);
}

double SliderTrack::fraction(double lead) const
{
    // Without travel the division below would be by zero, and std::clamp would let a NaN through.
    if (std::isnan(travel) || travel <= 0 || !std::isfinite(lead))
        return 0;
    return std::clamp((lead - origin) / travel, 0.0, 1.0);
}

double SliderTrack::grabOffset(double at, double currentFraction) const
{
    const double lead = leading(currentFraction);
    // The range is half open. With the leading edge at 30 and a thumb of 10, a press at 34 returns
    // 4, while one at 40 is already off the thumb and returns 5.
    if (lead <= at && at < lead + thumbLength)
        return at - lead;
    return thumbLength * 0.5;
}

double SliderTrack::fraction(double at, double grab) const
{
    // With origin 20, travel 40 and a grab of 4, a pointer at 44 puts the leading edge at 40,
    // which is fraction 0.5.
    return fraction(at - grab);
}

} // namespace skinui
