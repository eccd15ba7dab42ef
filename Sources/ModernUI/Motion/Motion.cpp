/*
 * Holds both curves as function-local statics, so callers share one object and may keep the
 * reference.
 */
#include "ModernUI/Motion/Motion.hpp"

namespace modernui::Motion {

const TimingCurve& easeOut()
{
    static const TimingCurve curve({0.22, 1.0}, {0.36, 1.0});
    return curve;
}

const TimingCurve& easeInOut()
{
    static const TimingCurve curve({0.45, 0.0}, {0.2, 1.0});
    return curve;
}

} // namespace modernui::Motion
