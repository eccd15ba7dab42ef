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

// Soft light on this thread keeps to AVX2's lanes even where the processor permutes bytes in
// AVX-512 ones (the same pixels): for checking both.
void useNarrowSoftLightLanesOnly(bool narrow);

// While one lives, paintSoftLight takes every pixel of `painter`'s device to be opaque without
// reading them: for a body drawn over an opaque fill of its whole image, which source-over, screen
// and soft light of premultiplied pixels keep opaque.
class OpaqueDevice {
public:
    explicit OpaqueDevice(const QPainter& painter);
    ~OpaqueDevice();
    OpaqueDevice(const OpaqueDevice&) = delete;
    OpaqueDevice& operator=(const OpaqueDevice&) = delete;

private:
    const QPainter* previous_;
};

} // namespace modernui::layerpainting
