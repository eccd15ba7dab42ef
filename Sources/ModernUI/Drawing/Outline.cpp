/*
 * Turns the drawing code's own stroke and fill settings into Qt's, and a path into the outline its
 * stroke covers.
 */
#include "ModernUI/Drawing/Outline.hpp"

#include <QPainterPathStroker>

namespace modernui::outline {

Qt::FillRule qtFillRule(FillRule rule)
{
    // Any rule other than evenOdd becomes winding.
    return rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill;
}

QPainterPath stroke(const QPainterPath& path, double width, LineCap cap, LineJoin join, double miterLimit,
                    double curveThreshold)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    switch (cap) {
    case LineCap::butt:
        stroker.setCapStyle(Qt::FlatCap);
        break;
    case LineCap::round:
        stroker.setCapStyle(Qt::RoundCap);
        break;
    case LineCap::square:
        stroker.setCapStyle(Qt::SquareCap);
        break;
    }
    switch (join) {
    case LineJoin::miter:
        // SvgMiterJoin bevels a corner past the limit: at limit 10, a miter longer than ten line
        // widths.
        stroker.setJoinStyle(Qt::SvgMiterJoin);
        break;
    case LineJoin::round:
        stroker.setJoinStyle(Qt::RoundJoin);
        break;
    case LineJoin::bevel:
        stroker.setJoinStyle(Qt::BevelJoin);
        break;
    }
    stroker.setMiterLimit(miterLimit);
    stroker.setCurveThreshold(curveThreshold);
    QPainterPath outline = stroker.createStroke(path);
    // Where a stroke crosses itself its outline overlaps, and an odd-even fill would leave holes
    // there.
    outline.setFillRule(Qt::WindingFill);
    return outline;
}

} // namespace modernui::outline
