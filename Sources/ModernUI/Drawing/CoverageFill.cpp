#include "ModernUI/Drawing/CoverageFill.hpp"

#include "ModernUI/Drawing/PathElements.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace modernui {

namespace {

// Curves are flattened to within this many pixels.
constexpr double coverageTolerance = 0.05;
constexpr int coverageMaxPieces = 256;

// x * y / 255, rounded, for bytes.
inline std::uint32_t coverageMul(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// Paints the premultiplied colour (r, g, b, a) over `count` pixels, source-over, each at its own
// coverage. Coverage 0 and 255 need no case of their own: x * 255 / 255 rounds back to x, so
// they keep the pixel or lay the colour down exactly; 0 is skipped only to save the work. Sums
// wrap to a byte, as the stores did.
void coverageBlendRow(std::uint8_t* pixel, const std::uint8_t* coverage, int count, std::uint32_t r, std::uint32_t g,
                      std::uint32_t b, std::uint32_t a)
{
    int i = 0;
#ifdef __SSE2__
    // Four pixels a step, with the same rounded products in 16-bit lanes (x * y + 128 < 2^16).
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i low = _mm_set1_epi16(0xff);
    const __m128i source =
        _mm_set_epi16(static_cast<short>(a), static_cast<short>(b), static_cast<short>(g), static_cast<short>(r),
                      static_cast<short>(a), static_cast<short>(b), static_cast<short>(g), static_cast<short>(r));
    const auto mul = [&](__m128i x, __m128i y) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    const auto blend = [&](__m128i destination, __m128i covered) {
        const __m128i s = mul(source, covered);
        const __m128i alpha =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        return _mm_and_si128(_mm_add_epi16(s, mul(destination, _mm_sub_epi16(full, alpha))), low);
    };
    for (; i + 4 <= count; i += 4, pixel += 16) {
        std::uint32_t four = 0;
        std::memcpy(&four, coverage + i, 4);
        // Coverage 0 keeps the pixels: the gaps between shapes need no blending.
        if (four == 0)
            continue;
        const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
        const __m128i pairs = _mm_unpacklo_epi16(c, c);
        const __m128i coverLo = _mm_unpacklo_epi32(pairs, pairs);
        const __m128i coverHi = _mm_unpackhi_epi32(pairs, pairs);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
        __m128i lo;
        __m128i hi;
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, zero)) == 0xffff) {
            // Over transparent pixels (a cleared canvas) the kept part is 0 x keep / 255 = 0.
            lo = mul(source, coverLo);
            hi = mul(source, coverHi);
        } else {
            lo = blend(_mm_unpacklo_epi8(d, zero), coverLo);
            hi = blend(_mm_unpackhi_epi8(d, zero), coverHi);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < count; ++i, pixel += 4) {
        const std::uint32_t c = coverage[i];
        if (c == 0)
            continue;
        const std::uint32_t sa = coverageMul(a, c);
        const std::uint32_t keep = 255 - sa;
        pixel[0] = static_cast<std::uint8_t>(coverageMul(r, c) + coverageMul(pixel[0], keep));
        pixel[1] = static_cast<std::uint8_t>(coverageMul(g, c) + coverageMul(pixel[1], keep));
        pixel[2] = static_cast<std::uint8_t>(coverageMul(b, c) + coverageMul(pixel[2], keep));
        pixel[3] = static_cast<std::uint8_t>(sa + coverageMul(pixel[3], keep));
    }
}

// Whether `count` pixels are all transparent black.
bool coverageIsClear(const std::uint8_t* pixel, std::size_t count)
{
    std::size_t i = 0;
    std::uint32_t any = 0;
#ifdef __SSE2__
    __m128i ored = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4)
        ored = _mm_or_si128(ored, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 4 * i)));
    any = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(ored, _mm_setzero_si128()))) ^ 0xffffu;
#endif
    for (; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, pixel + 4 * i, 4);
        any |= word;
    }
    return any == 0;
}

// memcmp, memset and memcpy over a row's few hundred bytes, in 4-byte words (cells and pixels):
// inline, a row costs no call, and a tick that finds the library's code cold does not fetch it.
// The last words go two and one at a time, without a loop the compiler would make a call of.
inline bool coverageSameWords(const void* a, const void* b, std::size_t words)
{
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 4 <= words; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4 * i));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 4 * i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(p, q)) != 0xffff)
            return false;
    }
#endif
    for (; i + 2 <= words; i += 2) {
        std::uint64_t p;
        std::uint64_t q;
        std::memcpy(&p, x + 4 * i, 8);
        std::memcpy(&q, y + 4 * i, 8);
        if (p != q)
            return false;
    }
    if (i < words) {
        std::uint32_t p;
        std::uint32_t q;
        std::memcpy(&p, x + 4 * i, 4);
        std::memcpy(&q, y + 4 * i, 4);
        return p == q;
    }
    return true;
}

inline void coverageZeroWords(void* to, std::size_t words)
{
    auto* x = static_cast<std::uint8_t*>(to);
    std::size_t i = 0;
#ifdef __SSE2__
    __m128i zeros = _mm_setzero_si128();
    // Hidden from the optimiser, which would make the loop a call of memset again.
    asm("" : "+x"(zeros));
    for (; i + 4 <= words; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 4 * i), zeros);
#endif
    const std::uint64_t zero = 0;
    if (i + 2 <= words) {
        std::memcpy(x + 4 * i, &zero, 8);
        i += 2;
    }
    if (i < words)
        std::memcpy(x + 4 * i, &zero, 4);
}

inline void coverageCopyWords(void* to, const void* from, std::size_t words)
{
    auto* x = static_cast<std::uint8_t*>(to);
    const auto* y = static_cast<const std::uint8_t*>(from);
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 4 <= words; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + 4 * i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 4 * i)));
#endif
    if (i + 2 <= words) {
        std::uint64_t pair;
        std::memcpy(&pair, y + 4 * i, 8);
        std::memcpy(x + 4 * i, &pair, 8);
        i += 2;
    }
    if (i < words) {
        std::uint32_t word;
        std::memcpy(&word, y + 4 * i, 4);
        std::memcpy(x + 4 * i, &word, 4);
    }
}

// floor() and ceil() of coordinates inside the area, which lie in 0 up to its width or height:
// the baseline x86-64 has no rounding instruction, and for these a conversion to int is one.
// (-0.0 turns into +0.0, which changes no sum: a zero delta is skipped either way.)
inline double coverageFloor(double value)
{
    return static_cast<double>(static_cast<int>(value));
}

inline double coverageCeil(double value)
{
    const auto whole = static_cast<double>(static_cast<int>(value));
    return whole < value ? whole + 1 : whole;
}

// The point at t along a line, by the same products and sums wherever a line is cut or passed on.
inline QPointF coverageAlong(QPointF from, QPointF to, double t)
{
    return from + t * (to - from);
}

// A byte of coverage from a running sum, by the non-zero rule: the area, at most 1, in 255ths.
inline std::uint8_t coverageByte(float area)
{
    return static_cast<std::uint8_t>(std::min(area, 1.0f) * 255 + 0.5f);
}

void coverageWindingRow(std::uint8_t* coverage, const float* sums, int from, int to)
{
    int x = from;
#ifdef __SSE2__
    // The same single-precision steps four at a time; the sums are finite, so min and the
    // truncation agree with the scalar ones.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 full = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (; x + 4 <= to; x += 4) {
        const __m128 area = _mm_min_ps(_mm_and_ps(_mm_loadu_ps(sums + x), magnitude), one);
        const __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(area, full), half));
        const __m128i words = _mm_packs_epi32(bytes, bytes);
        const __m128i packed = _mm_packus_epi16(words, words);
        const auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(coverage + x, &four, 4);
    }
#endif
    for (; x < to; ++x)
        coverage[x] = coverageByte(std::abs(sums[x]));
}

void coverageEvenOddRow(std::uint8_t* coverage, const float* sums, int from, int to)
{
    for (int x = from; x < to; ++x) {
        float area = std::fmod(std::abs(sums[x]), 2.0f);
        if (area > 1)
            area = 2 - area;
        coverage[x] = coverageByte(area);
    }
}

// The Bernstein weights of each of `pieces` equal steps along a cubic. Cold: made again only when
// the piece count changes.
[[gnu::cold]] void coverageCurveWeights(std::vector<std::array<double, 4>>& weights, int pieces)
{
    weights.resize(static_cast<std::size_t>(pieces));
    for (int i = 1; i <= pieces; ++i) {
        const double t = static_cast<double>(i) / pieces;
        const double u = 1 - t;
        weights[static_cast<std::size_t>(i - 1)] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
    }
}

} // namespace

std::optional<CoverageFill::Pixels> CoverageFill::pixelsOf(QImage& image)
{
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        return std::nullopt;
    return Pixels{image.bits(), image.width(), image.height(), image.bytesPerLine()};
}

bool CoverageFill::fill(QImage& image, QPoint origin, const QPainterPath& devicePath, QRgb premultiplied)
{
    return fill(image, origin, devicePath, devicePath.fillRule(), premultiplied);
}

bool CoverageFill::fill(QImage& image, QPoint origin, const QPainterPath& devicePath, Qt::FillRule rule,
                        QRgb premultiplied)
{
    const auto pixels = pixelsOf(image);
    return pixels && fill(*pixels, origin, devicePath, rule, premultiplied);
}

bool CoverageFill::fill(QImage& image, QPoint origin, std::span<const QPainterPath::Element> elements,
                        Qt::FillRule rule, QRgb premultiplied)
{
    const auto pixels = pixelsOf(image);
    return pixels && fill(*pixels, origin, elements, rule, premultiplied);
}

bool CoverageFill::fill(const Pixels& pixels, QPoint origin, const QPainterPath& devicePath, Qt::FillRule rule,
                        QRgb premultiplied)
{
    return fillElements(
        pixels, origin, devicePath.elementCount(), [&devicePath](int i) { return devicePath.elementAt(i); },
        rule == Qt::OddEvenFill, premultiplied);
}

bool CoverageFill::fill(const Pixels& pixels, QPoint origin, std::span<const QPainterPath::Element> elements,
                        Qt::FillRule rule, QRgb premultiplied)
{
    return fillElements(
        pixels, origin, static_cast<int>(elements.size()),
        [elements](int i) -> const QPainterPath::Element& { return elements[static_cast<std::size_t>(i)]; },
        rule == Qt::OddEvenFill, premultiplied);
}

// The extent of the points a path keeps, with the count of its elements, as fillElements takes them,
// and whether every point taken is one PathElements accepts. With SSE2 x and y go side by side,
// with std::min's and std::max's choice on ties, and the validity is looked at once at the end.
struct CoverageFill::Extent {
    double left = std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();
    int count = 0;
#ifdef __SSE2__
    __m128d low = _mm_set1_pd(std::numeric_limits<double>::infinity());
    __m128d high = _mm_set1_pd(-std::numeric_limits<double>::infinity());
    __m128d refused = _mm_setzero_pd(); // all ones in a lane once a coordinate fails the test

    [[gnu::always_inline]] static __m128d lanes(QPointF p)
    {
        return _mm_set_pd(p.y(), p.x());
    }
    // PathElements::validCoordinate on both: |v| < 1e128, which NaN fails too.
    [[gnu::always_inline]] void check(QPointF p)
    {
        const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), lanes(p));
        refused = _mm_or_pd(refused, _mm_cmpnlt_pd(magnitude, _mm_set1_pd(1e128)));
    }
    [[gnu::always_inline]] void add(QPointF p)
    {
        const __m128d v = lanes(p);
        low = _mm_min_pd(v, low);
        high = _mm_max_pd(v, high);
        ++count;
    }
    // False when a point checked was refused; otherwise the sides are set.
    bool close()
    {
        if (_mm_movemask_pd(refused) != 0)
            return false;
        left = _mm_cvtsd_f64(low);
        top = _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
        right = _mm_cvtsd_f64(high);
        bottom = _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
        return true;
    }
#else
    bool accepted = true;

    void check(QPointF p)
    {
        accepted = accepted && PathElements::validPoint(p);
    }
    void add(QPointF p)
    {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        ++count;
    }
    bool close() const
    {
        return accepted;
    }
#endif
};

namespace {

// PathElements::closeSubpath's choice for a subpath from `first` to `last`: false where it would
// snap the last point onto the first. Otherwise a line back to the first is added, or nothing
// where they are the same point (the line would have no length).
bool coverageClosesPlainly(QPointF first, QPointF last, int& count)
{
    if (first.x() == last.x() && first.y() == last.y())
        return true;
    if (qFuzzyCompare(first.x(), last.x()) && qFuzzyCompare(first.y(), last.y()))
        return false;
    ++count;
    return true;
}

} // namespace

bool CoverageFill::fillRoundedRects(const Pixels& target, QPoint origin,
                                    std::span<const scenepathshapes::RoundedRectPoints> outlines, QRgb premultiplied)
{
    lastArea_ = QRect();
    // PathElements' checks of every call first: nothing is drawn unless all pass. Each outline's
    // sides that add a line are kept as bits for the second pass.
    // A refused point fails the whole call, so the points are tested all together at the end.
    Extent extent;
    sides_.resize(outlines.size());
    auto sides = sides_.begin();
    for (const auto& outline : outlines) {
        std::uint8_t& lined = *sides++;
        lined = 0;
        extent.check(outline.start);
        extent.add(outline.start);
        QPointF back = outline.start;
        for (std::size_t side = 0; side < 4; ++side) {
            const QPointF end = outline.lineEnds[side];
            const auto& corner = outline.corners[side];
            extent.check(end);
            extent.check(corner[0]);
            extent.check(corner[1]);
            extent.check(corner[2]);
            // A side of no length (a capsule's ends) adds no line.
            if (!PathElements::samePoint(end, back)) {
                extent.add(end);
                back = end;
                lined |= static_cast<std::uint8_t>(1u << side);
            }
            if (PathElements::samePoint(corner[0], back) && corner[0] == corner[1] && corner[1] == corner[2])
                return false;
            extent.add(corner[0]);
            extent.add(corner[1]);
            extent.add(corner[2]);
            back = corner[2];
        }
        if (!coverageClosesPlainly(outline.start, back, extent.count))
            return false;
    }
    QPointF shift;
    if (const auto opened = openExtent(target, origin, extent, shift); opened != Opened::area)
        return opened == Opened::nothing;
    sides = sides_.begin();
    for (const auto& outline : outlines) {
        const std::uint8_t lined = *sides++;
        const QPointF start = outline.start - shift;
        QPointF last = start;
        for (std::size_t side = 0; side < 4; ++side) {
            const auto& corner = outline.corners[side];
            if ((lined >> side) & 1u) {
                const QPointF p = outline.lineEnds[side] - shift;
                addLine(last, p);
                last = p;
            }
            const QPointF q = corner[2] - shift;
            addCurve(last, corner[0] - shift, corner[1] - shift, q);
            last = q;
        }
        addLine(last, start);
    }
    blendArea(target, false, premultiplied);
    return true;
}

bool CoverageFill::fillQuads(const Pixels& target, QPoint origin, std::span<const std::array<QPointF, 4>> quads,
                             QRgb premultiplied)
{
    lastArea_ = QRect();
    Extent extent;
    for (const auto& quad : quads) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (i > 0 && PathElements::samePoint(quad[i], quad[i - 1]))
                return false;
            extent.check(quad[i]);
            extent.add(quad[i]);
        }
        if (!coverageClosesPlainly(quad[0], quad[3], extent.count))
            return false;
    }
    QPointF shift;
    if (const auto opened = openExtent(target, origin, extent, shift); opened != Opened::area)
        return opened == Opened::nothing;
    for (const auto& quad : quads) {
        const QPointF p0 = quad[0] - shift;
        const QPointF p1 = quad[1] - shift;
        const QPointF p2 = quad[2] - shift;
        const QPointF p3 = quad[3] - shift;
        addLine(p0, p1);
        addLine(p1, p2);
        addLine(p2, p3);
        addLine(p3, p0);
    }
    blendArea(target, false, premultiplied);
    return true;
}

template <class ElementAt>
bool CoverageFill::fillElements(const Pixels& target, QPoint origin, int count, const ElementAt& elementAt,
                                bool evenOdd, QRgb premultiplied)
{
    lastArea_ = QRect();
    if (count == 0)
        return true;
    Extent extent;
#ifdef __SSE2__
    // x - x is NaN only for a point that is not finite.
    __m128d unordered = _mm_setzero_pd();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element& e = elementAt(i);
        extent.add(QPointF(e.x, e.y));
        const __m128d p = _mm_set_pd(e.y, e.x);
        const __m128d zero = _mm_sub_pd(p, p);
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(zero, zero));
    }
    if (_mm_movemask_pd(unordered) != 0)
        return false;
#else
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element& e = elementAt(i);
        if (!std::isfinite(e.x) || !std::isfinite(e.y))
            return false;
        extent.add(QPointF(e.x, e.y));
    }
#endif
    // No point was checked against PathElements' bounds here: the extent is never refused.
    QPointF shift;
    if (openExtent(target, origin, extent, shift) != Opened::area)
        return true;
    QPointF start;
    QPointF last;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element& e = elementAt(i);
        const QPointF p = QPointF(e.x, e.y) - shift;
        if (e.isMoveTo()) {
            if (i > 0)
                addLine(last, start);
            start = last = p;
        } else if (e.isLineTo()) {
            addLine(last, p);
            last = p;
        } else if (e.isCurveTo() && i + 2 < count) {
            const QPainterPath::Element& c2 = elementAt(i + 1);
            const QPainterPath::Element& end = elementAt(i + 2);
            const QPointF q = QPointF(end.x, end.y) - shift;
            addCurve(last, p, QPointF(c2.x, c2.y) - shift, q);
            last = q;
            i += 2;
        }
    }
    addLine(last, start);

    blendArea(target, evenOdd, premultiplied);
    return true;
}

bool CoverageFill::openArea(const Pixels& target, QPoint origin, double left, double top, double right, double bottom,
                            int count, QPointF& shift)
{
    // The pixels the path can touch; what lies left of the image still counts for the rows.
    const double ox = origin.x();
    const double oy = origin.y();
    const int x0 = static_cast<int>(std::clamp(std::floor(left - ox), 0.0, static_cast<double>(target.width)));
    const int x1 = static_cast<int>(std::clamp(std::ceil(right - ox), 0.0, static_cast<double>(target.width)));
    const int y0 = static_cast<int>(std::clamp(std::floor(top - oy), 0.0, static_cast<double>(target.height)));
    const int y1 = static_cast<int>(std::clamp(std::ceil(bottom - oy), 0.0, static_cast<double>(target.height)));
    if (x1 <= x0 || y1 <= y0)
        return false;
    lastArea_ = QRect(x0, y0, x1 - x0, y1 - y0);
    width_ = x1 - x0;
    height_ = y1 - y0;
    stride_ = width_ + 2;
    const auto needed = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_);
    if (cells_.size() < needed || firsts_.size() < static_cast<std::size_t>(height_)
        || coverages_.size() < static_cast<std::size_t>(width_))
        growArea(needed);
    // The cells are 0 already; storing 0 over them in order brings their lines in as one stream
    // (the prefetcher's pace), where the edges would fetch them column by column, each a miss
    // when a tick finds them cold. Only for a shape with an element for every line's worth of
    // cells or more (a row of bars): its edges reach most lines anyway, and the pass costs less
    // than its elements do. A sparse shape over a wide area would pay for lines it never touches.
    if (static_cast<std::size_t>(count) * 16 >= needed)
        std::fill_n(cells_.data(), needed, 0.0f);
    std::fill_n(firsts_.data(), height_, stride_);
    std::fill_n(lasts_.data(), height_, -1);

    x0_ = x0;
    y0_ = y0;
    shift = QPointF(ox + x0, oy + y0);
    return true;
}

CoverageFill::Opened CoverageFill::openExtent(const Pixels& target, QPoint origin, Extent& extent, QPointF& shift)
{
    if (!extent.close())
        return Opened::refused;
    if (extent.count == 0
        || !openArea(target, origin, extent.left, extent.top, extent.right, extent.bottom, extent.count, shift))
        return Opened::nothing;
    return Opened::area;
}

void CoverageFill::growArea(std::size_t cells)
{
    if (cells_.size() < cells)
        cells_.resize(cells, 0.0f);
    const auto rows = static_cast<std::size_t>(height_);
    if (firsts_.size() < rows) {
        firsts_.resize(rows);
        lasts_.resize(rows);
    }
    const auto columns = static_cast<std::size_t>(width_);
    if (coverages_.size() < columns) {
        coverages_.resize(columns);
        sums_.resize(columns);
        previousCells_.resize(columns);
    }
}

void CoverageFill::blendArea(const Pixels& target, bool evenOdd, QRgb premultiplied)
{
    const int x0 = x0_;
    const int y0 = y0_;
    // Each row's running sum is the covered area of its pixels; cells are cleared on the way.
    // Outside the cells a line touched the sum is 0: the path is closed.
    const std::uint32_t sr = static_cast<std::uint32_t>(qRed(premultiplied));
    const std::uint32_t sg = static_cast<std::uint32_t>(qGreen(premultiplied));
    const std::uint32_t sb = static_cast<std::uint32_t>(qBlue(premultiplied));
    const std::uint32_t sa = static_cast<std::uint32_t>(qAlpha(premultiplied));
    std::uint8_t* bits = target.bits;
    const qsizetype rowBytes = target.bytesPerLine;
    // The row before's cells, span and pixels: a row of the same deltas has the same sums and
    // coverage (the bars' straight rows), and over transparent pixels, as that row was, the same
    // blended pixels.
    float* previous = previousCells_.data();
    int previousFrom = 0;
    int previousTo = -1;
    const std::uint8_t* previousPixel = nullptr;
    bool previousClear = false;
    for (int y = 0; y < height_; ++y) {
        const auto row = static_cast<std::size_t>(y);
        if (lasts_[row] < 0) {
            previousTo = -1;
            continue;
        }
        float* cell = cells_.data() + static_cast<std::ptrdiff_t>(y) * stride_;
        const int from = firsts_[row];
        const int to = std::min(lasts_[row] + 1, width_);
        std::uint8_t* pixel =
            bits + static_cast<std::ptrdiff_t>(y0 + y) * rowBytes + static_cast<std::ptrdiff_t>(x0 + from) * 4;
        const auto count = static_cast<std::size_t>(std::max(to - from, 0));
        const bool clear = coverageIsClear(pixel, count);
        if (from == previousFrom && to == previousTo && coverageSameWords(cell + from, previous + from, count)) {
            coverageZeroWords(cell + from, count);
            if (clear && previousClear)
                coverageCopyWords(pixel, previousPixel, count);
            else if (count > 0)
                coverageBlendRow(pixel, coverages_.data() + from, static_cast<int>(count), sr, sg, sb, sa);
        } else {
            coverageCopyWords(previous + from, cell + from, count);
            // The running sum, one cell after the other as ever: a zero delta leaves it as it is, so
            // every cell is added without a test. Then each pixel's coverage from its sum.
            float sum = 0;
            float* sums = sums_.data();
            int x = from;
            for (; x + 4 <= to; x += 4) {
                sums[x] = sum += cell[x];
                sums[x + 1] = sum += cell[x + 1];
                sums[x + 2] = sum += cell[x + 2];
                sums[x + 3] = sum += cell[x + 3];
            }
            for (; x < to; ++x)
                sums[x] = sum += cell[x];
            coverageZeroWords(cell + from, count);
            if (evenOdd)
                coverageEvenOddRow(coverages_.data(), sums, from, to);
            else
                coverageWindingRow(coverages_.data(), sums, from, to);
            if (to > from)
                coverageBlendRow(pixel, coverages_.data() + from, to - from, sr, sg, sb, sa);
        }
        previousFrom = from;
        previousTo = to;
        previousPixel = pixel;
        previousClear = clear;
        for (int x = std::max(from, width_); x <= lasts_[row]; ++x)
            cell[x] = 0;
    }
}

void CoverageFill::countCurvePieces(double bend)
{
    const double dd = std::sqrt(bend);
    const int pieces = static_cast<int>(
        std::clamp(std::ceil(std::sqrt(0.75 * dd / coverageTolerance)), 1.0, static_cast<double>(coverageMaxPieces)));
    // The Bernstein weights of each step depend on the piece count alone: the bars' corners all
    // take the same count, so they are worked out once for it, by the same expressions.
    if (pieces != curvePieces_) {
        coverageCurveWeights(curveWeights_, pieces);
        curvePieces_ = pieces;
        curveBendLow_ = std::numeric_limits<double>::infinity();
        curveBendHigh_ = -std::numeric_limits<double>::infinity();
    }
    // Not a number is never kept: it is counted afresh each time, as before.
    if (bend == bend) {
        curveBendLow_ = std::min(curveBendLow_, bend);
        curveBendHigh_ = std::max(curveBendHigh_, bend);
    }
}

void CoverageFill::addCurve(QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    // Wang's bound on the pieces a cubic needs to stay within the tolerance.
    const QPointF d1 = p0 - 2 * p1 + p2;
    const QPointF d2 = p1 - 2 * p2 + p3;
    const double bend = std::max(QPointF::dotProduct(d1, d1), QPointF::dotProduct(d2, d2));
    // The count grows with the bend, every step of it rounding the same way up, so a bend between
    // two that gave the count gives it too: the bars' corners, all of nearly one bend, skip the
    // two square roots.
    if (!(bend >= curveBendLow_ && bend <= curveBendHigh_))
        countCurvePieces(bend);
    const int pieces = curvePieces_;
    QPointF previous = p0;
    // Its points are weighted means of the control points, off by rounding only (far below the
    // margin): with all four this far inside, every piece passes addLine's test of lying wholly
    // inside, so it goes straight on with the same end points.
    const double marginX = 1e-9 * (1 + width_);
    const double marginY = 1e-9 * (1 + height_);
    const auto within = [&](QPointF p) {
        return p.x() >= marginX && p.x() <= width_ - marginX && p.y() >= marginY && p.y() <= height_ - marginY;
    };
    if (within(p0) && within(p1) && within(p2) && within(p3)) {
        for (int i = 1; i < pieces; ++i) {
            const auto& w = curveWeights_[static_cast<std::size_t>(i - 1)];
            const QPointF point = w[0] * p0 + w[1] * p1 + w[2] * p2 + w[3] * p3;
            addInside(coverageAlong(previous, point, 0), coverageAlong(previous, point, 1));
            previous = point;
        }
        addInside(coverageAlong(previous, p3, 0), coverageAlong(previous, p3, 1));
        return;
    }
    for (int i = 1; i < pieces; ++i) {
        const auto& w = curveWeights_[static_cast<std::size_t>(i - 1)];
        const QPointF point = w[0] * p0 + w[1] * p1 + w[2] * p2 + w[3] * p3;
        addLine(previous, point);
        previous = point;
    }
    addLine(previous, p3);
}

// Cuts a line to the rows of the area and to its columns: what lies left of them counts as a
// line down their left edge, what lies right of them touches no pixel.
void CoverageFill::addLine(QPointF from, QPointF to)
{
    const double h = height_;
    const double w = width_;
    if (from.y() == to.y() || (from.y() <= 0 && to.y() <= 0) || (from.y() >= h && to.y() >= h))
        return;
    const auto at = [&](double t) { return coverageAlong(from, to, t); };
    if (from.x() >= 0 && from.x() <= w && to.x() >= 0 && to.x() <= w && from.y() >= 0 && from.y() <= h && to.y() >= 0
        && to.y() <= h) {
        // Wholly inside, as nearly every line is: no cuts, and the same end points as below.
        const auto held = [w, h](QPointF p) { return QPointF(std::clamp(p.x(), 0.0, w), std::clamp(p.y(), 0.0, h)); };
        addInside(held(at(0)), held(at(1)));
        return;
    }
    addCut(from, to);
}

// A line that leaves the area, cut to it; kept out of the way of the lines inside, which a tick's
// shapes nearly all are.
void CoverageFill::addCut(QPointF from, QPointF to)
{
    const double h = height_;
    const double w = width_;
    const auto at = [&](double t) { return coverageAlong(from, to, t); };
    const auto alongY = [&](double y) { return (y - from.y()) / (to.y() - from.y()); };
    double t0 = std::clamp(alongY(0), 0.0, 1.0);
    double t1 = std::clamp(alongY(h), 0.0, 1.0);
    if (t0 > t1)
        std::swap(t0, t1);
    // Crossings of the area's left and right edges, in order along the line.
    double cuts[4] = {t0, t1, t1, t1};
    int n = 1;
    if (from.x() != to.x()) {
        for (const double x : {0.0, w}) {
            const double t = (x - from.x()) / (to.x() - from.x());
            if (t > t0 && t < t1)
                cuts[n++] = t;
        }
        if (n == 3 && cuts[1] > cuts[2])
            std::swap(cuts[1], cuts[2]);
    }
    cuts[n] = t1;
    const auto clampX = [w](QPointF p) { return QPointF(std::clamp(p.x(), 0.0, w), p.y()); };
    QPointF a = clampX(at(cuts[0]));
    // Held inside against rounding at the cuts.
    a.setY(std::clamp(a.y(), 0.0, h));
    for (int i = 1; i <= n; ++i) {
        QPointF b = clampX(at(cuts[i]));
        b.setY(std::clamp(b.y(), 0.0, h));
        addInside(a, b);
        a = b;
    }
}

// The signed area a line inside the area adds to the cells it crosses, row by row.
void CoverageFill::addInside(QPointF from, QPointF to)
{
    if (from.y() == to.y())
        return;
    double dir = 1;
    if (from.y() > to.y()) {
        std::swap(from, to);
        dir = -1;
    }
    const int first = static_cast<int>(from.y());
    const int last = std::min(height_, static_cast<int>(coverageCeil(to.y())));
    if (from.x() == to.x()) {
        // An upright edge (the sides of bars and rectangles) falls in the same two cells of every
        // row: the general step below with its constant terms taken out of the loop. A row the
        // edge crosses whole has d = dir exactly, so its two deltas are the same every row.
        const double x = from.x();
        const double loFloor = coverageFloor(x);
        const int loCell = static_cast<int>(loFloor);
        const double middle = x - loFloor;
        const auto touch = [&](int y) {
            const auto r = static_cast<std::size_t>(y);
            firsts_[r] = std::min(firsts_[r], loCell);
            lasts_[r] = std::max(lasts_[r], loCell + 1);
        };
        const auto part = [&](int y) {
            touch(y);
            float* row = cells_.data() + static_cast<std::ptrdiff_t>(y) * stride_;
            const double d = (std::min(y + 1.0, to.y()) - std::max(static_cast<double>(y), from.y())) * dir;
            row[loCell] += static_cast<float>(d - d * middle);
            row[loCell + 1] += static_cast<float>(d * middle);
        };
        // The rows it crosses whole (y >= from.y and y + 1 <= to.y) lie between the partial ones.
        const int wholeFirst = std::clamp(static_cast<int>(coverageCeil(from.y())), first, std::max(first, last));
        const int wholeEnd = std::max(wholeFirst, std::min(last, static_cast<int>(coverageFloor(to.y()))));
        int y = first;
        for (; y < wholeFirst; ++y)
            part(y);
        const auto wholeLo = static_cast<float>(dir - dir * middle);
        const auto wholeHi = static_cast<float>(dir * middle);
        float* cell = cells_.data() + static_cast<std::ptrdiff_t>(y) * stride_ + loCell;
        for (; y < wholeEnd; ++y, cell += stride_) {
            touch(y);
            cell[0] += wholeLo;
            cell[1] += wholeHi;
        }
        for (; y < last; ++y)
            part(y);
        return;
    }
    const double dxdy = (to.x() - from.x()) / (to.y() - from.y());
    double x = from.x();
    for (int y = first; y < last; ++y) {
        float* row = cells_.data() + static_cast<std::ptrdiff_t>(y) * stride_;
        const double dy = std::min(y + 1.0, to.y()) - std::max(static_cast<double>(y), from.y());
        const double xnext = std::clamp(x + dxdy * dy, 0.0, static_cast<double>(width_));
        const double d = dy * dir;
        const double lo = std::min(x, xnext);
        const double hi = std::max(x, xnext);
        const double loFloor = coverageFloor(lo);
        const int loCell = static_cast<int>(loFloor);
        const double hiCeil = coverageCeil(hi);
        const int hiCell = static_cast<int>(hiCeil);
        const auto r = static_cast<std::size_t>(y);
        firsts_[r] = std::min(firsts_[r], loCell);
        lasts_[r] = std::max(lasts_[r], std::max(hiCell, loCell + 1));
        if (hiCell <= loCell + 1) {
            const double middle = 0.5 * (x + xnext) - loFloor;
            row[loCell] += static_cast<float>(d - d * middle);
            row[loCell + 1] += static_cast<float>(d * middle);
        } else {
            const double s = 1 / (hi - lo);
            const double loFraction = lo - loFloor;
            const double a0 = 0.5 * s * (1 - loFraction) * (1 - loFraction);
            const double hiFraction = hi - hiCeil + 1;
            const double am = 0.5 * s * hiFraction * hiFraction;
            row[loCell] += static_cast<float>(d * a0);
            if (hiCell == loCell + 2) {
                row[loCell + 1] += static_cast<float>(d * (1 - a0 - am));
            } else {
                const double a1 = s * (1.5 - loFraction);
                row[loCell + 1] += static_cast<float>(d * (a1 - a0));
                for (int i = loCell + 2; i < hiCell - 1; ++i)
                    row[i] += static_cast<float>(d * s);
                const double a2 = a1 + (hiCell - loCell - 3) * s;
                row[hiCell - 1] += static_cast<float>(d * (1 - a2 - am));
            }
            row[hiCell] += static_cast<float>(d * am);
        }
        x = xnext;
    }
}

} // namespace modernui
