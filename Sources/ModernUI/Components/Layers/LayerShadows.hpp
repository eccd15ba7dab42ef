// A layer's blurred shadow: cast from its shadow path or from the pixels it drew, kept in
// LayerCaches while nothing it is made of changes, and laid under the layer's group or straight
// under its picture.
#pragma once

#include "ModernUI/Components/Layers/StillLayer.hpp"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QTransform>

namespace modernui::layerpainting {

// The shadow under `content` (the layer's group, whose pixels `toImage` maps the layer's space
// to) and the content above it.
QImage withShadow(const StillLayer& layer, const QImage& content, const QTransform& toImage, double now);
// Draws the shadow of a layer that draws only its contents, pixel for pixel, straight under it,
// blurred from the contents themselves: a group would hold the same shadow and the same pixels,
// and make two more images each time the contents change (a scene's picture, on every tick).
// Answers false, drawing nothing, for any other layer.
bool paintShadowDirectly(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double opacity, double now);
// Tells the shadows that every pixel of `picture` outside `part` is transparent (a scene's frame,
// told as it is drawn): they look for its drawn pixels only inside. Held for a few pictures a
// thread, until others are told.
void tellDrawnPart(const QImage& picture, const QRect& part);

} // namespace modernui::layerpainting
