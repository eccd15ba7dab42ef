#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace modernui::ShadowBlur {

namespace {

// Rounded division by the box size, as a multiply and a shift: exact for every sum a box can
// hold (n < size x 2^16 and size below 2^15, so n x size < 2^shift and n x factor < 2^62).
struct BoxDivider {
    explicit BoxDivider(std::uint32_t size)
        : half(size / 2)
    {
        int bits = 0;
        while ((1u << bits) < size)
            ++bits;
        shift = 16 + 2 * bits;
        factor = ((std::uint64_t{1} << shift) + size - 1) / size;
    }
    std::uint16_t operator()(std::uint32_t sum) const
    {
        return static_cast<std::uint16_t>((static_cast<std::uint64_t>(sum + half) * factor) >> shift);
    }
    std::uint32_t half;
    int shift = 0;
    std::uint64_t factor = 0;
};

// One box pass along a row of `count` values, `source` into `target`; zero outside. Sums stay
// in 32 bits: at most (2r + 1) x 65535 with r below 2^14.
void rowPass(const std::uint16_t* source, std::uint16_t* target, int count, int radius)
{
    const BoxDivider divide(static_cast<std::uint32_t>(2 * radius + 1));
    std::uint32_t sum = 0;
    for (int j = 0; j <= radius && j < count; ++j)
        sum += source[j];
    for (int i = 0; i < count; ++i) {
        target[i] = divide(sum);
        if (i + radius + 1 < count)
            sum += source[i + radius + 1];
        if (i - radius >= 0)
            sum -= source[i - radius];
    }
}

// The same pass down every column at once, a row at a time, so memory is read in order.
void columnPass(const std::uint16_t* source, std::uint16_t* target, int width, int height, int radius,
                std::vector<std::uint32_t>& sums)
{
    const BoxDivider divide(static_cast<std::uint32_t>(2 * radius + 1));
    const auto row = [width](auto* values, int y) {
        return values + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    };
    sums.assign(static_cast<std::size_t>(width), 0);
    for (int j = 0; j <= radius && j < height; ++j) {
        const std::uint16_t* in = row(source, j);
        for (int x = 0; x < width; ++x)
            sums[static_cast<std::size_t>(x)] += in[x];
    }
    for (int y = 0; y < height; ++y) {
        std::uint16_t* out = row(target, y);
        for (int x = 0; x < width; ++x)
            out[x] = divide(sums[static_cast<std::size_t>(x)]);
        if (y + radius + 1 < height) {
            const std::uint16_t* in = row(source, y + radius + 1);
            for (int x = 0; x < width; ++x)
                sums[static_cast<std::size_t>(x)] += in[x];
        }
        if (y - radius >= 0) {
            const std::uint16_t* in = row(source, y - radius);
            for (int x = 0; x < width; ++x)
                sums[static_cast<std::size_t>(x)] -= in[x];
        }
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
    std::vector<std::uint16_t> other(alpha.size());
    const auto swapped = [&] { alpha.swap(other); };
    for (int radius : boxRadii(blur)) {
        if (radius <= 0)
            continue;
        for (int y = 0; y < height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            rowPass(alpha.data() + at, other.data() + at, width, radius);
        }
        swapped();
    }
    std::vector<std::uint32_t> sums;
    for (int radius : boxRadii(blur)) {
        if (radius <= 0)
            continue;
        columnPass(alpha.data(), other.data(), width, height, radius, sums);
        swapped();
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
