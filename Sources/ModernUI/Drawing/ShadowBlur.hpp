// The shadow under a drawing: the drawn alpha blurred by three box passes each way (close to a
// Gaussian of sigma = blur / 2), painted in the shadow colour. DrawContext's own helper.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

#include <array>

namespace modernui::ShadowBlur {

// Radii of the three box passes for a blur.
std::array<int, 3> boxRadii(double blur);
// How far the shadow reaches past the drawing, in pixels (the sum of the radii).
int spread(double blur);
// Writes the shadow of `object` (RGBA8888 or ARGB32, premultiplied) into `target` (either), whose
// pixel `at` takes the shadow's top-left: the object's top-left moved up and left by spread().
// Pixels outside `target` are dropped; the covered ones are overwritten.
void cast(const QImage& object, double blur, const QColor& color, QImage& target, QPoint at);

} // namespace modernui::ShadowBlur
