// A layer's contents: its picture placed by the contents gravity and drawn with its filters,
// fading or pushing from the picture before.
#pragma once

#include "ModernUI/Components/Layers/StillLayer.hpp"

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace modernui::layerpainting {

// Where `image` falls in `bounds` by the layer's contents gravity.
QRectF gravityRect(const StillLayer& layer, const QImage& image, const QRectF& bounds);
void paintContents(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double now);

} // namespace modernui::layerpainting
