/*
 * Copies packed pixel words into a new image that owns its memory, after checking that the size is
 * positive and the words suffice.
 */
#include "ModernUI/Drawing/PixelWords.hpp"

#include <bit>
#include <cstring>

namespace modernui::PixelWords {

QImage image(std::span<const std::uint32_t> words, int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    const auto columns = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    // Dividing avoids overflow in width times height: 10 words at 4 columns give 2 full rows, so a
    // height of 3 is refused.
    if (words.size() / columns < rows)
        return {};
    QImage out(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return {};
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint32_t* source = words.data() + y * columns;
        std::uint8_t* line = out.scanLine(static_cast<int>(y));
        // The format wants bytes in the order red, green, blue, alpha. A little-endian word
        // 0x80402010 already lies in memory as 10 20 40 80; elsewhere the shifts produce that
        // order.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(line, source, columns * 4);
        } else {
            for (std::size_t x = 0; x < columns; ++x) {
                const std::uint32_t word = source[x];
                line[4 * x] = static_cast<std::uint8_t>(word);
                line[4 * x + 1] = static_cast<std::uint8_t>(word >> 8);
                line[4 * x + 2] = static_cast<std::uint8_t>(word >> 16);
                line[4 * x + 3] = static_cast<std::uint8_t>(word >> 24);
            }
        }
    }
    return out;
}

} // namespace modernui::PixelWords
