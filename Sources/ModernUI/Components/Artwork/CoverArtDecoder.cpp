/*
 * Turns the raw bytes of a picture into a QImage with one fixed pixel layout. decode() lets
 * sniff() pick the format, has Qt's reader report the size before it reads pixels, and gives back
 * nothing as soon as a step fails.
 */
#include "ModernUI/Components/Artwork/CoverArtDecoder.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace modernui::CoverArtDecoder {

std::optional<Format> sniff(std::string_view bytes)
{
    if (bytes.starts_with(std::string_view("\xFF\xD8\xFF", 3)))
        return Format::jpeg;
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8)))
        return Format::png;
    return std::nullopt;
}

std::optional<QImage> decode(std::string_view bytes)
{
    const auto format = sniff(bytes);
    if (!format)
        return std::nullopt;
    // The reader only reads; the bytes outlive it.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer, *format == Format::jpeg ? QByteArrayLiteral("jpeg") : QByteArrayLiteral("png"));
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(allocationLimitMiB);
    const QSize size = reader.size();
    // An 8192 x 4096 picture passes this check but needs 128 MiB at 32 bits, so the allocation
    // limit makes read() fail below.
    if (!size.isValid() || size.isEmpty() || size.width() > largestSide || size.height() > largestSide)
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace modernui::CoverArtDecoder
