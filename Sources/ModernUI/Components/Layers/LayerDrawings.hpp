// A layer's own drawings: its gradient, its shape and its text, in its bounds space.
#pragma once

#include "ModernUI/Components/Layers/StillLayer.hpp"

#include <QPainter>
#include <QRectF>

namespace modernui::layerpainting {

// Kept as pixels (LayerCaches) while its look repeats, on an upright device.
void paintGradient(QPainter& painter, const StillGradientLayer& layer, const QRectF& bounds, double now);
// Kept as pixels (LayerCaches) once painted twice alike, while its stroke does not move.
void paintShape(QPainter& painter, const StillShapeLayer& shape, double now);
void paintText(QPainter& painter, const StillTextLayer& text, const QRectF& bounds);

} // namespace modernui::layerpainting
