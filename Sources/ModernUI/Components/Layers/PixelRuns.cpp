// The engine's premultiplied pixel arithmetic, the runs of kept images and the in-place cut.
#include "ModernUI/Components/Layers/PixelRuns.hpp"

#include <QRgb>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace modernui::layerpainting {

namespace {

// Each channel of a premultiplied pixel times a / 255, rounded as Qt's raster engine rounds it
// (its BYTE_MUL), so that blends done here give the engine's own pixels.
std::uint32_t byteMul(std::uint32_t pixel, std::uint32_t a)
{
    std::uint64_t t = ((std::uint64_t{pixel} | (std::uint64_t{pixel} << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return static_cast<std::uint32_t>(t) | static_cast<std::uint32_t>(t >> 24);
}

// `top` laid over `bottom` in source-over, as the engine blends two premultiplied pixels.
std::uint32_t sourceOver(std::uint32_t top, std::uint32_t bottom)
{
    if (top >= 0xff000000u)
        return top;
    return top == 0 ? bottom : top + byteMul(bottom, 255 - (top >> 24));
}

// Each pixel of `line` that is not opaque laid over the same pixel of `below`. Inside a rounded
// picture nearly every pixel is opaque: four at a time are seen to be so and left.
void overWhereSeeThrough(QRgb* line, const QRgb* below, int count)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; x + 4 <= count; x += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(four, opaque), opaque)) == 0xffff)
            continue;
        for (int i = x; i < x + 4; ++i) {
            if (line[i] < 0xff000000u)
                line[i] = sourceOver(line[i], below[i]);
        }
    }
#endif
    for (; x < count; ++x) {
        if (line[x] < 0xff000000u)
            line[x] = sourceOver(line[x], below[x]);
    }
}

template <class Test>
PixelRuns findRuns(const QImage& image, Test picks)
{
    PixelRuns runs{image.cacheKey(), {0}, {}, QRect()};
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (!picks(line[x])) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < image.width() && picks(line[x]))
                ++x;
            runs.spans.emplace_back(from, x);
            runs.bounds |= QRect(from, y, x - from, 1);
        }
        runs.rowStart.push_back(static_cast<int>(runs.spans.size()));
    }
    return runs;
}

// The runs of a kept image (a mask, a rim), found again only when the image changes.
template <class Test>
const PixelRuns& keptRuns(std::array<PixelRuns, 4>& known, std::size_t& next, const QImage& image, Test picks)
{
    for (const PixelRuns& runs : known) {
        if (runs.key == image.cacheKey() && !runs.rowStart.empty())
            return runs;
    }
    PixelRuns& slot = known[next];
    next = (next + 1) % known.size();
    slot = findRuns(image, picks);
    return slot;
}

// The first pixel in [from, to) of a row whose alpha is not 0, else `to`; eight at a time over
// the clear stretches (a scene's picture is mostly clear).
int firstShown(const QRgb* line, int from, int to)
{
    int x = from;
    for (; x + 8 <= to; x += 8) {
        QRgb any = 0;
        for (int k = 0; k < 8; ++k)
            any |= line[x + k];
        if (qAlpha(any) != 0)
            break;
    }
    while (x < to && qAlpha(line[x]) == 0)
        ++x;
    return x;
}

// The last pixel in [from, to) of a row whose alpha is not 0, else from - 1.
int lastShown(const QRgb* line, int from, int to)
{
    int x = to;
    for (; x - 8 >= from; x -= 8) {
        QRgb any = 0;
        for (int k = 1; k <= 8; ++k)
            any |= line[x - k];
        if (qAlpha(any) != 0)
            break;
    }
    while (x > from && qAlpha(line[x - 1]) == 0)
        --x;
    return x - 1;
}

} // namespace

const PixelRuns& keptShownRuns(const QImage& image)
{
    thread_local std::array<PixelRuns, 4> known;
    thread_local std::size_t next = 0;
    return keptRuns(known, next, image, [](QRgb pixel) { return pixel != 0; });
}

void cutBetween(QImage& image, const QRect& area, const QImage& mask, const QImage& under, const QImage* over,
                const PixelRuns* laid)
{
    thread_local std::array<PixelRuns, 4> cuts;
    thread_local std::size_t nextCut = 0;
    const PixelRuns& cut = keptRuns(cuts, nextCut, mask, [](QRgb pixel) { return qAlpha(pixel) != 255; });
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(area.top() + y)) + area.left();
        const auto* coverage = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int i = cut.rowStart[static_cast<std::size_t>(y)]; i < cut.rowStart[static_cast<std::size_t>(y) + 1];
             ++i) {
            const auto [from, to] = cut.spans[static_cast<std::size_t>(i)];
            for (int x = from; x < to; ++x)
                line[x] = byteMul(line[x], qAlpha(coverage[x]));
        }
        const auto* below = reinterpret_cast<const QRgb*>(under.constScanLine(area.top() + y)) + area.left();
        overWhereSeeThrough(line, below, area.width());
        if (!laid)
            continue;
        auto* whole = reinterpret_cast<QRgb*>(image.scanLine(area.top() + y));
        const auto* above = reinterpret_cast<const QRgb*>(over->constScanLine(area.top() + y));
        const auto row = static_cast<std::size_t>(area.top() + y);
        for (int i = laid->rowStart[row]; i < laid->rowStart[row + 1]; ++i) {
            const auto [from, to] = laid->spans[static_cast<std::size_t>(i)];
            for (int x = from; x < to; ++x)
                whole[x] = sourceOver(above[x], whole[x]);
        }
    }
}

void copyOutside(QImage& image, const QImage& under, const QRect& area)
{
    const auto rowBytes = static_cast<std::size_t>(under.width()) * 4;
    for (int y = 0; y < under.height(); ++y) {
        if (y < area.top() || y > area.bottom()) {
            std::memcpy(image.scanLine(y), under.constScanLine(y), rowBytes);
            continue;
        }
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* from = reinterpret_cast<const QRgb*>(under.constScanLine(y));
        std::copy(from, from + area.left(), to);
        std::copy(from + area.right() + 1, from + under.width(), to + area.right() + 1);
    }
}

// Between the first and the last rows that show anything, a row is read only outside the columns
// found so far.
QRect shownBounds(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    const auto row = [&](int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y)); };
    int top = 0;
    int left = width;
    while (top < height && (left = firstShown(row(top), 0, width)) == width)
        ++top;
    if (top == height)
        return QRect();
    int right = lastShown(row(top), left, width);
    int bottom = height - 1;
    while (bottom > top && firstShown(row(bottom), 0, width) == width)
        --bottom;
    for (int y = top + 1; y <= bottom; ++y) {
        const QRgb* line = row(y);
        left = std::min(left, firstShown(line, 0, left));
        right = std::max(right, lastShown(line, right + 1, width));
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace modernui::layerpainting
