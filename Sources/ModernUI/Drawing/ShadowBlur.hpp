// The shadow under a drawing: the drawn alpha blurred by three box passes each way (close to a
// Gaussian of sigma = blur / 2), painted in the shadow colour. DrawContext's own helper.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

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
// Takes a cast's rows, `row(y, pixels)`, through a plain call: no copy of the callable, which
// must outlive the cast.
class RowSink {
public:
    template <class Row>
    RowSink(Row& row) // NOLINT(google-explicit-constructor): passed as the callable itself
        : row_(const_cast<void*>(static_cast<const void*>(&row)))
        , call_([](void* row, int y, const QRgb* pixels) { (*static_cast<Row*>(row))(y, pixels); })
    {
    }
    void operator()(int y, const QRgb* pixels) const { call_(row_, y, pixels); }

private:
    void* row_;
    void (*call_)(void*, int, const QRgb*);
};
// The rows [first, end) of the shadow that cast() gives a copy of the pixels `part` of `image`
// (counted from its top; it is the part's size plus twice spread() each way), handed to `row` one
// at a time as ARGB32 premultiplied pixels, the shadow's width of them, instead of written: for
// laying it straight over a picture without an image of its own.
void castRows(const QImage& image, const QRect& part, double blur, const QColor& color, int first, int end,
              RowSink row);
// Casts on this thread take at most `lanes` cells a step (16, AVX-512's; 8, AVX2's; 4, SSE2's)
// where the processor has wider ones (the same pixels): for checking each.
void useLanesUpTo(int lanes);
// Casts on this thread take their passes one after another even where a narrow blur would take
// them at once (the same pixels): for checking both.
void usePassesInTurnOnly(bool inTurn);

} // namespace modernui::ShadowBlur
