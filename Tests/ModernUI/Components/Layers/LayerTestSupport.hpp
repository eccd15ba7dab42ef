// Layers and pictures the layer painter's tests share.
#pragma once

#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <memory>

namespace modernui {

inline std::shared_ptr<StillLayer> squareLayer(const QRectF& frame, const QColor& color)
{
    auto layer = StillLayer::make();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

// A 100-point layer drawn at twice the pixels over a dark ground, moved by `offset`.
inline QImage paintedAt(const StillLayer& layer, QPointF offset)
{
    QImage image(QSize(100, 100) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(30, 30, 40));
    QPainter painter(&image);
    painter.translate(offset);
    LayerPainter::paint(painter, layer, 0);
    return image;
}

} // namespace modernui
