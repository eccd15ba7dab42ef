/*
 * Makes the dancing and resting icon images from PNG files found beside the feed catalogue. Each
 * image is scaled to a set of square sizes as raw RGBA bytes. The change from resting to dancing
 * is then added onto the system's drawing of the icon, unless that drawing differs too much where
 * the change falls, in which case the source images are used as they are. The folder search feeds
 * both the full set and the plain application icon.
 */
#include "Shell/App/DockIcon.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QImageReader>
#include <QPainter>

#include "Feeds/BundledFeed.hpp"

namespace shell::DockIcon {

Bytes rgba(const QImage& image, int side)
{
    QImage bitmap(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return {};
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, side, side), image);
    }
    // Rows are copied one at a time into a buffer without padding, so the other functions can
    // index by side alone.
    Bytes bytes(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        std::memcpy(bytes.data() + static_cast<std::size_t>(y) * side * 4, bitmap.constScanLine(y),
                    static_cast<std::size_t>(side) * 4);
    return bytes;
}

int restyle(const Bytes& system, const Bytes& resting, const Bytes& dancing)
{
    // Buffers of unequal size cannot be compared and count as the largest possible difference.
    if (system.size() != resting.size() || resting.size() != dancing.size())
        return 255;
    int most = 0;
    for (std::size_t i = 0; i < resting.size(); ++i) {
        // Only bytes that the dancing image changes are measured. With system 200 and resting 190,
        // the difference of 10 counts if dancing is 50, but not if it is 190 too.
        if (dancing[i] != resting[i])
            most = std::max(most, std::abs(int(system[i]) - int(resting[i])));
    }
    return most;
}

std::optional<Bytes> composite(const Bytes& system, const Bytes& resting, const Bytes& dancing)
{
    if (system.size() != resting.size() || resting.size() != dancing.size())
        return std::nullopt;
    Bytes out = system;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Adds the dancing change to the system's byte: system 100, resting 90 and dancing 140
        // give 150. Clamping keeps 250 + 140 - 90 = 300 at 255 instead of wrapping.
        if (dancing[i] != resting[i])
            out[i] = static_cast<std::uint8_t>(std::clamp(int(system[i]) + int(dancing[i]) - int(resting[i]), 0, 255));
    }
    return out;
}

QImage rep(const Bytes& bytes, int side)
{
    QImage bitmap(side, side, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return bitmap;
    bitmap.fill(Qt::transparent);
    // Bytes of another length are not copied, and the image stays transparent.
    if (bytes.size() == static_cast<std::size_t>(side) * side * 4) {
        for (int y = 0; y < side; ++y)
            std::memcpy(bitmap.scanLine(y), bytes.data() + static_cast<std::size_t>(y) * side * 4,
                        static_cast<std::size_t>(side) * 4);
    }
    // The ratio grows with the side, so every size covers the same logical area.
    bitmap.setDevicePixelRatio(static_cast<qreal>(side) / points);
    return bitmap;
}

DockIcons icons(const QImage& resting, const QImage& dancing, const QImage& system)
{
    IconImage composed;
    for (const int side : sides) {
        const Bytes r = rgba(resting, side);
        // Where the resting image stands in for the system's, it is scaled once.
        const Bytes ownSystem = &system == &resting ? Bytes() : rgba(system, side);
        const Bytes& s = &system == &resting ? r : ownSystem;
        const Bytes d = rgba(dancing, side);
        const int measure = restyle(s, r, d);
        auto bytes = composite(s, r, d);
        // One size that fails drops those already composed and returns the unscaled sources for
        // the whole set.
        if (measure > restyleThreshold || !bytes) {
            return DockIcons{IconImage{resting}, IconImage{dancing},
                             "raw: the system draws the icon differently (by up to " + std::to_string(measure) + " at "
                                 + std::to_string(side) + " px)"};
        }
        composed.push_back(rep(*bytes, side));
    }
    // No resting image is given: at rest the icon in place already serves.
    return DockIcons{std::nullopt, std::move(composed), "system"};
}

namespace {

std::optional<QImage> readPNG(const std::filesystem::path& file)
{
    QImageReader reader(QString::fromStdString(file.string()), "png");
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

std::optional<DockIcons> icons(const std::filesystem::path& folder)
{
    auto resting = readPNG(folder / restingFile);
    auto dancing = readPNG(folder / dancingFile);
    if (!resting || !dancing)
        return std::nullopt;
    // Passing the same object as resting and system makes the measured difference 0 and the
    // composite equal to the scaled dancing image.
    return icons(*resting, *dancing, *resting);
}

std::vector<std::filesystem::path> folders()
{
    std::vector<std::filesystem::path> found;
    // Beside the shipped catalogue: <prefix>/share/quillbox/icons, <build>/Resources/icons.
    for (const auto& catalog : feeds::ApplicationPackage::current().resourceFolders())
        found.push_back(catalog.parent_path() / "icons");
    return found;
}

std::optional<IconImage> applicationIcon()
{
    for (const auto& folder : folders()) {
        auto resting = readPNG(folder / restingFile);
        if (!resting)
            continue;
        // The sizes of the dancing set, so a taskbar that picks one gets the same from both.
        IconImage image;
        // Packing to bytes and back gives each size the same pixel format and ratio as the
        // composed set.
        for (const int side : sides)
            image.push_back(rep(rgba(*resting, side), side));
        return image;
    }
    return std::nullopt;
}

std::optional<DockIcons> installedIcons()
{
    // A folder lacking either readable image is passed over, so a set never mixes files from two
    // folders.
    for (const auto& folder : folders()) {
        if (auto set = icons(folder))
            return set;
    }
    return std::nullopt;
}

} // namespace shell::DockIcon
