#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace modernui::ShadowBlur {

namespace {

// One box pass over `count` values `stride` apart; zero outside. Sums stay in 32 bits: at most
// (2r + 1) x 65535 with r below 2^14.
void boxPass(std::uint16_t* values, int count, int stride, int radius, std::vector<std::uint16_t>& scratch)
{
    if (radius <= 0 || count <= 0)
        return;
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        scratch[static_cast<std::size_t>(i)] = values[static_cast<std::ptrdiff_t>(i) * stride];
    const std::uint32_t size = static_cast<std::uint32_t>(2 * radius + 1);
    auto at = [&](int i) -> std::uint32_t { return i < 0 || i >= count ? 0 : scratch[static_cast<std::size_t>(i)]; };
    std::uint32_t sum = 0;
    for (int j = -radius; j <= radius; ++j)
        sum += at(j);
    for (int i = 0; i < count; ++i) {
        values[static_cast<std::ptrdiff_t>(i) * stride] = static_cast<std::uint16_t>((sum + size / 2) / size);
        sum += at(i + radius + 1);
        sum -= at(i - radius);
    }
}

} // namespace

std::array<int, 3> boxRadii(double blur)
{
    // Box widths whose three passes have the variance of the Gaussian (Kovesi's choice of two
    // widths, w and w + 2).
    const double sigma = std::isfinite(blur) && blur > 0 ? blur / 2 : 0;
    const double ideal = std::sqrt(4 * sigma * sigma + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const double lowerCount = (12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4);
    const int smaller = static_cast<int>(std::lround(lowerCount));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i)
        radii[static_cast<std::size_t>(i)] = ((i < smaller ? lower : lower + 2) - 1) / 2;
    return radii;
}

int spread(double blur)
{
    const auto radii = boxRadii(blur);
    return radii[0] + radii[1] + radii[2];
}

void cast(const QImage& object, double blur, const QColor& color, QImage& target, QPoint at)
{
    const int margin = spread(blur);
    const int width = object.width() + 2 * margin;
    const int height = object.height() + 2 * margin;
    if (object.isNull() || width <= 0 || height <= 0)
        return;
    std::vector<std::uint16_t> alpha(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < object.height(); ++y) {
        const std::uint8_t* line = object.constScanLine(y);
        std::uint16_t* row = alpha.data() + static_cast<std::size_t>(y + margin) * width + margin;
        for (int x = 0; x < object.width(); ++x)
            row[x] = static_cast<std::uint16_t>(line[4 * x + 3] * 257);
    }
    std::vector<std::uint16_t> scratch;
    for (int radius : boxRadii(blur)) {
        for (int y = 0; y < height; ++y)
            boxPass(alpha.data() + static_cast<std::size_t>(y) * width, width, 1, radius, scratch);
    }
    for (int radius : boxRadii(blur)) {
        for (int x = 0; x < width; ++x)
            boxPass(alpha.data() + x, height, width, radius, scratch);
    }
    const QRgb premultiplied = qPremultiply(color.rgba());
    const std::uint64_t channels[4] = {
        static_cast<std::uint64_t>(qRed(premultiplied)), static_cast<std::uint64_t>(qGreen(premultiplied)),
        static_cast<std::uint64_t>(qBlue(premultiplied)), static_cast<std::uint64_t>(qAlpha(premultiplied))};
    auto scaled = [](std::uint64_t channel, std::uint64_t value) {
        return static_cast<int>((channel * value + 32767) / 65535);
    };
    const int top = std::max(0, -at.y());
    const int bottom = std::min(height, target.height() - at.y());
    const int left = std::max(0, -at.x());
    const int right = std::min(width, target.width() - at.x());
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* line = target.scanLine(y + at.y());
        const std::uint16_t* row = alpha.data() + static_cast<std::size_t>(y) * width;
        for (int x = left; x < right; ++x) {
            const std::uint64_t value = row[x];
            std::uint8_t* pixel = line + 4 * (x + at.x());
            for (int i = 0; i < 4; ++i)
                pixel[i] = static_cast<std::uint8_t>(scaled(channels[i], value));
        }
    }
}

} // namespace modernui::ShadowBlur
