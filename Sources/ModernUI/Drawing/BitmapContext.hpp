// A bitmap of W x H pixels to draw a picture in: 8 bits a channel, sRGB, premultiplied alpha,
// bytes R, G, B, A in memory (QImage::Format_RGBA8888_Premultiplied), read as a little-endian
// word red in the low byte. Its DrawContext draws into it; a new bitmap is transparent.
//
//   auto bitmap = modernui::BitmapContext::make(184, 184);
//   if (!bitmap) return std::nullopt;          // no memory: the picture is absent this frame
//   bitmap->context().scaleBy(2, 2);           // user space in points at 2x
//   ... draw ...
//   QImage frame = bitmap->makeImage();
//
// Thread: one thread at a time (the main thread in the player); the bitmap owns its context and
// outlives it. Neither can be copied or moved.
#pragma once

#include "ModernUI/Drawing/DrawContext.hpp"

#include <QImage>

#include <cstdint>
#include <memory>

namespace modernui {

// Qt's images are sRGB already: the colour space CoreGraphics' bitmaps name is only a tag here.
struct SceneColorSpace { };
inline constexpr SceneColorSpace sceneColorSpace{};

class BitmapContext {
public:
    // None below 1 pixel a side, above maxPixels in all (256 MiB), or when the memory cannot be had.
    static std::unique_ptr<BitmapContext> make(int width, int height);
    static constexpr std::int64_t maxPixels = std::int64_t{1} << 26;

    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;
    ~BitmapContext();

    int width() const { return width_; }
    int height() const { return height_; }
    DrawContext& context() { return *context_; }

    // The pixels, row after row from the top, bytesPerRow() apart (at least 4 x width). Drawing
    // writes them at once, so they are current after every call of the context.
    std::uint8_t* bytes();
    const std::uint8_t* bytes() const;
    qsizetype bytesPerRow() const { return bytesPerRow_; }

    // Every pixel transparent, whatever the clip and transform.
    void clear();
    // The pixels drawing may have changed since the last clear (or since the bitmap was made):
    // every pixel outside is transparent. Empty when nothing was drawn.
    QRect drawnArea() const;
    // An independent copy of the pixels as they are now (open transparency layers not included).
    QImage makeImage() const;

private:
    explicit BitmapContext(QImage image);

    QImage image_;
    // Of image_, which is never shared and keeps its pixels: taken once, they cost a tick no call
    // into Qt.
    std::uint8_t* bits_;
    int width_;
    int height_;
    qsizetype bytesPerRow_;
    std::unique_ptr<DrawContext> context_; // after image_: ends its painter before the pixels go
};

} // namespace modernui
