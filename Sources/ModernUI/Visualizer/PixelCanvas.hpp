// A small RGBA bitmap for the pixel-art scenes, blended word by word in place and shown enlarged
// without interpolation. Each word is one premultiplied pixel: red in bits 0-7, green 8-15, blue
// 16-23, alpha 24-31 (bytes R, G, B, A in memory).
//
// Plain value, copied on assignment; owned by one scene on the main thread. Nothing it does
// writes outside its own pixels.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <span>
#include <vector>

namespace modernui {

class DrawContext;

class PixelCanvas {
public:
    // All words 0 (transparent). A negative side counts as 0.
    PixelCanvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // width x height words, row by row from the top row, left to right.
    std::span<const std::uint32_t> pixels() const { return pixels_; }
    std::span<std::uint32_t> pixels() { return pixels_; }

    // Blends `colour` (not premultiplied) at `alpha` over one pixel, source-over on premultiplied
    // values; alpha above 1 counts as 1. Nothing happens outside the canvas or when alpha is not
    // above 0.
    void set(int x, int y, const RGB& colour, double alpha);
    // The same blend on every pixel of the rectangle clipped to the canvas; a negative width or
    // height counts as 0.
    void rect(int x, int y, int w, int h, const RGB& colour, double alpha);
    // Every word 0.
    void clear();

    // An independent copy of the pixels; a null image when it cannot be made.
    QImage makeImage() const;
    // The pixels in `rect` of the context, each a crisp block (interpolation none), row 0 at the
    // top. The context's state is as before afterwards. Nothing without an image.
    void draw(DrawContext& context, const QRectF& rect) const;

    bool operator==(const PixelCanvas&) const = default;

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

} // namespace modernui
