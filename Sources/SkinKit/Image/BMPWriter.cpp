/*
 * Serialises a bitmap into one string: the headers field by field, then the rows from the bottom
 * up. The order of the append calls is the file layout, so none can be moved or dropped without
 * shifting what follows.
 */
#include "SkinKit/Image/BMPWriter.hpp"

#include "SkinKit/Zip/ByteAppend.hpp"

namespace skinkit::BMPWriter {

std::string encode(const Bitmap& bitmap)
{
    const std::int64_t width = bitmap.width();
    const std::int64_t height = bitmap.height();
    // Rounds the row up to a multiple of 4: width 5 needs 15 bytes and takes 16.
    const std::int64_t rowSize = (width * 3 + 3) / 4 * 4;
    const std::int64_t imageSize = rowSize * height;
    std::string out;
    out.reserve(static_cast<std::size_t>(54 + imageSize));
    out += "BM";
    appendU32(out, static_cast<std::uint32_t>(54 + imageSize));
    appendU32(out, 0);
    appendU32(out, 54);
    appendU32(out, 40);
    appendU32(out, static_cast<std::uint32_t>(width));
    // A positive height tells readers that the bottom row comes first, matching the loop below.
    appendU32(out, static_cast<std::uint32_t>(height));
    appendU16(out, 1);
    appendU16(out, 24);
    appendU32(out, 0);
    appendU32(out, static_cast<std::uint32_t>(imageSize));
    appendU32(out, 2835);
    appendU32(out, 2835);
    appendU32(out, 0);
    appendU32(out, 0);
    const auto& pixels = bitmap.pixels();
    // Reused for each row; the pixel loop never touches the padding at its end, which stays zero.
    std::string row(static_cast<std::size_t>(rowSize), '\0');
    for (std::int64_t y = height - 1; y >= 0; --y) {
        const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(y * width * 4);
        for (std::int64_t x = 0; x < width; ++x) {
            // The file stores blue, green, red.
            row[static_cast<std::size_t>(x * 3)] = static_cast<char>(source[x * 4 + 2]);
            row[static_cast<std::size_t>(x * 3 + 1)] = static_cast<char>(source[x * 4 + 1]);
            row[static_cast<std::size_t>(x * 3 + 2)] = static_cast<char>(source[x * 4]);
        }
        out += row;
    }
    return out;
}

} // namespace skinkit::BMPWriter
