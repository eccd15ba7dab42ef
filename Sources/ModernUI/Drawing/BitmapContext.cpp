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
    , context_(new DrawContext(image_))
{
}

BitmapContext::~BitmapContext() = default;

std::uint8_t* BitmapContext::bytes()
{
    return image_.bits();
}

const std::uint8_t* BitmapContext::bytes() const
{
    return image_.constBits();
}

void BitmapContext::clear()
{
    std::memset(image_.bits(), 0, static_cast<std::size_t>(image_.sizeInBytes()));
}

QImage BitmapContext::makeImage() const
{
    return image_.copy();
}

} // namespace modernui
