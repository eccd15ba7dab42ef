// The stroke outline and fill-rule mapping that ScenePath and DrawContext share.
#pragma once

#include "ModernUI/Drawing/ScenePath.hpp"

#include <QPainterPath>

namespace modernui::outline {

Qt::FillRule qtFillRule(FillRule rule);

// The area a stroke covers, to be filled with the winding rule. Curves are flattened to within
// `curveThreshold` of the path's own units. Miter joins past the limit are bevelled, as in
// CoreGraphics (Qt's own miter join would cut them off instead).
QPainterPath stroke(const QPainterPath& path, double width, LineCap cap, LineJoin join, double miterLimit,
                    double curveThreshold);

} // namespace modernui::outline
