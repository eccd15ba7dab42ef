/*
 * Draws a small opaque noise tile from a fixed seed and keeps it; callers get QImage copies that
 * share its pixels until a holder writes to its own.
 */
#include "ModernUI/Components/Chrome/GrainImage.hpp"

#include <cstdint>

namespace modernui {

namespace {

constexpr int grainSide = 96;
constexpr std::uint64_t grainSeed = 0x9E3779B97F4A7C15ULL;

std::optional<QImage> makeGrainImage()
{
    QImage image(grainSide, grainSide, QImage::Format_RGBX8888);
    if (image.isNull())
        return std::nullopt;
    std::uint64_t state = grainSeed;
    for (int y = 0; y < grainSide; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < grainSide; ++x) {
            // xorshift maps zero to zero, so the state has to start nonzero or the whole tile
            // would come out black.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const auto v = static_cast<std::uint8_t>(state >> 56);
            std::uint8_t* pixel = row + 4 * x;
            pixel[0] = v;
            pixel[1] = v;
            pixel[2] = v;
            pixel[3] = 255;
        }
    }
    return image;
}

} // namespace

std::optional<QImage> grainImage()
{
    static const std::optional<QImage> image = makeGrainImage();
    return image;
}

} // namespace modernui
