// A timing curve: a cubic Bézier from (0, 0) to (1, 1) through two control points, mapping an
// animation's elapsed fraction (x) to its progress (y), as the platform's timing functions do.
//
// A plain value, usable on any thread.
#pragma once

#include <QPointF>

namespace modernui {

class TimingCurve {
public:
    // Control points whose x lies outside 0...1 (or is not finite) are held to it, so that x grows
    // along the curve and every fraction has one progress. y is free: curves may overshoot.
    TimingCurve(QPointF control1, QPointF control2);

    // The straight line: progress equals the fraction.
    static TimingCurve linear();

    // The progress at fraction t; t is held to 0...1 (NaN counts as 0).
    double value(double t) const;

    QPointF control1() const { return {x1_, y1_}; }
    QPointF control2() const { return {x2_, y2_}; }

    bool operator==(const TimingCurve&) const = default;

private:
    double x1_;
    double y1_;
    double x2_;
    double y2_;
};

} // namespace modernui
