/*
 * Turns the bytes of an image file into packed RGBA pixels or an error value. The 16-bit bitmap
 * decoder gets the first try; bytes it does not decode go on to a Qt reader, and the image from
 * there passes through normalise, which settles colour space, channel order and alpha. Both routes
 * compare the declared size with the limit first, so the later buffer arithmetic works on small
 * numbers.
 */
#include "SkinKit/Image/SheetDecoder.hpp"

#include <cstring>
#include <mutex>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include <fmt/format.h>

#include "SkinKit/Image/BMP16Decoder.hpp"

namespace skinkit {

std::string SheetDecodeError::description() const
{
    if (which == Case::tooLarge)
        return fmt::format("image too large ({}x{})", width, height);
    return "not a decodable image";
}

namespace SheetDecoder {

namespace {

// Qt's limit is process-wide. A 2048 x 2048 sheet needs 16 MiB, a conversion of it as much again.
constexpr int allocationLimitMiB = 64;

const char* formatOf(std::string_view data)
{
    if (data.starts_with("BM"))
        return "bmp";
    // The signature holds no zero byte, so the literal converts to a view of all eight bytes.
    if (data.starts_with("\x89PNG\r\n\x1a\n"))
        return "png";
    return nullptr;
}

} // namespace

std::expected<Bitmap, SheetDecodeError> normalise(const QImage& decoded)
{
    if (decoded.isNull())
        return std::unexpected(SheetDecodeError::undecodable());
    QImage image = decoded;
    // An image with no valid colour space is taken as sRGB already and left alone.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    // Premultiplying scales the colours by alpha, and the alpha bytes are overwritten further
    // down: white at alpha 128 becomes grey 128 and then opaque.
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::unexpected(SheetDecodeError::undecodable());
    const auto width = static_cast<std::int64_t>(image.width());
    const auto height = static_cast<std::int64_t>(image.height());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // QImage has its own line length, which need not equal rowBytes, so each row is copied
    // separately into the packed buffer.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(pixels.data() + std::size_t(y) * rowBytes, image.constScanLine(y), rowBytes);
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    return Bitmap(width, height, std::move(pixels));
}

std::expected<Bitmap, SheetDecodeError> decode(std::string_view data)
{
    if (auto header = BMP16Decoder::header(data)) {
        if (header->width > maxDimension || header->height > maxDimension)
            return std::unexpected(SheetDecodeError::tooLarge(header->width, header->height));
        // A readable header does not settle it: if this decoder returns nothing, control falls
        // through to the Qt route.
        if (auto bitmap = BMP16Decoder::decode(data, *header))
            return std::move(*bitmap);
    }
    const char* format = formatOf(data);
    if (!format)
        return std::unexpected(SheetDecodeError::undecodable());

    // The setting is shared by the whole process, so it is changed once. Zero means no limit in Qt
    // and is replaced as well; a stricter limit already in place stays.
    static std::once_flag limitSet;
    std::call_once(limitSet, [] {
        if (QImageReader::allocationLimit() == 0 || QImageReader::allocationLimit() > allocationLimitMiB)
            QImageReader::setAllocationLimit(allocationLimitMiB);
    });

    // Wraps the caller's bytes without copying them, so `data` must stay valid until the reader is
    // done, which is before this function returns.
    QByteArray bytes = QByteArray::fromRawData(data.data(), qsizetype(data.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::unexpected(SheetDecodeError::undecodable());
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    if (!reader.canRead())
        return std::unexpected(SheetDecodeError::undecodable());
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        return std::unexpected(SheetDecodeError::undecodable());
    if (size.width() > maxDimension || size.height() > maxDimension)
        return std::unexpected(SheetDecodeError::tooLarge(size.width(), size.height()));
    QImage image = reader.read();
    // The limit was checked against the announced size, so an image that comes out with another
    // size is refused.
    if (image.isNull() || image.size() != size)
        return std::unexpected(SheetDecodeError::undecodable());
    return normalise(image);
}

} // namespace SheetDecoder
} // namespace skinkit
