#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The first index from `from` on whose value is not zero; `count` if there is none.
int nextNonZero(const std::uint16_t* values, int from, int count)
{
    int i = std::min(from, count);
    for (; i + 4 <= count; i += 4) {
        std::uint64_t four = 0;
        std::memcpy(&four, values + i, sizeof four);
        if (four != 0)
            break;
    }
    while (i < count && values[i] == 0)
        ++i;
    return i;
}

// One box pass along a line of `count` values, `source` into `target`; zero outside. Sums stay
// in 32 bits: at most (2r + 1) x 65535 with r below 2^14. Shadows are mostly empty: runs whose
// window holds only zeros are skipped.
void linePass(const std::uint16_t* source, std::uint16_t* target, int count, int radius)
{
    const BoxDivider divide(static_cast<std::uint32_t>(2 * radius + 1));
    std::uint32_t sum = 0;
    for (int j = 0; j <= radius && j < count; ++j)
        sum += source[j];
    for (int i = 0; i < count; ++i) {
        if (sum == 0) {
            // Every output before the next non-zero value comes within reach is zero.
            const int next = nextNonZero(source, i + radius + 1, count);
            const int end = next >= count ? count : next - radius;
            if (end > i) {
                std::fill(target + i, target + end, std::uint16_t{0});
                i = end;
                if (i >= count)
                    break;
                sum = source[next];
            }
        }
        target[i] = divide(sum);
        if (i + radius + 1 < count)
            sum += source[i + radius + 1];
        if (i - radius >= 0)
            sum -= source[i - radius];
    }
}

// `source` (height rows of width) into `target` (width rows of height).
void transpose(const std::uint16_t* source, std::uint16_t* target, int width, int height)
{
    constexpr int block = 32;
    for (int y0 = 0; y0 < height; y0 += block) {
        for (int x0 = 0; x0 < width; x0 += block) {
            const int y1 = std::min(height, y0 + block);
            const int x1 = std::min(width, x0 + block);
            for (int y = y0; y < y1; ++y) {
                const std::uint16_t* in = source + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
                for (int x = x0; x < x1; ++x)
                    target[static_cast<std::size_t>(x) * static_cast<std::size_t>(height)
                           + static_cast<std::size_t>(y)] = in[x];
            }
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
    const int objectWidth = object.width();
    const int objectHeight = object.height();
    const int width = objectWidth + 2 * margin;
    const int height = objectHeight + 2 * margin;
    if (object.isNull() || width <= 0 || height <= 0)
        return;
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint16_t> alpha(area, 0);
    for (int y = 0; y < objectHeight; ++y) {
        const std::uint8_t* line = object.constScanLine(y);
        std::uint16_t* row = alpha.data() + static_cast<std::size_t>(y + margin) * width + margin;
        if (object.format() == QImage::Format_ARGB32_Premultiplied) {
            const auto* pixels = reinterpret_cast<const QRgb*>(line);
            for (int x = 0; x < objectWidth; ++x)
                row[x] = static_cast<std::uint16_t>(qAlpha(pixels[x]) * 257);
        } else {
            for (int x = 0; x < objectWidth; ++x)
                row[x] = static_cast<std::uint16_t>(line[4 * x + 3] * 257);
        }
    }
    std::vector<std::uint16_t> other(area);
    const auto swapped = [&] { alpha.swap(other); };
    const auto passes = [&](int lines, int length) {
        for (int radius : boxRadii(blur)) {
            if (radius <= 0)
                continue;
            for (int line = 0; line < lines; ++line) {
                const std::size_t start = static_cast<std::size_t>(line) * static_cast<std::size_t>(length);
                linePass(alpha.data() + start, other.data() + start, length, radius);
            }
            swapped();
        }
    };
    passes(height, width);
    // The column passes run along the rows of the transposed picture, read in memory order.
    transpose(alpha.data(), other.data(), width, height);
    swapped();
    passes(width, height);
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
    const bool argb = target.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* line = target.scanLine(y + at.y());
        for (int x = left; x < right; ++x) {
            const std::uint64_t value =
                alpha[static_cast<std::size_t>(x) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y)];
            std::uint8_t* pixel = line + 4 * (x + at.x());
            if (value == 0) {
                std::memset(pixel, 0, 4);
            } else if (argb) {
                const QRgb shade = qRgba(scaled(channels[0], value), scaled(channels[1], value),
                                         scaled(channels[2], value), scaled(channels[3], value));
                std::memcpy(pixel, &shade, sizeof shade);
            } else {
                for (int i = 0; i < 4; ++i)
                    pixel[i] = static_cast<std::uint8_t>(scaled(channels[i], value));
            }
        }
    }
}

} // namespace modernui::ShadowBlur
