/*
 * Packs an icon's bitmaps into deflated bytes and rebuilds them on demand. The constructor strips
 * the row padding and compresses; unpack() reverses both with the size, format and pixel ratio
 * kept beside the bytes. Bitmaps keep their order, so an index means the same bitmap before and
 * after packing.
 */
#include "Shell/App/PackedIcon.hpp"

#include <cstddef>
#include <cstring>

namespace shell {

PackedIcon::PackedIcon(const IconImage& image)
{
    bitmaps_.reserve(image.size());
    for (const QImage& bitmap : image) {
        Bitmap packed{bitmap.size(), bitmap.format(), bitmap.devicePixelRatio(), {}};
        if (!bitmap.isNull()) {
            const auto row = static_cast<std::size_t>(bitmap.bytesPerLine());
            // QImage pads its scan lines: 3 pixels of 24 bits use 9 bytes of a 12-byte line, and
            // only those 9 are kept.
            const auto used = static_cast<std::size_t>(bitmap.width()) * static_cast<std::size_t>(bitmap.depth()) / 8;
            QByteArray rows(static_cast<qsizetype>(used * static_cast<std::size_t>(bitmap.height())),
                            Qt::Uninitialized);
            for (int y = 0; y < bitmap.height(); ++y)
                std::memcpy(rows.data() + static_cast<std::size_t>(y) * used, bitmap.constBits() + y * row, used);
            packed.bytes = qCompress(rows, 1);
            // qCompress leaves room for the worst case: give it back.
            packed.bytes.squeeze();
        }
        // A null bitmap is stored too, without bytes, so that later indexes do not shift.
        bitmaps_.push_back(std::move(packed));
    }
}

IconImage PackedIcon::unpack() const
{
    IconImage image;
    image.reserve(bitmaps_.size());
    for (std::size_t i = 0; i < bitmaps_.size(); ++i)
        image.push_back(unpack(i));
    return image;
}

QImage PackedIcon::unpack(std::size_t index) const
{
    const Bitmap& packed = bitmaps_.at(index);
    QImage bitmap(packed.size, packed.format);
    if (!bitmap.isNull()) {
        const QByteArray rows = qUncompress(packed.bytes);
        const auto used = static_cast<std::size_t>(bitmap.width()) * static_cast<std::size_t>(bitmap.depth()) / 8;
        // The copy reads exactly this many bytes; any other length gives a transparent bitmap of
        // the stored size instead.
        if (static_cast<std::size_t>(rows.size()) == used * static_cast<std::size_t>(bitmap.height())) {
            for (int y = 0; y < bitmap.height(); ++y)
                std::memcpy(bitmap.scanLine(y), rows.constData() + static_cast<std::size_t>(y) * used, used);
        } else {
            bitmap.fill(Qt::transparent);
        }
        bitmap.setDevicePixelRatio(packed.devicePixelRatio);
    }
    return bitmap;
}

} // namespace shell
