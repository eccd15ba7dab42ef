#include "ModernUI/Components/Layers/RadialBlobFill.hpp"
#include "ModernUI/Components/Layers/ImageRows.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/PixelLanes.hpp"
#include "ModernUI/Components/Layers/PixelRuns.hpp"

#include <QImage>
#include <QPaintDevice>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace modernui::layerpainting {

#if defined(__SSE2__)

namespace {

constexpr int blobTableSize = 1024;
constexpr int blobSpanBatch = 256; // the gray rasterizer's spans per hand-off

struct BlobSpan {
    int x;
    int len;
    int y;
    int coverage;
};

// The inverse mapping Qt's span data holds for a brush, with its 1/65536 nudge.
struct BlobMatrix {
    double m11, m12, m21, m22, dx, dy;

    static BlobMatrix of(const QTransform& toDevice)
    {
        QTransform nudge;
        nudge.translate(1.0 / 65536, 1.0 / 65536);
        const QTransform inv = (nudge * toDevice).inverted();
        return {inv.m11(), inv.m12(), inv.m21(), inv.m22(), inv.dx(), inv.dy()};
    }
};

inline std::uint32_t blobDiv255(std::uint32_t x)
{
    return (x + (x >> 8) + 0x80) >> 8;
}

inline std::uint32_t blobByteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

inline std::uint32_t blobInterpolate(std::uint32_t x, std::uint32_t a, std::uint32_t y, std::uint32_t b)
{
    std::uint32_t t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// The first four pixels' values of Qt's radial fetch from (x, y) for a centred gradient of radius
// 1, padded, and their steps: its forward differences, in double precision. `Real` is a double,
// or a vector of them for several rows at once with the same operations in each lane.
template <typename Real>
struct BlobStart {
    Real dets[4];
    Real steps[4];
    Real bs[4];
    double step16, step6, stepB4; // the same on every row

    [[gnu::always_inline]] BlobStart(const BlobMatrix& m, const Real& y, const Real& x)
    {
        const Real rx = m.m21 * (y + 0.5) + m.dx + m.m11 * (x + 0.5);
        const Real ry = m.m22 * (y + 0.5) + m.dy + m.m12 * (x + 0.5);
        // a = 1, no focal offset or radius: b and its step are 0.
        double inverse = 1 / 2.0;
        const double deltaRx = m.m11;
        const double deltaRy = m.m12;
        Real b = 2 * (1 * 0.0 + rx * 0.0 + ry * 0.0);
        double deltaB = 2 * (deltaRx * 0.0 + deltaRy * 0.0);
        const Real bDeltaB = 2 * b * deltaB;
        const double deltaBDeltaB = 2 * deltaB * deltaB;
        const Real bb = b * b;
        const double deltaBb = deltaB * deltaB;
        b *= inverse;
        deltaB *= inverse;
        const Real squares = rx * rx + ry * ry;
        const double deltaSquares = deltaRx * deltaRx + deltaRy * deltaRy;
        const Real sum = 2 * (rx * deltaRx + ry * deltaRy);
        const double deltaSum = 2 * deltaSquares;
        inverse *= inverse;
        Real det = (bb - 4 * 1.0 * (0.0 - squares)) * inverse;
        Real deltaDet = (bDeltaB + deltaBb + 4 * 1.0 * (sum + deltaSquares)) * inverse;
        const double deltaDeltaDet = (deltaBDeltaB + 4 * 1.0 * deltaSum) * inverse;
        for (int i = 0; i < 4; ++i) {
            dets[i] = det;
            steps[i] = 4 * deltaDet;
            bs[i] = b;
            det += deltaDet;
            deltaDet += deltaDeltaDet;
            b += deltaB;
        }
        step16 = 16 * deltaDeltaDet;
        step6 = 6 * deltaDeltaDet;
        stepB4 = 4 * deltaB;
    }
};

// One row's start values, stepped in single precision.
struct BlobSteps {
    alignas(16) float dets[4];
    alignas(16) float steps[4];
    alignas(16) float bs[4];
    float step16, step6, stepB4;

    BlobSteps(const BlobMatrix& m, int y, int x)
    {
        const BlobStart<double> start(m, static_cast<double>(y), static_cast<double>(x));
        for (int i = 0; i < 4; ++i) {
            dets[i] = static_cast<float>(start.dets[i]);
            steps[i] = static_cast<float>(start.steps[i]);
            bs[i] = static_cast<float>(start.bs[i]);
        }
        step16 = static_cast<float>(start.step16);
        step6 = static_cast<float>(start.step6);
        stepB4 = static_cast<float>(start.stepB4);
    }
};

// Qt's four-lane values along a row: one group of four pixels, then the next.
struct BlobGroups {
    __m128 det;
    __m128 step;
    __m128 b;
    __m128 step16;
    __m128 step6;
    __m128 stepB4;

    explicit BlobGroups(const BlobSteps& start)
        : det(_mm_load_ps(start.dets))
        , step(_mm_load_ps(start.steps))
        , b(_mm_load_ps(start.bs))
        , step16(_mm_set1_ps(start.step16))
        , step6(_mm_set1_ps(start.step6))
        , stepB4(_mm_set1_ps(start.stepB4))
    {
    }

    void advance()
    {
        det = _mm_add_ps(_mm_add_ps(det, step), step6);
        step = _mm_add_ps(step, step16);
        b = _mm_add_ps(b, stepB4);
    }
};

// Where in a fetched run the pixels may not be clear: outside it every pixel is past the radius.
struct BlobReach {
    int begin;
    int end;
};

// The gradient's table indices (or, with `table`, its colours) of `length` pixels from (x, y).
// With `clearPast` (the table ends clear), four pixels all past the radius are 0 without their
// lookups, and once they are past it with their steps growing, so is every later pixel: the fetch
// stops there and answers the reach, outside which `out` is not written.
BlobReach fetchBlob(std::uint32_t* out, int length, const BlobMatrix& m, int y, int x, const std::uint32_t* table,
                    bool clearPast)
{
    BlobGroups g(BlobSteps(m, y, x));
    const __m128 zero = _mm_set1_ps(0.0f);
    const __m128 last = _mm_set1_ps(static_cast<float>(blobTableSize - 1));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    const auto put = [&](std::uint32_t* to, __m128i indices, int n) {
        alignas(16) std::int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), indices);
        for (int i = 0; i < n; ++i)
            to[i] = table ? table[index[i]] : static_cast<std::uint32_t>(index[i]);
    };
    int begin = -1;
    int done = 0;
    for (; done < length; done += 4) {
        const bool past = clearPast && _mm_movemask_ps(_mm_cmpgt_ps(g.det, one)) == 0xf;
        // det only grows from here on: no later pixel comes back inside the radius.
        if (past && _mm_movemask_ps(_mm_cmplt_ps(g.step, zero)) == 0)
            break;
        __m128i indices = _mm_setzero_si128();
        if (!past) {
            const __m128 local = _mm_sub_ps(_mm_sqrt_ps(_mm_max_ps(zero, g.det)), g.b);
            const __m128 at = _mm_add_ps(_mm_mul_ps(local, last), half);
            indices = _mm_cvttps_epi32(_mm_min_ps(last, _mm_max_ps(zero, at)));
        }
        g.advance();
        // Past the radius in every lane, each index pads to the last entry, which is clear.
        const int n = std::min(4, length - done);
        if (past) {
            std::fill(out + done, out + done + n, 0u);
        } else {
            if (begin < 0)
                begin = done;
            put(out + done, indices, n);
        }
    }
    if (begin < 0)
        return {0, 0};
    return {begin, std::min(done, length)};
}

#if defined(__x86_64__)
// fetchBlob's colours eight pixels at a time, gathered from the table: the same values stepped
// four at a time in the same order, so the same indices. `out` has room for eight past `length`.
__attribute__((target("avx2"))) BlobReach fetchBlobEights(std::uint32_t* out, int length, const BlobMatrix& m, int y,
                                                          int x, const std::uint32_t* table, bool clearPast)
{
    BlobGroups g(BlobSteps(m, y, x));
    const __m128 zero4 = _mm_set1_ps(0.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m256 zero = _mm256_set1_ps(0.0f);
    const __m256 last = _mm256_set1_ps(static_cast<float>(blobTableSize - 1));
    const __m256 half = _mm256_set1_ps(0.5f);
    const auto* colours = reinterpret_cast<const int*>(table);
    int begin = -1;
    int done = 0;
    for (; done < length; done += 8) {
        const __m128 det0 = g.det;
        const __m128 b0 = g.b;
        g.advance();
        const __m128 det1 = g.det;
        const __m128 b1 = g.b;
        const __m128 step1 = g.step;
        g.advance();
        const bool past = clearPast && _mm_movemask_ps(_mm_cmpgt_ps(det0, one)) == 0xf
                          && _mm_movemask_ps(_mm_cmpgt_ps(det1, one)) == 0xf;
        if (past && _mm_movemask_ps(_mm_cmplt_ps(step1, zero4)) == 0)
            break;
        auto* to = reinterpret_cast<__m256i*>(out + done);
        if (past) {
            _mm256_storeu_si256(to, _mm256_setzero_si256());
            continue;
        }
        if (begin < 0)
            begin = done;
        // A lane past the radius clamps to the last entry, which is clear when clearPast.
        const __m256 det = _mm256_set_m128(det1, det0);
        const __m256 local = _mm256_sub_ps(_mm256_sqrt_ps(_mm256_max_ps(zero, det)), _mm256_set_m128(b1, b0));
        const __m256 at = _mm256_add_ps(_mm256_mul_ps(local, last), half);
        const __m256i indices = _mm256_cvttps_epi32(_mm256_min_ps(last, _mm256_max_ps(zero, at)));
        _mm256_storeu_si256(to, _mm256_i32gather_epi32(colours, indices, 4));
    }
    if (begin < 0)
        return {0, 0};
    return {begin, std::min(done, length)};
}
#endif

#if defined(__x86_64__)
// A row to fetch: `length` pixels from (x, y) into `out`, which has room for sixteen past it.
struct BlobRowFetch {
    std::uint32_t* out;
    int length;
    int x;
    int y;
};

// The colour table as falls from its first entry. In a blob's table (one colour fading out) each
// channel falls by at most one from an entry to the next, so entry i is the first less, in each
// channel's byte, that channel's falls before i: counted from a word of fall bits per channel and
// 32 entries, and the falls before the word. Those fit in registers in place of the table's 64
// lines.
struct BlobFalls {
    std::uint32_t first = 0;
    std::array<std::uint32_t, 32> before{};              // each channel's falls before the word's entries, in its byte
    std::array<std::array<std::uint32_t, 32>, 4> bits{}; // bit k of word w: channel c falls after entry 32 w + k

    std::uint32_t at(int i) const
    {
        const auto word = static_cast<std::size_t>(i >> 5);
        const std::uint32_t under = (1u << (i & 31)) - 1;
        std::uint32_t value = first - before[word];
        for (std::size_t c = 0; c < bits.size(); ++c)
            value -= static_cast<std::uint32_t>(std::popcount(bits[c][word] & under)) << (8 * c);
        return value;
    }

    // The falls of `table`, or nothing unless every entry comes out of them.
    static std::optional<BlobFalls> of(const std::vector<std::uint32_t>& table)
    {
        BlobFalls falls;
        falls.first = table.front();
        std::array<std::uint32_t, 4> fallen{};
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::size_t word = i >> 5;
            if (i % 32 == 0)
                falls.before[word] = fallen[0] | fallen[1] << 8 | fallen[2] << 16 | fallen[3] << 24;
            if (i + 1 == table.size())
                break;
            for (std::size_t c = 0; c < falls.bits.size(); ++c) {
                const std::uint32_t from = table[i] >> (8 * c) & 255;
                const std::uint32_t to = table[i + 1] >> (8 * c) & 255;
                if (to == from)
                    continue;
                if (to + 1 != from)
                    return std::nullopt;
                falls.bits[c][word] |= 1u << (i & 31);
                ++fallen[c];
            }
        }
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (falls.at(static_cast<int>(i)) != table[i])
                return std::nullopt;
        }
        return falls;
    }
};

#if defined(__x86_64__)
#define BLOB_COUNTS __attribute__((target("avx512f,avx512vpopcntdq")))
using BlobWords = pixellanes::WideWords;

// The colours of sixteen indices, gathered from the table: a lane past the radius is clear (the
// last entry) and needs no lookup.
struct BlobGathered {
    const std::uint32_t* table;

    __attribute__((target("avx512f"))) __m512i operator()(__m512i indices, __mmask16 inside) const
    {
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, indices, table, 4);
    }
};

// The same colours counted from the table's falls held in registers.
struct BlobCounted {
    BlobWords first;
    __m512i before[2];
    __m512i bits[4][2];

    BLOB_COUNTS explicit BlobCounted(const BlobFalls& falls)
        : first(reinterpret_cast<BlobWords>(_mm512_set1_epi32(static_cast<int>(falls.first))))
    {
        before[0] = _mm512_loadu_si512(falls.before.data());
        before[1] = _mm512_loadu_si512(falls.before.data() + 16);
        for (std::size_t c = 0; c < falls.bits.size(); ++c) {
            bits[c][0] = _mm512_loadu_si512(falls.bits[c].data());
            bits[c][1] = _mm512_loadu_si512(falls.bits[c].data() + 16);
        }
    }

    BLOB_COUNTS __m512i operator()(__m512i indices, __mmask16) const
    {
        const auto i = reinterpret_cast<BlobWords>(indices);
        const auto word = reinterpret_cast<__m512i>(i >> 5);
        const BlobWords under = (1u << (i & 31)) - 1;
        BlobWords value = first - reinterpret_cast<BlobWords>(_mm512_permutex2var_epi32(before[0], word, before[1]));
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            const auto fallBits = reinterpret_cast<BlobWords>(_mm512_permutex2var_epi32(bits[c][0], word, bits[c][1]));
            value -= reinterpret_cast<BlobWords>(_mm512_popcnt_epi32(reinterpret_cast<__m512i>(fallBits & under)))
                     << (8 * c);
        }
        return reinterpret_cast<__m512i>(value);
    }
};
#endif

using BlobDoubles = double __attribute__((vector_size(32)));

// Four rows' values of a group's four pixels in single precision, lane 4 r + i holding row r's
// pixel i.
__attribute__((target("avx512f"))) inline __m512 blobByRow(const BlobDoubles (&values)[4])
{
    using Floats = float __attribute__((vector_size(16)));
    __m512 byPixel = _mm512_castps128_ps512(reinterpret_cast<__m128>(__builtin_convertvector(values[0], Floats)));
    byPixel = _mm512_insertf32x4(byPixel, reinterpret_cast<__m128>(__builtin_convertvector(values[1], Floats)), 1);
    byPixel = _mm512_insertf32x4(byPixel, reinterpret_cast<__m128>(__builtin_convertvector(values[2], Floats)), 2);
    byPixel = _mm512_insertf32x4(byPixel, reinterpret_cast<__m128>(__builtin_convertvector(values[3], Floats)), 3);
    const __m512i byRow = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm512_maskz_permutexvar_ps(0xffff, byRow, byPixel);
}

// fetchBlob's colours of four rows at once, looked up by `colours`: one register holds a group of
// four pixels of each row, so the four rows' steps wait on each other's additions no longer. The
// same values are stepped in the same order, so the indices are the same.
template <typename Lookup>
[[gnu::always_inline]] __attribute__((target("avx512f"))) inline void
fetchFourRowsBy(const Lookup& colours, const std::array<BlobRowFetch, 4>& rows, const BlobMatrix& m, bool clearPast,
                std::array<BlobReach, 4>& reach)
{
    const BlobStart<BlobDoubles> start(
        m, BlobDoubles{double(rows[0].y), double(rows[1].y), double(rows[2].y), double(rows[3].y)},
        BlobDoubles{double(rows[0].x), double(rows[1].x), double(rows[2].x), double(rows[3].x)});
    __m512 det = blobByRow(start.dets);
    __m512 step = blobByRow(start.steps);
    __m512 b = blobByRow(start.bs);
    const __m512 step16 = _mm512_set1_ps(static_cast<float>(start.step16));
    const __m512 step6 = _mm512_set1_ps(static_cast<float>(start.step6));
    const __m512 stepB4 = _mm512_set1_ps(static_cast<float>(start.stepB4));
    const __m512 zero = _mm512_set1_ps(0.0f);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 last = _mm512_set1_ps(static_cast<float>(blobTableSize - 1));
    const __m512 half = _mm512_set1_ps(0.5f);
    const __mmask16 all = 0xffff;
    const int longest = std::max({rows[0].length, rows[1].length, rows[2].length, rows[3].length});
    // Each lane's first and last group inside the radius.
    __m512i first = _mm512_set1_epi32(longest);
    __m512i final = _mm512_set1_epi32(-1);
    int group = 0;
    for (int done = 0; done < longest; done += 4, ++group) {
        const __mmask16 inside = clearPast ? _mm512_cmp_ps_mask(det, one, _CMP_NGT_US) : all;
        // det only grows from here on: no later pixel of the four rows comes back inside the radius.
        if (inside == 0 && _mm512_cmp_ps_mask(step, zero, _CMP_LT_OS) == 0)
            break;
        // (Masked forms with every lane set: GCC 12's plain ones warn of their undefined sources.)
        const __m512 local = _mm512_sub_ps(_mm512_maskz_sqrt_ps(all, _mm512_maskz_max_ps(all, zero, det)), b);
        const __m512 at = _mm512_add_ps(_mm512_mul_ps(local, last), half);
        const __m512i indices =
            _mm512_maskz_cvttps_epi32(all, _mm512_maskz_min_ps(all, last, _mm512_maskz_max_ps(all, zero, at)));
        const __m512i found = colours(indices, inside);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[0].out + done),
                         _mm512_maskz_extracti32x4_epi32(0xf, found, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[1].out + done),
                         _mm512_maskz_extracti32x4_epi32(0xf, found, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[2].out + done),
                         _mm512_maskz_extracti32x4_epi32(0xf, found, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[3].out + done),
                         _mm512_maskz_extracti32x4_epi32(0xf, found, 3));
        const __m512i here = _mm512_set1_epi32(group);
        first = _mm512_mask_min_epi32(first, inside, first, here);
        final = _mm512_mask_mov_epi32(final, inside, here);
        det = _mm512_add_ps(_mm512_add_ps(det, step), step6);
        step = _mm512_add_ps(step, step16);
        b = _mm512_add_ps(b, stepB4);
    }
    alignas(64) std::array<std::int32_t, 16> firsts;
    alignas(64) std::array<std::int32_t, 16> finals;
    _mm512_store_si512(firsts.data(), first);
    _mm512_store_si512(finals.data(), final);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto* lane = firsts.data() + 4 * r;
        const auto* laneFinal = finals.data() + 4 * r;
        const int begin = 4 * std::min({lane[0], lane[1], lane[2], lane[3]});
        const int end = 4 * (std::max({laneFinal[0], laneFinal[1], laneFinal[2], laneFinal[3]}) + 1);
        const int until = std::min(end, rows[r].length);
        reach[r] = begin < until ? BlobReach{begin, until} : BlobReach{0, 0};
    }
}

__attribute__((target("avx512f"))) void fetchBlobFourRows(const std::array<BlobRowFetch, 4>& rows, const BlobMatrix& m,
                                                          const std::uint32_t* table, bool clearPast,
                                                          std::array<BlobReach, 4>& reach)
{
    fetchFourRowsBy(BlobGathered{table}, rows, m, clearPast, reach);
}

BLOB_COUNTS void fetchBlobFourRowsCounted(const std::array<BlobRowFetch, 4>& rows, const BlobMatrix& m,
                                          const BlobFalls& falls, bool clearPast, std::array<BlobReach, 4>& reach)
{
    fetchFourRowsBy(BlobCounted(falls), rows, m, clearPast, reach);
}
#undef BLOB_COUNTS
#endif

// Qt's premultiplied colour table of the stops, read back from a long fill through the same fetch.
struct BlobTable {
    std::vector<std::uint32_t> colours; // empty unless Qt's fill met every entry
    std::optional<BlobFalls> falls;
};

const BlobTable& blobTable(const QGradientStops& stops)
{
    struct Kept {
        QGradientStops stops;
        BlobTable table;
    };
    thread_local std::array<Kept, 6> kept;
    thread_local std::size_t next = 0;
    for (const Kept& entry : kept) {
        if (!entry.table.colours.empty() && entry.stops == stops)
            return entry.table;
    }
    constexpr int width = 2400;
    constexpr double radius = 2300; // about half a table step a pixel: every entry is met
    QImage probe(width, 1, QImage::Format_ARGB32_Premultiplied);
    probe.fill(0);
    QRadialGradient gradient(QPointF(0, 0), 1);
    gradient.setStops(stops);
    QBrush brush(gradient);
    const QTransform placed(radius, 0, 0, radius, 0, 0.5);
    brush.setTransform(placed);
    {
        QPainter painter(&probe);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(0, 0, width, 1), brush);
    }
    std::vector<std::uint32_t> indices(width);
    fetchBlob(indices.data(), width, BlobMatrix::of(placed), 0, 0, nullptr, false);
    std::vector<std::uint32_t> table(blobTableSize, 0);
    std::vector<bool> met(blobTableSize, false);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(probe.constScanLine(0));
    for (int x = 0; x < width; ++x) {
        table[indices[static_cast<std::size_t>(x)]] = pixels[x];
        met[indices[static_cast<std::size_t>(x)]] = true;
    }
    static const BlobTable none;
    if (std::find(met.begin(), met.end(), false) != met.end())
        return none;
    Kept& entry = kept[next];
    next = (next + 1) % kept.size();
    std::optional<BlobFalls> falls = BlobFalls::of(table);
    entry = Kept{stops, BlobTable{std::move(table), std::move(falls)}};
    return entry.table;
}

// The spans the gray rasterizer gives an upright rectangle (26.6 corners, left < right) over a
// device `width` x `height`: per row the left edge's cell, the covered run and the right edge's
// cell, a cell past the right side standing at `width`. Only the first and last rows differ from
// the rows between, so three rows' spans stand for them all, worked out without a list to fill
// (one would be out of the cache at every tick).
class RectangleSpans {
public:
    RectangleSpans(int left, int top, int right, int bottom, int width, int height)
    {
        left *= 4; // to the rasterizer's 256ths
        right *= 4;
        top *= 4;
        bottom *= 4;
        firstRow_ = std::max(0, top >> 8);
        lastRow_ = std::min(height - 1, (bottom - 1) >> 8);
        if (firstRow_ > lastRow_)
            return;
        const std::array<int, 3> ys{firstRow_, firstRow_ + 1, lastRow_};
        for (std::size_t i = 0; i < rows_.size(); ++i)
            rows_[i] = Row(left, right, width, std::min(bottom, (ys[i] + 1) * 256) - std::max(top, ys[i] * 256));
        middleRows_ = std::max(0, lastRow_ - firstRow_ - 1);
        count_ = rows_[0].count + middleRows_ * rows_[1].count + (lastRow_ > firstRow_ ? rows_[2].count : 0);
    }

    // The index of row `y`'s first span (the count of all of them below the last row).
    int firstOf(int y) const
    {
        if (y <= firstRow_)
            return 0;
        if (y > lastRow_)
            return count_;
        return rows_[0].count + (y - firstRow_ - 1) * rows_[1].count;
    }

    // The spans in order from one of them on.
    class Cursor {
    public:
        Cursor(const RectangleSpans& spans, int index)
            : spans_(&spans)
            , index_(index)
        {
            const int first = spans.rows_[0].count;
            const int middle = spans.middleRows_ * spans.rows_[1].count;
            if (index < first) {
                y_ = spans.firstRow_;
                k_ = index;
            } else if (index - first < middle) {
                y_ = spans.firstRow_ + 1 + (index - first) / spans.rows_[1].count;
                k_ = (index - first) % spans.rows_[1].count;
            } else {
                y_ = spans.lastRow_;
                k_ = index - first - middle;
            }
            settle();
        }

        int index() const { return index_; }

        [[gnu::always_inline]] BlobSpan operator*() const
        {
            const Span& s = spans_->rowAt(y_).spans[static_cast<std::size_t>(k_)];
            return {s.x, s.len, y_, s.coverage};
        }

        [[gnu::always_inline]] Cursor& operator++()
        {
            ++index_;
            ++k_;
            settle();
            return *this;
        }

    private:
        // On to the next row with spans once this one's are done.
        [[gnu::always_inline]] void settle()
        {
            while (y_ <= spans_->lastRow_ && k_ >= spans_->rowAt(y_).count) {
                k_ = 0;
                ++y_;
            }
        }

        const RectangleSpans* spans_;
        int index_;
        int y_ = 0;
        int k_ = 0;
    };

private:
    struct Span {
        int x;
        int len;
        int coverage;
    };

    // One row's spans, for `dy` 256ths of it covered.
    struct Row {
        std::array<Span, 3> spans{};
        int count = 0;

        Row() = default;

        Row(int left, int right, int width, long dy)
        {
            const int leftCell = std::clamp(left >> 8, -1, width);
            const int rightCell = std::clamp(right >> 8, -1, width);
            const auto add = [&](int x, int len, long area) {
                int coverage = static_cast<int>(area >> 9);
                coverage = std::min(std::abs(coverage), 255);
                if (coverage == 0)
                    return;
                if (count > 0) {
                    Span& previous = spans[static_cast<std::size_t>(count - 1)];
                    if (previous.x + previous.len == x && previous.coverage == coverage) {
                        previous.len += len;
                        return;
                    }
                }
                spans[static_cast<std::size_t>(count++)] = {x, len, coverage};
            };
            // The left edge runs up the device (a negative cover), the right edge down.
            struct Cell {
                int x;
                long cover;
                long area;
            };
            std::array<Cell, 2> cells{Cell{leftCell, -dy, -2 * static_cast<long>(left & 255) * dy},
                                      Cell{rightCell, dy, 2 * static_cast<long>(right & 255) * dy}};
            int cellCount = 2;
            if (leftCell == rightCell) {
                cells[0].cover += cells[1].cover;
                cells[0].area += cells[1].area;
                cellCount = 1;
            }
            long cover = 0;
            int x = 0;
            for (int i = 0; i < cellCount; ++i) {
                const Cell& cell = cells[static_cast<std::size_t>(i)];
                if (cell.x > x && cover != 0)
                    add(x, cell.x - x, cover * 512);
                cover += cell.cover;
                const long area = cover * 512 - cell.area;
                if (area != 0 && cell.x >= 0)
                    add(cell.x, 1, area);
                x = cell.x + 1;
            }
            if (width > x && cover != 0)
                add(x, width - x, cover * 512);
        }
    };

    const Row& rowAt(int y) const { return rows_[y == firstRow_ ? 0 : y == lastRow_ ? 2 : 1]; }

    std::array<Row, 3> rows_; // the first row's, those between and the last row's
    int firstRow_ = 0;
    int lastRow_ = -1;
    int middleRows_ = 0;
    int count_ = 0;
};

// A span cut to a band as Qt's clip cuts it: one beside the band stays, emptied.
[[gnu::always_inline]] inline BlobSpan clippedTo(const QRect& clip, BlobSpan s)
{
    if (s.x > clip.right() || s.x + s.len <= clip.left()) {
        s.len = 0;
    } else if (s.x < clip.left()) {
        s.len = std::min(s.len - (clip.left() - s.x), clip.width());
        s.x = clip.left();
    } else {
        s.len = std::min(s.len, clip.right() - s.x + 1);
    }
    return s;
}

// A row's run of adjacent spans, fetched as one from its first pixel.
struct BlobRun {
    // Made from its first span, with the others left unset (not cleared) for speed.
    explicit BlobRun(const BlobSpan& first)
        : x(first.x)
        , y(first.y)
        , length(first.len)
        , count(1)
    {
        spans[0] = first;
    }

    int x;
    int y;
    int length;
    int count;
    std::array<BlobSpan, 3> spans; // the first `count`
};

// x * a / 255 in each 16-bit lane holding a byte, rounded as Qt's BYTE_MUL rounds it.
inline __m128i blobLaneMul(__m128i x, __m128i a)
{
    __m128i t = _mm_mullo_epi16(x, a);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_set1_epi16(0x80)), 8);
}

// Four fully covered pixels: source-over is s + d (255 - sa) / 255, screen 255 - (255 - d)(255 - s)
// / 255 in every channel, both exactly as Qt's per-pixel forms give them.
inline __m128i blobFullFour(__m128i d, __m128i s, bool screen)
{
    const __m128i low = _mm_set1_epi32(0x00ff00ff);
    if (!screen) {
        __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
        inverse = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
        const __m128i rb = blobLaneMul(_mm_and_si128(d, low), inverse);
        const __m128i ag = blobLaneMul(_mm_and_si128(_mm_srli_epi32(d, 8), low), inverse);
        return _mm_add_epi32(s, _mm_or_si128(rb, _mm_slli_epi32(ag, 8)));
    }
    const __m128i all = _mm_set1_epi32(-1);
    const __m128i nd = _mm_xor_si128(d, all);
    const __m128i ns = _mm_xor_si128(s, all);
    const __m128i rb = blobLaneMul(_mm_and_si128(nd, low), _mm_and_si128(ns, low));
    const __m128i ag =
        blobLaneMul(_mm_and_si128(_mm_srli_epi32(nd, 8), low), _mm_and_si128(_mm_srli_epi32(ns, 8), low));
    return _mm_xor_si128(_mm_or_si128(rb, _mm_slli_epi32(ag, 8)), all);
}

#if defined(__x86_64__)
#define BLOB_WIDE __attribute__((target("avx512f,avx512bw")))
using pixellanes::laneMulWide;

BLOB_WIDE void blendBlobFullWide(std::uint32_t* dest, const std::uint32_t* source, int length, bool screen)
{
    for (int i = 0; i < length; i += 16) {
        const auto pixels = length - i >= 16 ? __mmask16(0xffff) : static_cast<__mmask16>((1u << (length - i)) - 1);
        const __m512i from = _mm512_maskz_loadu_epi32(pixels, source + i);
        if (_mm512_test_epi32_mask(from, from) == 0)
            continue;
        const auto s = reinterpret_cast<BlobWords>(from);
        const auto d = reinterpret_cast<BlobWords>(_mm512_maskz_loadu_epi32(pixels, dest + i));
        constexpr std::uint32_t low = 0x00ff00ff;
        BlobWords mixed;
        if (screen) {
            const BlobWords nd = ~d;
            const BlobWords ns = ~s;
            mixed = ~(laneMulWide(nd & low, ns & low) | laneMulWide((nd >> 8) & low, (ns >> 8) & low) << 8);
        } else {
            BlobWords inverse = 255 - (s >> 24);
            inverse |= inverse << 16;
            mixed = s + (laneMulWide(d & low, inverse) | laneMulWide((d >> 8) & low, inverse) << 8);
        }
        _mm512_mask_storeu_epi32(dest + i, pixels, reinterpret_cast<__m512i>(mixed));
    }
}
#undef BLOB_WIDE
#endif

thread_local int blobLanesAtMost = 16;

// The widest fetch the processor has, within the thread's bound: 16, 8 or 4 lanes.
int blobFetchLanes()
{
#if defined(__x86_64__)
    static const bool sixteen = __builtin_cpu_supports("avx512f");
    static const bool eight = __builtin_cpu_supports("avx2");
    if (sixteen && blobLanesAtMost >= 16)
        return 16;
    if (eight && blobLanesAtMost >= 8)
        return 8;
#endif
    return 4;
}

// Whether the widest fetch may count its colours from the table's falls.
bool blobCountsFalls()
{
#if defined(__x86_64__)
    static const bool counts = __builtin_cpu_supports("avx512vpopcntdq");
    return counts;
#else
    return false;
#endif
}

[[gnu::noinline]] void blendBlob(std::uint32_t* dest, const std::uint32_t* source, int length, int coverage,
                                 bool screen, bool wide)
{
#if defined(__x86_64__)
    if (coverage == 255 && wide) {
        blendBlobFullWide(dest, source, length, screen);
        return;
    }
#else
    (void)wide;
#endif
    int i = 0;
    if (coverage == 255) {
        for (; i + 4 <= length; i += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) == 0xffff)
                continue;
            auto* at = reinterpret_cast<__m128i*>(dest + i);
            _mm_storeu_si128(at, blobFullFour(_mm_loadu_si128(at), s, screen));
        }
    }
    for (; i < length; ++i) {
        std::uint32_t s = source[i];
        if (s == 0)
            continue; // clear: both blends leave the pixel as it is
        const std::uint32_t d = dest[i];
        if (!screen) {
            if (coverage == 255) {
                dest[i] = s >= 0xff000000u ? s : s + blobByteMul(d, 255 - (s >> 24));
            } else {
                s = blobByteMul(s, static_cast<std::uint32_t>(coverage));
                dest[i] = s + blobByteMul(d, 255 - (s >> 24));
            }
            continue;
        }
        const auto screened = [](std::uint32_t a, std::uint32_t b) { return 255 - blobDiv255((255 - a) * (255 - b)); };
        const std::uint32_t mixed = screened(d >> 24, s >> 24) << 24 | screened(d >> 16 & 255, s >> 16 & 255) << 16
                                    | screened(d >> 8 & 255, s >> 8 & 255) << 8 | screened(d & 255, s & 255);
        dest[i] = coverage == 255 ? mixed
                                  : blobInterpolate(mixed, static_cast<std::uint32_t>(coverage), d,
                                                    255 - static_cast<std::uint32_t>(coverage));
    }
}

} // namespace

bool fillRadialBlob(QPainter& painter, const QRectF& rect, const QTransform& brush, const QGradientStops& stops,
                    int bandRows)
{
    const QPainter::CompositionMode mode = painter.compositionMode();
    if ((mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Screen)
        || painter.opacity() != 1 || painter.hasClipping() || !painter.testRenderHint(QPainter::Antialiasing)
        || !painter.brushOrigin().isNull() || painter.device()->devType() != QInternal::Image || stops.isEmpty()
        || bandRows <= 0)
        return false;
    auto* image = static_cast<QImage*>(painter.device());
    const QTransform toDevice = painter.deviceTransform();
    if (image->format() != QImage::Format_ARGB32_Premultiplied || toDevice.type() > QTransform::TxScale
        || toDevice.m11() <= 0 || toDevice.m22() <= 0 || brush.type() > QTransform::TxScale)
        return false;
    // The rectangle's outline as QPainterPath::addRect lays it (nothing for an empty or unbounded
    // rectangle), and its corners as Qt maps them and rounds them to 26.6.
    const auto validCoordinate = [](double c) { return std::isfinite(c) && std::abs(c) < 1e128; };
    if (!validCoordinate(rect.x()) || !validCoordinate(rect.y()) || !validCoordinate(rect.width())
        || !validCoordinate(rect.height()) || rect.isNull())
        return false;
    std::array<int, 4> xs{};
    std::array<int, 4> ys{};
    const std::array<QPointF, 4> corners{QPointF(rect.x(), rect.y()), QPointF(rect.x() + rect.width(), rect.y()),
                                         QPointF(rect.x() + rect.width(), rect.y() + rect.height()),
                                         QPointF(rect.x(), rect.y() + rect.height())};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const QPointF p = toDevice.map(corners[i]);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::abs(p.x()) > 1e5 || std::abs(p.y()) > 1e5)
            return false;
        xs[i] = qRound(p.x() * 64);
        ys[i] = qRound(p.y() * 64);
    }
    // The outline's bounds as the path works them out.
    const QRectF outline = LayerPainter::roundedBoundsExtent(rect, 0);
    const int left = *std::min_element(xs.begin(), xs.end());
    const int right = *std::max_element(xs.begin(), xs.end());
    const int top = *std::min_element(ys.begin(), ys.end());
    const int bottom = *std::max_element(ys.begin(), ys.end());
    if (right - left < 512 || bottom <= top)
        return false; // a rectangle under two pixels wide has both edges in one cell
    const BlobTable& kept = blobTable(stops);
    const std::vector<std::uint32_t>& table = kept.colours;
    if (table.empty())
        return false;
    const int lanes = blobFetchLanes();
    const bool counted = lanes == 16 && kept.falls && blobCountsFalls();
    // Asked for all at once: after a tick's pause the table is out of the cache, and the rows'
    // gathers would otherwise wait for its lines a few at a time.
    if (!counted) {
        for (std::size_t i = 0; i < table.size(); i += 16)
            _mm_prefetch(reinterpret_cast<const char*>(table.data() + i), _MM_HINT_T0);
    }
    const QRect device = image->rect();
    const QRect covered = toDevice.mapRect(outline).toAlignedRect() & device;
    if (covered.isEmpty())
        return true;
    const RectangleSpans spans(left, top, right, bottom, device.width(), device.height());
    const BlobMatrix matrix = BlobMatrix::of(brush * toDevice);
    const bool screen = mode == QPainter::CompositionMode_Screen;
    const bool clearPast = table.back() == 0;
    const bool wideBlend = blobLanesAtMost >= 16 && widePixelLanes();
    // Each row's run of spans gets one fetch from its first pixel.
    thread_local std::vector<BlobRun> runs;
    runs.clear();
    for (int bandTop = covered.top(); bandTop <= covered.bottom(); bandTop += bandRows) {
        const QRect clip = QRect(covered.left(), bandTop, covered.width(), bandRows) & device;
        // The spans run down the rows: the band's are those from the first of its top row to the
        // first below it, handed on in the batches of all the rectangle's spans.
        const int bandFirst = spans.firstOf(clip.top());
        const int bandEnd = spans.firstOf(clip.bottom() + 1);
        for (int first = bandFirst - bandFirst % blobSpanBatch; first < bandEnd; first += blobSpanBatch) {
            const int top = std::max(first, bandFirst);
            const int count = std::min(bandEnd, first + blobSpanBatch) - top;
            // Qt's fill threads each take a share of a batch of 96 spans or more.
            const int segments = std::max(1, (count + 32) / 64);
            int from = 0;
            for (int segment = 0; segment < segments; ++segment) {
                const int to = from + (count - from) / (segments - segment);
                for (RectangleSpans::Cursor c(spans, top + from); c.index() < top + to;) {
                    const BlobSpan span = clippedTo(clip, *c);
                    ++c;
                    if (span.len == 0)
                        continue;
                    BlobRun& run = runs.emplace_back(span);
                    int runEnd = span.x + span.len;
                    for (; c.index() < top + to; ++c) {
                        const BlobSpan next = clippedTo(clip, *c);
                        if (next.y != run.y || next.x != runEnd)
                            break;
                        // A row has three spans at most; a fourth would start a run of its own.
                        if (next.len > 0 && run.count == static_cast<int>(run.spans.size()))
                            break;
                        runEnd += next.len;
                        if (next.len > 0)
                            run.spans[run.count++] = next;
                    }
                    run.length = runEnd - run.x;
                }
                from = to;
            }
        }
    }
    // Detached once here, not again for every run.
    const ImageRows pixelRows(*image);
    const auto blend = [&](const BlobRun& run, const std::uint32_t* fetched, BlobReach reach) {
        auto* line = pixelRows[run.y];
        // Pixels outside the reach are clear, which leaves the picture as it is.
        for (int i = 0; i < run.count; ++i) {
            const BlobSpan& s = run.spans[static_cast<std::size_t>(i)];
            const int from = std::max(s.x, run.x + reach.begin);
            const int to = std::min(s.x + s.len, run.x + reach.end);
            if (from < to)
                blendBlob(line + from, fetched + (from - run.x), to - from, s.coverage, screen, wideBlend);
        }
    };
    // Room for twice four rows and a spare for the missing rows of the last four.
    const std::size_t room = static_cast<std::size_t>(device.width()) + 16;
    thread_local std::vector<std::uint32_t> fetched;
    fetched.resize(9 * room);
    const std::size_t runCount = runs.size();
#if defined(__x86_64__)
    if (lanes == 16) {
        struct Four {
            std::array<BlobRowFetch, 4> rows;
            std::array<BlobReach, 4> reach;
        };
        std::array<Four, 2> fours;
        const auto fetchFour = [&](std::size_t i) {
            Four& four = fours[(i / 4) % 2];
            std::uint32_t* to = fetched.data() + (i / 4) % 2 * 4 * room;
            for (std::size_t r = 0; r < four.rows.size(); ++r) {
                const BlobRun& run = runs[std::min(i + r, runCount - 1)];
                four.rows[r] = {i + r < runCount ? to + r * room : fetched.data() + 8 * room, run.length, run.x, run.y};
            }
            if (counted)
                fetchBlobFourRowsCounted(four.rows, matrix, *kept.falls, clearPast, four.reach);
            else
                fetchBlobFourRows(four.rows, matrix, table.data(), clearPast, four.reach);
        };
        // The next four rows are fetched before these are blended: their colours are then long
        // stored when the blend reads them back.
        if (runCount > 0)
            fetchFour(0);
        for (std::size_t i = 0; i < runCount; i += 4) {
            if (i + 4 < runCount)
                fetchFour(i + 4);
            const Four& four = fours[(i / 4) % 2];
            for (std::size_t r = 0; r < four.rows.size() && i + r < runCount; ++r)
                blend(runs[i + r], four.rows[r].out, four.reach[r]);
        }
        return true;
    }
#endif
    for (const BlobRun& run : runs) {
#if defined(__x86_64__)
        const BlobReach reach =
            lanes == 8 ? fetchBlobEights(fetched.data(), run.length, matrix, run.y, run.x, table.data(), clearPast)
                       : fetchBlob(fetched.data(), run.length, matrix, run.y, run.x, table.data(), clearPast);
#else
        const BlobReach reach = fetchBlob(fetched.data(), run.length, matrix, run.y, run.x, table.data(), clearPast);
#endif
        blend(run, fetched.data(), reach);
    }
    return true;
}

void useBlobLanesUpTo(int lanes)
{
    blobLanesAtMost = lanes;
}

#else

bool fillRadialBlob(QPainter&, const QRectF&, const QTransform&, const QGradientStops&, int)
{
    return false;
}

void useBlobLanesUpTo(int) { }

#endif

} // namespace modernui::layerpainting
