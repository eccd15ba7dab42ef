// The one pixel buffer of the classic skins: 4 bytes per pixel (R, G, B, A; straight alpha, sRGB),
// row-major, top row first, no row padding. Copies share storage until one is written.
//
//   Bitmap sheet(275, 116, RGBA::black);
//   sheet.draw(sprite, IntRect(0, 0, 9, 13), IntPoint(48, 26), Bitmap::BlendMode::over);
//
// Fills, draws and crops clip to the bounds; the pixel accessors ignore points outside.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QImage>

#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinKit/Image/RGBA.hpp"

namespace skinkit {

class Bitmap {
public:
    enum class BlendMode {
        copy, // replace the destination pixel, alpha included
        over, // straight-alpha source-over
    };

    Bitmap() = default;
    // Width and height must not be negative.
    Bitmap(std::int64_t width, std::int64_t height, RGBA fill = RGBA::clear);
    Bitmap(IntSize size, RGBA fill)
        : Bitmap(size.width, size.height, fill)
    {
    }
    // `pixels` must hold exactly width * height * 4 bytes.
    Bitmap(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    IntSize size() const { return {width_, height_}; }
    IntRect bounds() const { return {0, 0, width_, height_}; }

    const std::vector<std::uint8_t>& pixels() const;
    // Makes the storage this bitmap's own first. The caller keeps the byte count.
    std::vector<std::uint8_t>& mutablePixels();

    // Clear outside the bitmap.
    RGBA pixel(std::int64_t x, std::int64_t y) const;
    // Dropped outside the bitmap.
    void setPixel(std::int64_t x, std::int64_t y, RGBA color);

    void fill(const IntRect& rect, RGBA color);
    void fill(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, RGBA color)
    {
        fill(IntRect(x, y, width, height), color);
    }
    // Puts the `from` part of the source (all of it when absent) with its top-left corner at `at`.
    // Drawing a bitmap into itself reads the source as it was before the call.
    void draw(const Bitmap& source, std::optional<IntRect> from, IntPoint at, BlendMode mode);
    // One byte per pixel, row-major; replaces each pixel's alpha.
    void applyAlphaMask(std::span<const std::uint8_t> mask);
    void makeOpaque();

    // Size max(width, 0) x max(height, 0); the parts outside this bitmap stay clear.
    Bitmap cropped(const IntRect& rect) const;
    // SHA-256 of the pixel bytes alone, 64 lower-case hexadecimal digits.
    std::string sha256() const;
    std::string rgbaData() const;
    // An RGBA8888 image of the pixels, shared until either side changes; null when empty.
    QImage toQImage() const;
    // The image as one PNG file; nothing when empty or when encoding fails.
    std::optional<std::string> pngData() const;

    bool operator==(const Bitmap& other) const;

    // Straight-alpha source-over of one pixel, as draw() applies it. Inline: the built-in skin's
    // painting blends every pixel of its layers one at a time.
    static void blendOver(const std::uint8_t* source, std::uint8_t* destination);

private:
    void makeUnique();

    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::shared_ptr<std::vector<std::uint8_t>> storage_;
};

inline void Bitmap::blendOver(const std::uint8_t* s, std::uint8_t* d)
{
    const std::uint32_t sa = s[3];
    if (sa == 0)
        return;
    if (sa == 255 || d[3] == 0) {
        // Over nothing the result is the source itself, as the general case below gives it.
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = static_cast<std::uint8_t>(sa);
        return;
    }
    const std::uint32_t ws = sa * 255;
    if (d[3] == 255) {
        // The same sums over an opaque pixel, with a constant divisor the compiler multiplies by.
        constexpr std::uint32_t m = 255 * 255;
        const std::uint32_t wd = (255 - sa) * 255;
        d[0] = static_cast<std::uint8_t>((ws * s[0] + wd * d[0] + m / 2) / m);
        d[1] = static_cast<std::uint8_t>((ws * s[1] + wd * d[1] + m / 2) / m);
        d[2] = static_cast<std::uint8_t>((ws * s[2] + wd * d[2] + m / 2) / m);
        return;
    }
    const std::uint32_t wd = (255 - sa) * d[3];
    const std::uint32_t m = ws + wd;
    const std::uint32_t half = m / 2;
    d[0] = static_cast<std::uint8_t>((ws * s[0] + wd * d[0] + half) / m);
    d[1] = static_cast<std::uint8_t>((ws * s[1] + wd * d[1] + half) / m);
    d[2] = static_cast<std::uint8_t>((ws * s[2] + wd * d[2] + half) / m);
    d[3] = static_cast<std::uint8_t>((m + 127) / 255);
}

} // namespace skinkit

template <>
struct std::hash<skinkit::Bitmap> {
    std::size_t operator()(const skinkit::Bitmap& bitmap) const noexcept;
};
