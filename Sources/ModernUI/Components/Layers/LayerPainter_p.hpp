// The steps of the layer painter that its parts share: a layer's presented values, its body, the
// group images and the drawing surface.
#pragma once

#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace modernui::layerpainting {

using LayerPainter::roundedBounds;
using LayerPainter::RoundedClip;

// The raster engine's own format: groups composite onto widgets without conversion.
inline constexpr QImage::Format layerGroupFormat = QImage::Format_ARGB32_Premultiplied;

// The tallest drawing that is repeated band by band to keep it on this thread; taller ones are
// worth the pool.
inline constexpr int maxBandedRows = 512;

inline QRectF presentedBounds(const StillLayer& layer, double now)
{
    return layer.presented("bounds", layer.bounds(), now);
}

inline double presentedOpacity(const StillLayer& layer, double now)
{
    const double opacity = layer.presented("opacity", layer.opacity(), now);
    return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
}

inline double presentedRadius(const StillLayer& layer, double now)
{
    return layer.presented("cornerRadius", layer.cornerRadius(), now);
}

inline bool paintsColor(const QColor& color)
{
    return color.isValid() && color.alpha() > 0;
}

inline bool castsShadow(const StillLayer& layer, double now)
{
    return !layer.masksToBounds() && paintsColor(layer.shadowColor())
           && layer.presented("shadowOpacity", layer.shadowOpacity(), now) > 0;
}

// A layer whose sublayers are cut by its rounded outline.
inline bool clipsRounded(const StillLayer& layer, double now)
{
    return layer.masksToBounds() && presentedRadius(layer, now) > 0;
}

// Maps the layer's bounds space (its presented `bounds`) into its superlayer's space, from every
// presented value that places it.
QTransform placement(const StillLayer& layer, const QRectF& bounds, double now);
// The same matrix, bit for bit, kept with a layer that animates nothing and made without the
// steps that move by nothing for one that moves only by its position.
QTransform layerToSuperlayer(const StillLayer& layer, const QRectF& bounds, double now);

// The drawing surface in device pixels.
QRect deviceArea(const QPainter& painter);
// A cleared image of a group's format.
QImage clearedGroupImage(QSize size);
// Whether two paths have the same elements.
bool samePath(const QPainterPath& a, const QPainterPath& b);

enum class BodyClip { outline, cutLater };

// Background, contents, sublayers and (unless the caller cuts the body by a mask afterwards)
// border, in the layer's bounds space.
void paintLayerBody(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double now, RoundedClip clips,
                    BodyClip clip = BodyClip::outline);
// A layer that makes one drawing of its own, a gradient or its contents, and has no sublayers: a
// group of it would hold exactly that drawing's pixels.
bool drawsOnce(const StillLayer& layer, double now);

} // namespace modernui::layerpainting
