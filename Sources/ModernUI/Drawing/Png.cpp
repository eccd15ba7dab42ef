/*
 * Encodes a picture to PNG in memory first, then hands the finished bytes to the atomic file
 * writer, so an encoding failure never reaches the file.
 */
#include "ModernUI/Drawing/Png.hpp"

#include "Core/AtomicFile.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

namespace modernui::Png {

std::optional<std::string> encode(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    // Built with an explicit length because PNG data contains zero bytes, which would end a C
    // string early.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::expected<void, std::error_code> write(const QImage& image, const std::filesystem::path& path)
{
    const auto bytes = encode(image);
    if (!bytes)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return core::AtomicFile::write(path, *bytes);
}

} // namespace modernui::Png
