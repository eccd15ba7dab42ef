/*
 * Flattens a skin view's layers into one bitmap, scales bitmaps by picking single source pixels,
 * and hashes bytes. The functions share no state and call none of each other, so a caller chains
 * them as needed. Both picture functions return a new bitmap and leave their input's pixels alone.
 */
#include "Shell/Styles/SkinPicture.hpp"

#include "Core/FileDigest.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinKit/Render/WindowKind.hpp"
#include "SkinUI/SkinView.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

namespace shell::SkinPicture {

std::optional<skinkit::Bitmap> composite(skinui::SkinView& view)
{
    if (!view.baseBitmap())
        return std::nullopt;
    // The layers are drawn onto a copy, so the view's own base stays free of them.
    skinkit::Bitmap picture = *view.baseBitmap();
    const skinkit::WindowKind kind = view.kind();
    if (kind == skinkit::WindowKind::main && view.marqueeBitmap()) {
        const auto& text = skinkit::MainLayout::marqueeText;
        picture.draw(*view.marqueeBitmap(), std::nullopt, {text.x, text.y}, skinkit::Bitmap::BlendMode::copy);
    }
    if (view.isVisualizerShown() && view.visualizerBitmap()) {
        // Only the shade window has its own visualiser position; every other kind takes the main
        // window's.
        const auto& area =
            kind == skinkit::WindowKind::shade ? skinkit::ShadeLayout::visualizer : skinkit::MainLayout::visualizer;
        picture.draw(*view.visualizerBitmap(), std::nullopt, {area.x, area.y}, skinkit::Bitmap::BlendMode::copy);
    }
    return picture;
}

skinkit::Bitmap resized(const skinkit::Bitmap& bitmap, skinkit::IntSize size)
{
    if (size.width <= 0 || size.height <= 0 || (size.width == bitmap.width() && size.height == bitmap.height()))
        return bitmap;
    if (bitmap.width() <= 0 || bitmap.height() <= 0)
        return skinkit::Bitmap(size.width, size.height);
    const std::vector<std::uint8_t>& source = bitmap.pixels();
    std::vector<std::uint8_t> target(static_cast<std::size_t>(size.width * size.height * 4));
    std::vector<std::int64_t> columns(static_cast<std::size_t>(size.width));
    // Twice the pixel centre, x + 0.5, keeps the sum in integers: from width 2 to 4, columns 0 to
    // 3 read 0, 0, 1, 1. The result stays below the source width.
    for (std::int64_t x = 0; x < size.width; ++x)
        columns[static_cast<std::size_t>(x)] = (2 * x + 1) * bitmap.width() / (2 * size.width);
    const auto rowBytes = static_cast<std::size_t>(size.width * 4);
    // No source row is -1, so row 0 is sampled and the copy from the row above never reaches
    // before the buffer.
    std::int64_t previousRow = -1;
    for (std::int64_t y = 0; y < size.height; ++y) {
        const std::int64_t sourceRow = (2 * y + 1) * bitmap.height() / (2 * size.height);
        std::uint8_t* to = target.data() + static_cast<std::size_t>(y) * rowBytes;
        // Source rows only grow with y: a row that samples the same one as the row above equals it.
        if (sourceRow == previousRow) {
            std::memcpy(to, to - rowBytes, rowBytes);
            continue;
        }
        previousRow = sourceRow;
        const std::uint8_t* from = source.data() + sourceRow * bitmap.width() * 4;
        for (std::int64_t x = 0; x < size.width; ++x)
            std::memcpy(to + x * 4, from + columns[static_cast<std::size_t>(x)] * 4, 4);
    }
    return skinkit::Bitmap(size.width, size.height, std::move(target));
}

std::string sha256(std::string_view bytes)
{
    return core::FileDigest::sha256(bytes);
}

} // namespace shell::SkinPicture
