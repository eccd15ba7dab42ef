/*
 * Implements a pixel buffer with copy-on-write storage. Copies of a Bitmap share one byte vector
 * through a shared pointer, and each method that changes pixels calls makeUnique() before it takes
 * a pointer to the bytes. Drawing operations clip first and return early when nothing is left, so
 * an empty result neither copies nor touches the storage. Empty bitmaps may have no storage at
 * all, which pixels() hides behind a static empty vector. Conversion to QImage joins the same
 * sharing by holding a reference.
 */
#include "SkinKit/Image/Bitmap.hpp"

#include <algorithm>
#include <cstring>

#include <QBuffer>

#include "Core/FileDigest.hpp"

namespace skinkit {

namespace {

const std::vector<std::uint8_t>& emptyPixels()
{
    static const std::vector<std::uint8_t> empty;
    return empty;
}

} // namespace

Bitmap::Bitmap(std::int64_t width, std::int64_t height, RGBA fill)
    : width_(width)
    , height_(height)
{
    // Storage stays null here, while a positive side is kept: 5 x 0 remains 5 x 0.
    if (width <= 0 || height <= 0) {
        width_ = std::max<std::int64_t>(width, 0);
        height_ = std::max<std::int64_t>(height, 0);
        return;
    }
    auto count = static_cast<std::size_t>(width * height * 4);
    if (fill == RGBA::clear) {
        storage_ = std::make_shared<std::vector<std::uint8_t>>(count, 0);
        return;
    }
    storage_ = std::make_shared<std::vector<std::uint8_t>>(count);
    std::uint8_t* bytes = storage_->data();
    std::size_t row = static_cast<std::size_t>(width) * 4;
    for (std::size_t i = 0; i < row; i += 4) {
        bytes[i] = fill.r;
        bytes[i + 1] = fill.g;
        bytes[i + 2] = fill.b;
        bytes[i + 3] = fill.a;
    }
    // The first row serves as the pattern that the others are copied from.
    for (std::int64_t y = 1; y < height; ++y)
        std::memcpy(bytes + static_cast<std::size_t>(y) * row, bytes, row);
}

Bitmap::Bitmap(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels)
    : width_(width)
    , height_(height)
    , storage_(std::make_shared<std::vector<std::uint8_t>>(std::move(pixels)))
{
}

const std::vector<std::uint8_t>& Bitmap::pixels() const
{
    return storage_ ? *storage_ : emptyPixels();
}

// A reference obtained here should not be kept across a copy of the bitmap: writing through it
// later would change the copy too, since only this call separates the storage.
std::vector<std::uint8_t>& Bitmap::mutablePixels()
{
    makeUnique();
    return *storage_;
}

// After this call storage_ is non-null and has a single owner. It may replace the vector, so
// pointers into the pixels must be taken afterwards.
void Bitmap::makeUnique()
{
    if (!storage_)
        storage_ = std::make_shared<std::vector<std::uint8_t>>();
    else if (storage_.use_count() > 1)
        storage_ = std::make_shared<std::vector<std::uint8_t>>(*storage_);
}

RGBA Bitmap::pixel(std::int64_t x, std::int64_t y) const
{
    // This test also guards the pointer below, since with a zero side no point passes it.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return RGBA::clear;
    const std::uint8_t* p = storage_->data() + static_cast<std::size_t>((y * width_ + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

void Bitmap::setPixel(std::int64_t x, std::int64_t y, RGBA color)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    makeUnique();
    std::uint8_t* p = storage_->data() + static_cast<std::size_t>((y * width_ + x) * 4);
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    p[3] = color.a;
}

void Bitmap::fill(const IntRect& rect, RGBA color)
{
    IntRect clipped = rect.intersection(bounds());
    if (clipped.isEmpty())
        return;
    makeUnique();
    std::uint8_t* bytes = storage_->data();
    std::size_t rowBytes = static_cast<std::size_t>(clipped.width) * 4;
    std::uint8_t* first = bytes + static_cast<std::size_t>((clipped.y * width_ + clipped.x) * 4);
    for (std::size_t i = 0; i < rowBytes; i += 4) {
        first[i] = color.r;
        first[i + 1] = color.g;
        first[i + 2] = color.b;
        first[i + 3] = color.a;
    }
    // Copies the finished first row; rows of the clipped rectangle never overlap each other.
    for (std::int64_t y = clipped.y + 1; y < clipped.maxY(); ++y)
        std::memcpy(bytes + static_cast<std::size_t>((y * width_ + clipped.x) * 4), first, rowBytes);
}

void Bitmap::draw(const Bitmap& sourceBitmap, std::optional<IntRect> from, IntPoint at, BlendMode mode)
{
    IntRect requested = from.value_or(sourceBitmap.bounds());
    IntRect s = requested.intersection(sourceBitmap.bounds());
    // Moves the target by whatever was clipped off the source's left and top. A request from x =
    // -2 drawn at 5 starts at source 0 and lands at 7.
    IntPoint d0(at.x + s.x - requested.x, at.y + s.y - requested.y);
    IntRect d = IntRect(d0, s.size()).intersection(bounds());
    if (d.isEmpty())
        return;
    // Holding the source keeps its bytes alive and unchanged while this storage becomes our own.
    Bitmap source = sourceBitmap;
    makeUnique();
    const std::uint8_t* src = source.storage_->data();
    std::uint8_t* dst = storage_->data();
    // Adds what the destination clipped off. Drawn at x = -3, the visible part begins at 0, so
    // reading starts 3 pixels further into the source.
    std::int64_t sx = s.x + d.x - d0.x;
    std::int64_t sy = s.y + d.y - d0.y;
    std::size_t rowBytes = static_cast<std::size_t>(d.width) * 4;
    for (std::int64_t j = 0; j < d.height; ++j) {
        const std::uint8_t* srow = src + static_cast<std::size_t>(((sy + j) * source.width_ + sx) * 4);
        std::uint8_t* drow = dst + static_cast<std::size_t>(((d.y + j) * width_ + d.x) * 4);
        if (mode == BlendMode::copy) {
            std::memmove(drow, srow, rowBytes);
        } else {
            for (std::size_t i = 0; i < rowBytes; i += 4)
                blendOver(srow + i, drow + i);
        }
    }
}

void Bitmap::applyAlphaMask(std::span<const std::uint8_t> mask)
{
    // A mask of the wrong length is ignored as a whole, leaving the pixels unchanged.
    if (!storage_ || mask.size() * 4 != storage_->size())
        return;
    makeUnique();
    std::uint8_t* bytes = storage_->data();
    for (std::size_t i = 0; i < mask.size(); ++i)
        bytes[i * 4 + 3] = mask[i];
}

void Bitmap::makeOpaque()
{
    if (!storage_ || storage_->empty())
        return;
    makeUnique();
    std::uint8_t* bytes = storage_->data();
    for (std::size_t i = 3; i < storage_->size(); i += 4)
        bytes[i] = 255;
}

Bitmap Bitmap::cropped(const IntRect& rect) const
{
    Bitmap result(std::max<std::int64_t>(rect.width, 0), std::max<std::int64_t>(rect.height, 0));
    IntRect s = rect.intersection(bounds());
    if (s.isEmpty() || result.width_ == 0 || result.height_ == 0)
        return result;
    // The offset keeps the picture in place when the rectangle starts outside: with rect.x = -2,
    // source column 0 lands in column 2.
    result.draw(*this, s, IntPoint(s.x - rect.x, s.y - rect.y), BlendMode::copy);
    return result;
}

std::string Bitmap::sha256() const
{
    const auto& bytes = pixels();
    return core::FileDigest::sha256(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string Bitmap::rgbaData() const
{
    const auto& bytes = pixels();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

QImage Bitmap::toQImage() const
{
    if (width_ <= 0 || height_ <= 0)
        return {};
    // The image reads the shared pixels in place; the bitmap copies them before any change of its
    // own (the image holds a reference), and the image copies them before any change of its.
    auto* hold = new std::shared_ptr<const std::vector<std::uint8_t>>(storage_);
    QImage image((*hold)->data(), static_cast<int>(width_), static_cast<int>(height_),
                 static_cast<qsizetype>(width_) * 4, QImage::Format_RGBA8888,
                 [](void* info) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(info); }, hold);
    if (image.isNull()) {
        // A null image has not taken over the cleanup, so the reference is released here.
        delete hold;
        return {};
    }
    return image;
}

std::optional<std::string> Bitmap::pngData() const
{
    QImage image = toQImage();
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool Bitmap::operator==(const Bitmap& other) const
{
    // Shared storage settles equality without reading pixels. Otherwise pixels() makes null and
    // empty storage compare equal.
    return width_ == other.width_ && height_ == other.height_
           && (storage_ == other.storage_ || pixels() == other.pixels());
}

} // namespace skinkit

// Hashes what operator== compares, so equal bitmaps hash alike, whether or not they share storage.
// The pixel bytes go through 64-bit FNV-1a, whose cost grows with the image size.
std::size_t std::hash<skinkit::Bitmap>::operator()(const skinkit::Bitmap& bitmap) const noexcept
{
    using skinkit::detail::hashCombine;
    const auto& bytes = bitmap.pixels();
    std::size_t seed = hashCombine(0, static_cast<std::uint64_t>(bitmap.width()));
    seed = hashCombine(seed, static_cast<std::uint64_t>(bitmap.height()));
    seed = hashCombine(seed, bytes.size());
    std::uint64_t fnv = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : bytes)
        fnv = (fnv ^ byte) * 0x100000001b3ull;
    return hashCombine(seed, fnv);
}
