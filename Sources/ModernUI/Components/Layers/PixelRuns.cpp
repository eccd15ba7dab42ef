// The engine's premultiplied pixel arithmetic, the runs of kept images and the in-place cut.
#include "ModernUI/Components/Layers/PixelRuns.hpp"
#include "ModernUI/Components/Layers/ImageRows.hpp"

#include "ModernUI/Components/Layers/PixelLanes.hpp"

#include <QRgb>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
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
void overWhereSeeThroughWide(QRgb* line, const QRgb* below, int count);
bool pixelsWide();

void overWhereSeeThrough(QRgb* line, const QRgb* below, int count)
{
#if defined(__x86_64__)
    if (pixelsWide()) {
        overWhereSeeThroughWide(line, below, count);
        return;
    }
#endif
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
    PixelRuns runs{image.cacheKey(), {0}, {}, QRect(), {}};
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
            runs.pixels.insert(runs.pixels.end(), line + from, line + x);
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

#ifdef __SSE2__
// Whether none of the four pixels from `line` shows anything, or of the sixteen with `Sixteen`.
template <bool Sixteen>
inline bool clearPixels(const QRgb* line)
{
    const auto four = [line](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at)); };
    __m128i any = four(0);
    if constexpr (Sixteen)
        any = _mm_or_si128(_mm_or_si128(any, four(4)), _mm_or_si128(four(8), four(12)));
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, alpha), _mm_setzero_si128())) == 0xffff;
}
#endif

bool pixelsWide();
int firstShownWide(const QRgb* line, int from, int to);
int lastShownWide(const QRgb* line, int from, int to);

// The first pixel in [from, to) of a row whose alpha is not 0, else `to`; sixteen at a time over
// the clear stretches (a scene's picture is mostly clear).
int firstShown(const QRgb* line, int from, int to)
{
#if defined(__x86_64__)
    if (pixelsWide())
        return firstShownWide(line, from, to);
#endif
    int x = from;
#ifdef __SSE2__
    while (x + 16 <= to && clearPixels<true>(line + x))
        x += 16;
    while (x + 4 <= to && clearPixels<false>(line + x))
        x += 4;
#endif
    while (x < to && qAlpha(line[x]) == 0)
        ++x;
    return x;
}

// The last pixel in [from, to) of a row whose alpha is not 0, else from - 1.
int lastShown(const QRgb* line, int from, int to)
{
#if defined(__x86_64__)
    if (pixelsWide())
        return lastShownWide(line, from, to);
#endif
    int x = to;
#ifdef __SSE2__
    while (x - 16 >= from && clearPixels<true>(line + x - 16))
        x -= 16;
    while (x - 4 >= from && clearPixels<false>(line + x - 4))
        x -= 4;
#endif
    while (x > from && qAlpha(line[x - 1]) == 0)
        --x;
    return x - 1;
}

#ifdef __SSE2__
using pixellanes::overFour;
#endif

thread_local bool narrowPixelLanesOnly = false;

#if defined(__x86_64__)
#define WIDE_PIXELS __attribute__((target("avx512f,avx512bw")))

// Sixteen pixels a step in AVX-512's lanes, rounded as overFour rounds: the same bytes.
bool pixelsWide()
{
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return wide && !narrowPixelLanesOnly;
}

using pixellanes::laneMulWide;
using pixellanes::WideWords;

WIDE_PIXELS inline __m512i overSixteen(__m512i source, __m512i destination)
{
    const auto s = reinterpret_cast<WideWords>(source);
    const auto d = reinterpret_cast<WideWords>(destination);
    WideWords inverse = 255 - (s >> 24);
    inverse |= inverse << 16;
    const WideWords rb = laneMulWide(d & 0x00ff00ff, inverse);
    const WideWords ag = laneMulWide((d >> 8) & 0x00ff00ff, inverse);
    return reinterpret_cast<__m512i>(s + (rb | (ag << 8)));
}

// The pixels of the sixteen from x that lie before `count`.
inline __mmask16 sixteenFrom(int x, int count)
{
    return count - x >= 16 ? __mmask16(0xffff) : static_cast<__mmask16>((1u << (count - x)) - 1);
}

// overWhereSeeThrough sixteen pixels a step: an opaque pixel laid over another stays itself.
WIDE_PIXELS void overWhereSeeThroughWide(QRgb* line, const QRgb* below, int count)
{
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xff000000u));
    for (int x = 0; x < count; x += 16) {
        const __mmask16 pixels = sixteenFrom(x, count);
        const __m512i s = _mm512_maskz_loadu_epi32(pixels, line + x);
        if (_mm512_mask_cmpneq_epi32_mask(pixels, _mm512_and_si512(s, opaque), opaque) == 0)
            continue;
        _mm512_mask_storeu_epi32(line + x, pixels, overSixteen(s, _mm512_maskz_loadu_epi32(pixels, below + x)));
    }
}

// firstShown and lastShown sixteen pixels a step, the ends under a mask.
WIDE_PIXELS int firstShownWide(const QRgb* line, int from, int to)
{
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xff000000u));
    for (int x = from; x < to; x += 16) {
        const __mmask16 pixels = sixteenFrom(x, to);
        const __mmask16 shown = _mm512_mask_test_epi32_mask(pixels, _mm512_maskz_loadu_epi32(pixels, line + x), alpha);
        if (shown != 0)
            return x + std::countr_zero(static_cast<unsigned>(shown));
    }
    return to;
}

WIDE_PIXELS int lastShownWide(const QRgb* line, int from, int to)
{
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xff000000u));
    for (int end = to; end > from; end -= 16) {
        // The sixteen pixels that end at `end`, or those from `from` on.
        const int start = std::max(from, end - 16);
        const auto pixels = static_cast<__mmask16>((1u << (end - start)) - 1);
        const __mmask16 shown =
            _mm512_mask_test_epi32_mask(pixels, _mm512_maskz_loadu_epi32(pixels, line + start), alpha);
        if (shown != 0)
            return start + 31 - std::countl_zero(static_cast<unsigned>(shown));
    }
    return from - 1;
}

// How `PixelSource` gives the step's source pixels: from a row, one colour, or a scene's RGBA words.
enum class PixelSource { row, colour, rgba };

// `count` pixels laid over `line`, or with `under` onto it (where four opaque pixels of the
// source hide it), as overLine, overColour, overRgbaPixels and overPixelsOnto lay them.
template <PixelSource From>
WIDE_PIXELS void overWide(QRgb* line, const QRgb* under, const std::uint32_t* from, QRgb colour, int count)
{
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xff000000u));
    // RGBA8888's bytes R, G, B, A as ARGB32's word.
    const __m512i toArgb = _mm512_set4_epi32(0x0f0c0d0e, 0x0b08090a, 0x07040506, 0x03000102);
    for (int x = 0; x < count; x += 16) {
        const __mmask16 pixels = sixteenFrom(x, count);
        __m512i s = From == PixelSource::colour ? _mm512_set1_epi32(static_cast<int>(colour))
                                                : _mm512_maskz_loadu_epi32(pixels, from + x);
        if constexpr (From == PixelSource::rgba) {
            // Clear pixels leave the line as it is; most of a scene's frame is clear.
            if (_mm512_test_epi32_mask(s, s) == 0)
                continue;
            s = _mm512_shuffle_epi8(s, toArgb);
        }
        if (under && _mm512_mask_cmpneq_epi32_mask(pixels, _mm512_and_si512(s, opaque), opaque) == 0) {
            _mm512_mask_storeu_epi32(line + x, pixels, s);
            continue;
        }
        const __m512i d = _mm512_maskz_loadu_epi32(pixels, under ? under + x : line + x);
        _mm512_mask_storeu_epi32(line + x, pixels, overSixteen(s, d));
    }
}
#undef WIDE_PIXELS
#else
bool pixelsWide()
{
    return false;
}
#endif

// `count` pixels of `from` laid over `line`.
void overLine(QRgb* line, const QRgb* from, int count)
{
#if defined(__x86_64__)
    if (pixelsWide()) {
        overWide<PixelSource::row>(line, nullptr, from, 0, count);
        return;
    }
#endif
    int x = 0;
#ifdef __SSE2__
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        auto* at = reinterpret_cast<__m128i*>(line + x);
        _mm_storeu_si128(at, overFour(s, _mm_loadu_si128(at)));
    }
#endif
    for (; x < count; ++x)
        line[x] = sourceOver(from[x], line[x]);
}

// One see-through colour laid over `count` pixels.
void overColour(QRgb* line, QRgb colour, int count)
{
#if defined(__x86_64__)
    if (pixelsWide()) {
        overWide<PixelSource::colour>(line, nullptr, nullptr, colour, count);
        return;
    }
#endif
    int x = 0;
#ifdef __SSE2__
    const __m128i s = _mm_set1_epi32(static_cast<int>(colour));
    for (; x + 4 <= count; x += 4) {
        auto* at = reinterpret_cast<__m128i*>(line + x);
        _mm_storeu_si128(at, overFour(s, _mm_loadu_si128(at)));
    }
#endif
    for (; x < count; ++x)
        line[x] = sourceOver(colour, line[x]);
}

// A premultiplied RGBA8888 pixel read as a word (a scene's frame), as the engine's ARGB32 word.
inline QRgb argbOfRgba(std::uint32_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        return (word & 0xff00ff00u) | (word & 0xffu) << 16 | (word >> 16 & 0xffu);
    else
        return word >> 8 | word << 24;
}

// `shifted`: opaque over the same pixels as the row above, and but for its last pixel the row
// above's pixels from its second on (a plate whose diagonal gradient runs at 45 degrees).
enum class RowKind : std::uint8_t { clear, even, opaque, mixed, shifted };

// A kept picture's row: clear outside [from, to), and inside it one colour throughout, opaque, or
// mixed.
struct PictureRow {
    int from = 0;
    int to = 0;
    RowKind kind = RowKind::clear;
    QRgb colour = 0; // an even row's, a shifted row's last pixel
};

struct PictureRows {
    qint64 key = 0;
    QSize size;
    std::vector<PictureRow> rows;
};

PictureRow sortedRow(const QRgb* line, int width)
{
    PictureRow row;
    int from = 0;
    int to = width;
    while (from < to && line[from] == 0)
        ++from;
    while (to > from && line[to - 1] == 0)
        --to;
    if (from == to)
        return row;
    row.from = from;
    row.to = to;
    row.colour = line[from];
    bool even = true;
    QRgb all = 0xffffffffu;
    for (int x = from; x < to; ++x) {
        even = even && line[x] == row.colour;
        all &= line[x];
    }
    row.kind = even ? RowKind::even : qAlpha(all) == 255 ? RowKind::opaque : RowKind::mixed;
    return row;
}

const PictureRows& keptRows(const QImage& picture)
{
    thread_local std::array<PictureRows, 8> known;
    thread_local std::size_t next = 0;
    for (const PictureRows& rows : known) {
        if (rows.key == picture.cacheKey() && rows.size == picture.size())
            return rows;
    }
    PictureRows& rows = known[next];
    next = (next + 1) % known.size();
    rows = PictureRows{picture.cacheKey(), picture.size(), {}};
    const auto opaque = [](const PictureRow& row) {
        return row.kind == RowKind::opaque || row.kind == RowKind::shifted;
    };
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        PictureRow row = sortedRow(line, picture.width());
        if (y > 0 && opaque(row) && opaque(rows.rows.back()) && row.from == rows.rows.back().from
            && row.to == rows.rows.back().to && row.to - row.from > 1) {
            const auto* above = reinterpret_cast<const QRgb*>(picture.constScanLine(y - 1));
            if (std::equal(line + row.from, line + row.to - 1, above + row.from + 1)) {
                row.kind = RowKind::shifted;
                row.colour = line[row.to - 1];
            }
        }
        rows.rows.push_back(row);
    }
    return rows;
}

// What cutting an opaque group between two kept pictures does to each pixel it changes, kept
// while the mask, the picture under it, the laid one and the area stay: per row the runs where the
// outline cuts or the laid picture shows, merged, and per pixel of them the coverage (in both
// halves of its word), the pixel under it and the laid pixel (0 where none). Each pixel is then
// cut, laid over the one under it and the laid one over it, in one pass: a pixel the outline does
// not cut has coverage 255, which leaves it as it is, and a clear laid pixel leaves it too.
struct CutPlan {
    qint64 cutKey = 0;
    qint64 underKey = 0;
    qint64 laidKey = 0;
    QRect area;
    std::vector<int> rowStart; // row y's runs (of the area) are spans[rowStart[y]] up to spans[rowStart[y + 1]]
    std::vector<std::pair<int, int>> spans; // in the image's columns
    std::vector<QRgb> coverage;
    std::vector<QRgb> beneath;
    std::vector<QRgb> laid;
};

const CutPlan& cutPlan(const PixelRuns& cut, const QImage& under, const PixelRuns* laid, const QRect& area)
{
    thread_local CutPlan plan;
    const qint64 laidKey = laid ? laid->key : 0;
    if (plan.cutKey == cut.key && plan.underKey == under.cacheKey() && plan.laidKey == laidKey && plan.area == area
        && !plan.rowStart.empty())
        return plan;
    plan = CutPlan{cut.key, under.cacheKey(), laidKey, area, {0}, {}, {}, {}, {}};
    // Per pixel of a row what the cut and the laid picture bring: full coverage and nothing
    // under or over it where neither does.
    std::vector<QRgb> coverage(static_cast<std::size_t>(under.width()));
    std::vector<QRgb> beneath(static_cast<std::size_t>(under.width()));
    std::vector<QRgb> above(static_cast<std::size_t>(under.width()));
    std::vector<bool> touched(static_cast<std::size_t>(under.width()));
    const QRgb* cutPixels = cut.pixels.data();
    const QRgb* laidPixels = laid ? laid->pixels.data() : nullptr;
    if (laid) {
        for (int i = 0; i < laid->rowStart[static_cast<std::size_t>(area.top())]; ++i)
            laidPixels +=
                laid->spans[static_cast<std::size_t>(i)].second - laid->spans[static_cast<std::size_t>(i)].first;
    }
    for (int y = 0; y < area.height(); ++y) {
        std::fill(coverage.begin(), coverage.end(), 0x00ff00ffu);
        std::fill(beneath.begin(), beneath.end(), 0);
        std::fill(above.begin(), above.end(), 0);
        const auto* below = reinterpret_cast<const QRgb*>(under.constScanLine(area.top() + y));
        std::fill(touched.begin(), touched.end(), false);
        for (int i = cut.rowStart[static_cast<std::size_t>(y)]; i < cut.rowStart[static_cast<std::size_t>(y) + 1];
             ++i) {
            const auto [from, to] = cut.spans[static_cast<std::size_t>(i)];
            for (int x = area.left() + from; x < area.left() + to; ++x) {
                coverage[static_cast<std::size_t>(x)] = 0x00010001u * qAlpha(*cutPixels++);
                beneath[static_cast<std::size_t>(x)] = below[x];
                touched[static_cast<std::size_t>(x)] = true;
            }
        }
        if (laid) {
            const auto row = static_cast<std::size_t>(area.top() + y);
            for (int i = laid->rowStart[row]; i < laid->rowStart[row + 1]; ++i) {
                const auto [from, to] = laid->spans[static_cast<std::size_t>(i)];
                for (int x = from; x < to; ++x) {
                    above[static_cast<std::size_t>(x)] = *laidPixels++;
                    touched[static_cast<std::size_t>(x)] = true;
                }
            }
        }
        for (int x = 0; x < under.width();) {
            if (!touched[static_cast<std::size_t>(x)]) {
                ++x;
                continue;
            }
            const int from = x;
            for (; x < under.width() && touched[static_cast<std::size_t>(x)]; ++x) {
                plan.coverage.push_back(coverage[static_cast<std::size_t>(x)]);
                plan.beneath.push_back(beneath[static_cast<std::size_t>(x)]);
                plan.laid.push_back(above[static_cast<std::size_t>(x)]);
            }
            plan.spans.emplace_back(from, x);
        }
        plan.rowStart.push_back(static_cast<int>(plan.spans.size()));
    }
    return plan;
}

void cutOpaqueBetweenWide(const ImageRows& rows, const QRect& area, const CutPlan& plan);

void cutOpaqueBetween(const ImageRows& rows, const QRect& area, const CutPlan& plan)
{
#if defined(__x86_64__)
    if (pixelsWide()) {
        cutOpaqueBetweenWide(rows, area, plan);
        return;
    }
#endif
    std::size_t at = 0;
    for (int y = 0; y < area.height(); ++y) {
        QRgb* line = rows[area.top() + y];
        for (int i = plan.rowStart[static_cast<std::size_t>(y)]; i < plan.rowStart[static_cast<std::size_t>(y) + 1];
             ++i) {
            const auto [from, to] = plan.spans[static_cast<std::size_t>(i)];
            for (int x = from; x < to; ++x, ++at) {
                const QRgb cutPixel = byteMul(line[x], plan.coverage[at] & 0xff);
                line[x] = sourceOver(plan.laid[at], sourceOver(cutPixel, plan.beneath[at]));
            }
        }
    }
}

#if defined(__x86_64__)
// cutOpaqueBetween sixteen pixels a step, rounded as byteMul and sourceOver round.
__attribute__((target("avx512f,avx512bw"))) void cutOpaqueBetweenWide(const ImageRows& rows, const QRect& area,
                                                                      const CutPlan& plan)
{
    const QRgb* coverage = plan.coverage.data();
    const QRgb* beneath = plan.beneath.data();
    const QRgb* above = plan.laid.data();
    for (int y = 0; y < area.height(); ++y) {
        QRgb* line = rows[area.top() + y];
        for (int i = plan.rowStart[static_cast<std::size_t>(y)]; i < plan.rowStart[static_cast<std::size_t>(y) + 1];
             ++i) {
            const auto [from, to] = plan.spans[static_cast<std::size_t>(i)];
            const int count = to - from;
            for (int x = 0; x < count; x += 16) {
                const __mmask16 pixels = sixteenFrom(x, count);
                const auto group = reinterpret_cast<WideWords>(_mm512_maskz_loadu_epi32(pixels, line + from + x));
                const auto covered = reinterpret_cast<WideWords>(_mm512_maskz_loadu_epi32(pixels, coverage + x));
                const WideWords rb = laneMulWide(group & 0x00ff00ff, covered);
                const WideWords ag = laneMulWide((group >> 8) & 0x00ff00ff, covered);
                const __m512i cutPixels = reinterpret_cast<__m512i>(rb | (ag << 8));
                const __m512i laidUnder = overSixteen(cutPixels, _mm512_maskz_loadu_epi32(pixels, beneath + x));
                _mm512_mask_storeu_epi32(line + from + x, pixels,
                                         overSixteen(_mm512_maskz_loadu_epi32(pixels, above + x), laidUnder));
            }
            coverage += count;
            beneath += count;
            above += count;
        }
    }
}
#endif

} // namespace

const PixelRuns& keptShownRuns(const QImage& image)
{
    thread_local std::array<PixelRuns, 4> known;
    thread_local std::size_t next = 0;
    return keptRuns(known, next, image, [](QRgb pixel) { return pixel != 0; });
}

void cutBetween(QImage& image, const QRect& area, const QImage& mask, const QImage& under, const PixelRuns* laid,
                bool opaqueGroup)
{
    const ImageRows pixelRows(image);
    thread_local std::array<PixelRuns, 4> cuts;
    thread_local std::size_t nextCut = 0;
    const PixelRuns& cut = keptRuns(cuts, nextCut, mask, [](QRgb pixel) { return qAlpha(pixel) != 255; });
    if (opaqueGroup) {
        cutOpaqueBetween(pixelRows, area, cutPlan(cut, under, laid, area));
        return;
    }
    const QRgb* coverage = cut.pixels.data();
    const QRgb* above = nullptr;
    if (laid) {
        above = laid->pixels.data();
        for (int i = 0; i < laid->rowStart[static_cast<std::size_t>(area.top())]; ++i)
            above += laid->spans[static_cast<std::size_t>(i)].second - laid->spans[static_cast<std::size_t>(i)].first;
    }
    for (int y = 0; y < area.height(); ++y) {
        auto* line = pixelRows[area.top() + y] + area.left();
        const auto* below = reinterpret_cast<const QRgb*>(under.constScanLine(area.top() + y)) + area.left();
        for (int i = cut.rowStart[static_cast<std::size_t>(y)]; i < cut.rowStart[static_cast<std::size_t>(y) + 1];
             ++i) {
            const auto [from, to] = cut.spans[static_cast<std::size_t>(i)];
            for (int x = from; x < to; ++x)
                line[x] = byteMul(line[x], qAlpha(*coverage++));
        }
        overWhereSeeThrough(line, below, area.width());
        if (!laid)
            continue;
        auto* whole = pixelRows[area.top() + y];
        const auto row = static_cast<std::size_t>(area.top() + y);
        for (int i = laid->rowStart[row]; i < laid->rowStart[row + 1]; ++i) {
            const auto [from, to] = laid->spans[static_cast<std::size_t>(i)];
            overLine(whole + from, above, to - from);
            above += to - from;
        }
    }
}

void blitOver(QImage& image, QPoint at, const QImage& picture)
{
    const ImageRows pixelRows(image);
    const QRect drawn = QRect(at, picture.size()) & image.rect();
    if (drawn.isEmpty())
        return;
    const PictureRows& rows = keptRows(picture);
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        const PictureRow& row = rows.rows[static_cast<std::size_t>(y - at.y())];
        // The row's span in the image's columns, cut to what is drawn.
        const int left = std::max(drawn.left(), at.x() + row.from);
        const int right = std::min(drawn.right() + 1, at.x() + row.to);
        if (row.kind == RowKind::clear || left >= right)
            continue;
        const int count = right - left;
        auto* line = pixelRows[y] + left;
        const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y - at.y())) + (left - at.x());
        switch (row.kind) {
        case RowKind::clear:
            break;
        case RowKind::even:
            if (qAlpha(row.colour) == 255)
                std::fill(line, line + count, row.colour);
            else
                overColour(line, row.colour, count);
            break;
        case RowKind::shifted:
            // Laid whole under a row laid whole, a shifted row is made from that one, which the
            // cache holds, instead of being read from the seldom read picture.
            if (y > drawn.top() && left == at.x() + row.from && right == at.x() + row.to) {
                const QRgb* above = pixelRows[y - 1] + left;
                std::copy(above + 1, above + count, line);
                line[count - 1] = row.colour;
                break;
            }
            [[fallthrough]];
        case RowKind::opaque:
            std::copy(from, from + count, line);
            break;
        case RowKind::mixed:
            overLine(line, from, count);
            break;
        }
    }
}

void blitOverPart(QImage& image, QPoint at, const QImage& picture, const QRect& part)
{
    const ImageRows pixelRows(image);
    const QRect drawn = (part & picture.rect()).translated(at) & image.rect();
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        auto* line = pixelRows[y] + drawn.left();
        const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y - at.y())) + (drawn.left() - at.x());
        overLine(line, from, drawn.width());
    }
}

void overPixels(QRgb* line, const QRgb* from, int count)
{
    overLine(line, from, count);
}

void overPixelsOnto(QRgb* line, const QRgb* under, const QRgb* from, int count)
{
#if defined(__x86_64__)
    if (pixelsWide()) {
        overWide<PixelSource::row>(line, under, from, 0, count);
        return;
    }
#endif
    int x = 0;
#ifdef __SSE2__
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
        // Four opaque pixels hide what lies under them: most of a picture, whose underlay then
        // is read only round its rounded corners.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, opaque), opaque)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), overFour(s, d));
    }
#endif
    for (; x < count; ++x)
        line[x] = sourceOver(from[x], under[x]);
}

void overRgbaPixels(QRgb* line, const std::uint32_t* from, int count)
{
#if defined(__x86_64__)
    if constexpr (std::endian::native == std::endian::little) {
        if (pixelsWide()) {
            overWide<PixelSource::rgba>(line, nullptr, from, 0, count);
            return;
        }
    }
#endif
    int x = 0;
#ifdef __SSE2__
    if constexpr (std::endian::native == std::endian::little) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i kept = _mm_set1_epi32(static_cast<int>(0xff00ff00u));
        const __m128i low = _mm_set1_epi32(0xff);
        for (; x + 4 <= count; x += 4) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
            // Clear pixels leave the line as it is; most of a scene's frame is clear.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff)
                continue;
            s = _mm_or_si128(_mm_and_si128(s, kept), _mm_or_si128(_mm_slli_epi32(_mm_and_si128(s, low), 16),
                                                                  _mm_and_si128(_mm_srli_epi32(s, 16), low)));
            auto* at = reinterpret_cast<__m128i*>(line + x);
            _mm_storeu_si128(at, overFour(s, _mm_loadu_si128(at)));
        }
    }
#endif
    for (; x < count; ++x)
        line[x] = sourceOver(argbOfRgba(from[x]), line[x]);
}

void blitPictureOverPart(QImage& image, QPoint at, const QImage& picture, const QRect& part)
{
    const ImageRows pixelRows(image);
    const QRect drawn = (part & picture.rect()).translated(at) & image.rect();
    const bool rgba = picture.format() == QImage::Format_RGBA8888_Premultiplied;
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        auto* line = pixelRows[y] + drawn.left();
        const auto* from =
            reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y - at.y())) + (drawn.left() - at.x());
        if (rgba)
            overRgbaPixels(line, from, drawn.width());
        else
            overLine(line, from, drawn.width());
    }
}

void useNarrowPixelLanesOnly(bool narrow)
{
    narrowPixelLanesOnly = narrow;
}

bool widePixelLanes()
{
    return pixelsWide();
}

void copyOutside(QImage& image, const QImage& under, const QRect& area)
{
    const ImageRows pixelRows(image);
    const auto rowBytes = static_cast<std::size_t>(under.width()) * 4;
    for (int y = 0; y < under.height(); ++y) {
        if (y < area.top() || y > area.bottom()) {
            std::memcpy(pixelRows[y], under.constScanLine(y), rowBytes);
            continue;
        }
        auto* to = pixelRows[y];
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
    const uchar* const bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    const auto row = [&](int y) { return reinterpret_cast<const QRgb*>(bits + y * stride); };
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
