// Soft light of an opaque picture blended straight into an image, pixel for pixel as Qt's raster
// engine blends it, without the engine's divisions and square roots.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace modernui::layerpainting {

// Blends an opaque picture in soft light straight into an image device: answers false, drawing
// nothing, unless the painter draws upright on an ARGB32 premultiplied image without a clip and
// every pixel it covers is opaque.
bool paintSoftLight(QPainter& painter, const QImage& image, const QRectF& target, bool smooth);

} // namespace modernui::layerpainting
