// Where a slider's thumb runs, in skin pixels, and the pointer <-> fraction arithmetic.
#pragma once

#include <optional>

#include "SkinKit/Render/Control.hpp"
#include "SkinKit/Render/WindowKind.hpp"
#include "SkinUI/Geometry.hpp"

namespace skinui {

struct SliderTrack {
    enum class Axis {
        horizontal,
        vertical,
    };

    Axis axis = Axis::horizontal;
    double origin = 0; // leading edge at fraction 0
    double travel = 0; // leading edge movement from 0 to 1
    double thumbLength = 0;

    // Nothing when the control is no slider in that kind.
    static std::optional<SliderTrack> track(skinkit::Control control, skinkit::WindowKind kind);

    double coordinate(Point point) const;
    double leading(double fraction) const;
    double fraction(double leading) const;
    // A press on the thumb keeps its place on it; elsewhere the thumb centres on the pointer.
    double grabOffset(double at, double currentFraction) const;
    double fraction(double at, double grab) const;

    bool operator==(const SliderTrack&) const = default;
};

} // namespace skinui
