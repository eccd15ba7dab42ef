/*
 * Solves a cubic Bézier for the progress at an elapsed fraction: value() finds the curve parameter
 * s whose x equals the fraction, then evaluates y at that s. Newton steps are tried first, and
 * bisection takes over when they fail. The constructor holds both control x values to 0...1, so x
 * never falls as s grows, which the bisection relies on.
 */
#include "ModernUI/Motion/TimingCurve.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

double heldToUnit(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

// One coordinate of the Bézier with end points 0 and 1 and control values a and b, and its slope.
double bezierCoordinate(double s, double a, double b)
{
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

double bezierSlope(double s, double a, double b)
{
    const double u = 1 - s;
    return 3 * u * u * a + 6 * u * s * (b - a) + 3 * s * s * (1 - b);
}

} // namespace

TimingCurve::TimingCurve(QPointF control1, QPointF control2)
    : x1_(heldToUnit(control1.x()))
    , y1_(std::isfinite(control1.y()) ? control1.y() : 0)
    , x2_(heldToUnit(control2.x()))
    , y2_(std::isfinite(control2.y()) ? control2.y() : 1)
{
}

TimingCurve TimingCurve::linear()
{
    return TimingCurve({0, 0}, {1, 1});
}

double TimingCurve::value(double t) const
{
    if (!(t > 0))
        return 0;
    if (t >= 1)
        return 1;
    // With both control points on the diagonal, x and y are the same polynomial, so no solving is
    // needed.
    if (x1_ == y1_ && x2_ == y2_)
        return t;
    // Newton steps from s = t; bisection where the slope is too flat to trust.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double error = bezierCoordinate(s, x1_, x2_) - t;
        if (std::abs(error) < 1e-9)
            return bezierCoordinate(s, y1_, y2_);
        const double slope = bezierSlope(s, x1_, x2_);
        if (std::abs(slope) < 1e-6)
            break;
        s -= error / slope;
        if (s < 0 || s > 1)
            break;
    }
    // Starts over from the whole interval, so a stray Newton step leaves no trace; 60 halvings
    // bound the work.
    double low = 0;
    double high = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezierCoordinate(s, x1_, x2_);
        if (std::abs(x - t) < 1e-9)
            break;
        if (x < t)
            low = s;
        else
            high = s;
        s = (low + high) / 2;
    }
    return bezierCoordinate(s, y1_, y2_);
}

} // namespace modernui
