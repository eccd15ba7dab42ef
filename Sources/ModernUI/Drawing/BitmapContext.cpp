#include "ModernUI/Drawing/BitmapContext.hpp"

#include <cstring>
#include <utility>

namespace modernui {

std::unique_ptr<BitmapContext> BitmapContext::make(int width, int height)
{
    // Past the limit an allocation may seem to succeed and fail only when the pages are touched.
    if (width < 1 || height < 1 || std::int64_t{width} * height > maxPixels)
        return nullptr;
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return nullptr;
    image.fill(0);
    return std::unique_ptr<BitmapContext>(new BitmapContext(std::move(image)));
}

BitmapContext::BitmapContext(QImage image)
    : image_(std::move(image))
    , bits_(image_.bits())
    , width_(image_.width())
    , height_(image_.height())
    , bytesPerRow_(image_.bytesPerLine())
    , context_(new DrawContext(image_))
{
}

BitmapContext::~BitmapContext() = default;

std::uint8_t* BitmapContext::bytes()
{
    context_->drewAll(); // the caller may write them
    return bits_;
}

const std::uint8_t* BitmapContext::bytes() const
{
    return bits_;
}

void BitmapContext::clear()
{
    // Outside what was drawn since the last clear the pixels are transparent still.
    // (The area lies in the bitmap: the fills tell what they drew in it.)
    const DrawContext::DrawnArea area = context_->takeDrawnArea();
    if (area.right <= area.left)
        return;
    // One run from the area's first pixel to its last: the pixels between its rows are
    // transparent already, and one long store costs less than a call for every row.
    const qsizetype rowBytes = bytesPerRow_;
    std::uint8_t* first = bits_ + area.top * rowBytes + static_cast<qsizetype>(area.left) * 4;
    const qsizetype run = (area.bottom - 1 - area.top) * rowBytes + static_cast<qsizetype>(area.right - area.left) * 4;
    std::memset(first, 0, static_cast<std::size_t>(run));
}

QRect BitmapContext::drawnArea() const
{
    const DrawContext::DrawnArea area = context_->drawnArea();
    if (area.right <= area.left)
        return {};
    return QRect(area.left, area.top, area.right - area.left, area.bottom - area.top);
}

QImage BitmapContext::makeImage() const
{
    return image_.copy();
}

} // namespace modernui
