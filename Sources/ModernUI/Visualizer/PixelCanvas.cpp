/*
 * Blends colours into an array of packed premultiplied pixels and hands the result to a drawing
 * context as an image. Single pixels and rectangles share one blend object, which multiplies the
 * colour by its alpha once and is then applied to each stored word. Clipping comes before any
 * access to the array, so the blend itself needs no bounds checks.
 */
#include "ModernUI/Visualizer/PixelCanvas.hpp"

#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/PixelWords.hpp"

#include <algorithm>

namespace modernui {

namespace {

// A channel in 0...1 as the byte the canvas stores.
std::uint32_t pixelCanvasByte(double value)
{
    // Written negated so that NaN also gives 0 and never reaches the integer cast.
    if (!(value > 0))
        return 0;
    // Adding 0.5 before the cast rounds to nearest: 0.5 becomes 128, and 1 gives 255.5, cut to
    // 255.
    return static_cast<std::uint32_t>(std::min(value, 1.0) * 255 + 0.5);
}

// One source-over blend of a colour at coverage `a` in 0...1 over a stored word.
struct PixelCanvasBlend {
    double red, green, blue, alpha, keep;

    PixelCanvasBlend(const RGB& colour, double a)
        : red(colour.r * a)
        , green(colour.g * a)
        , blue(colour.b * a)
        , alpha(a)
        , keep(1 - a)
    {
    }

    std::uint32_t over(std::uint32_t word) const
    {
        // The stored channels are premultiplied already, so they are scaled by `keep` alone. White
        // at 0.5 over an empty word gives 128 in all four bytes.
        const auto stored = [word](int shift) { return static_cast<double>((word >> shift) & 0xFF) / 255; };
        return pixelCanvasByte(red + keep * stored(0)) | pixelCanvasByte(green + keep * stored(8)) << 8
               | pixelCanvasByte(blue + keep * stored(16)) << 16 | pixelCanvasByte(alpha + keep * stored(24)) << 24;
    }
};

} // namespace

PixelCanvas::PixelCanvas(int width, int height)
    : width_(std::max(width, 0))
    , height_(std::max(height, 0))
    , pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0)
{
}

void PixelCanvas::set(int x, int y, const RGB& colour, double alpha)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !(alpha > 0))
        return;
    const PixelCanvasBlend blend(colour, std::min(alpha, 1.0));
    std::uint32_t& word =
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    word = blend.over(word);
}

void PixelCanvas::rect(int x, int y, int w, int h, const RGB& colour, double alpha)
{
    if (!(alpha > 0))
        return;
    // In 64 bits: x + w must not overflow.
    const auto left = std::max<std::int64_t>(x, 0);
    const auto top = std::max<std::int64_t>(y, 0);
    // With x = -2 and w = 5 the clipped span is columns 0 to 2: the hidden part is cut off, not
    // moved inside.
    const auto right = std::min<std::int64_t>(width_, std::int64_t{x} + std::max(w, 0));
    const auto bottom = std::min<std::int64_t>(height_, std::int64_t{y} + std::max(h, 0));
    if (left >= right || top >= bottom)
        return;
    const PixelCanvasBlend blend(colour, std::min(alpha, 1.0));
    for (auto row = top; row < bottom; ++row) {
        // `row` is 64 bits wide, so the offset is not computed in int.
        std::uint32_t* line = pixels_.data() + row * width_;
        for (auto column = left; column < right; ++column)
            line[column] = blend.over(line[column]);
    }
}

void PixelCanvas::clear()
{
    std::fill(pixels_.begin(), pixels_.end(), 0u);
}

QImage PixelCanvas::makeImage() const
{
    return PixelWords::image(pixels_, width_, height_);
}

void PixelCanvas::draw(DrawContext& context, const QRectF& rect) const
{
    const QImage image = makeImage();
    if (image.isNull())
        return;
    // Saving the state keeps the interpolation setting from reaching the caller's later drawing.
    context.saveGState();
    context.setInterpolationQuality(InterpolationQuality::none);
    context.draw(image, rect);
    context.restoreGState();
}

} // namespace modernui
