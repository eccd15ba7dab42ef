// The shadow under a drawing: the drawn alpha blurred by three box passes each way (close to a
// Gaussian of sigma = blur / 2), painted in the shadow colour. DrawContext's own helper.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

#include <array>
#include <functional>

namespace modernui::ShadowBlur {

// Radii of the three box passes for a blur.
std::array<int, 3> boxRadii(double blur);
// How far the shadow reaches past the drawing, in pixels (the sum of the radii).
int spread(double blur);
// Writes the shadow of `object` (RGBA8888 or ARGB32, premultiplied) into `target` (either), whose
// pixel `at` takes the shadow's top-left: the object's top-left moved up and left by spread().
// Pixels outside `target` are dropped; the covered ones are overwritten.
void cast(const QImage& object, double blur, const QColor& color, QImage& target, QPoint at);
// The same shadow's rows [first, end) (counted from its top; it is the object's size plus twice
// spread() each way) handed to `row` one at a time as ARGB32 premultiplied pixels, the shadow's
// width of them, instead of written: for laying it straight over a picture without an image of
// its own.
void castRows(const QImage& object, double blur, const QColor& color, int first, int end,
              const std::function<void(int y, const QRgb* pixels)>& row);
// Casts on this thread keep to SSE2's four lanes even where the processor has AVX2's eight (the
// same pixels): for checking both.
void useNarrowLanesOnly(bool narrow);

} // namespace modernui::ShadowBlur
