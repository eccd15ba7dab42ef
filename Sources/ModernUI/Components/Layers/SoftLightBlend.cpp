// The soft-light table of Qt's own blend, its mixes at an opacity, and the blend that uses them.
#include "ModernUI/Components/Layers/SoftLightBlend.hpp"
#include "ModernUI/Components/Layers/ImageRows.hpp"

#include <QPaintDevice>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace modernui::layerpainting {

namespace {

// Soft light of an opaque picture over opaque pixels, as Qt's raster engine blends it: Qt works
// out each channel with divisions and a square root, which made the grain over the artwork the
// dearest layer of a tick. The table holds what Qt's own blend gives for every pair of channels,
// dest x 256 + source; a partial opacity mixes with the destination as Qt's does.
const std::array<std::uint8_t, 65536>& softLightTable()
{
    static const std::array<std::uint8_t, 65536> table = [] {
        std::array<std::uint8_t, 65536> values{};
        QImage dest(256, 256, QImage::Format_ARGB32_Premultiplied);
        QImage source(256, 256, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 256; ++y) {
            auto* d = reinterpret_cast<QRgb*>(dest.scanLine(y));
            auto* s = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < 256; ++x) {
                d[x] = qRgb(x, x, x);
                s[x] = qRgb(y, y, y);
            }
        }
        {
            QPainter painter(&dest);
            painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
            painter.drawImage(0, 0, source);
        }
        for (int y = 0; y < 256; ++y) {
            const auto* d = reinterpret_cast<const QRgb*>(dest.constScanLine(y));
            for (int x = 0; x < 256; ++x)
                values[static_cast<std::size_t>(x * 256 + y)] = static_cast<std::uint8_t>(qRed(d[x]));
        }
        return values;
    }();
    return table;
}

// The soft-light table mixed with the destination at `alpha` (0...255) as Qt mixes a partial
// opacity, per channel; kept for the last opacity asked for.
//
// Over a grey source at a low opacity (the grain's 0.05), `steps` holds the same mix in 2 KiB
// instead of 64: against a darker source (below 128) a mixed value lies within -4...0 of
// its destination, against a lighter one within 0...4, and it never falls as the source grows
// lighter. So per destination byte and half of the sources four thresholds (bytes, against the
// source's low seven bits) say where the value steps up: word 2d + (s >> 7) holds them.
//
// Seen from one source byte, that step rises from 0 to its peak as the destination grows and
// falls back to 0 by 255, a level at a time. So where the processor permutes bytes (AVX-512's
// VBMI) `bumps` holds per source the destinations where it rises and where it falls (pairs of
// 256-byte tables, rise then fall, 255 for both where a source peaks lower): 64 of the grain's
// sources are looked up at once in registers instead of a gather per channel.
struct SoftLightMix {
    std::array<std::uint8_t, 65536> values;
    std::array<std::uint8_t, 4> room; // the wide blend reads four bytes at each entry
    std::array<std::uint32_t, 512> steps;
    alignas(64) std::array<std::uint8_t, 8 * 256> bumps;
    int bumpPairs = 0; // the highest peak: the pairs of tables the blend reads
    bool stepped = false;
    bool bumped = false;
};

// One channel from the steps: the destination byte d under the source byte s.
inline std::uint32_t softLightSteppedChannel(std::uint32_t d, std::uint32_t s, const std::uint32_t* steps)
{
    const std::uint32_t word = steps[2 * d + (s >> 7)];
    const std::uint32_t low = s & 127;
    std::uint32_t count = 0;
    for (int k = 0; k < 4; ++k)
        count += low >= (word >> (8 * k) & 0xff) ? 1 : 0;
    return d + count + 4 * (s >> 7) - 4;
}

// An opaque pixel `d` under the grey source byte `s`, from the steps.
inline QRgb softLightSteppedPixel(QRgb d, std::uint32_t s, const std::uint32_t* steps)
{
    return 0xff000000u | softLightSteppedChannel(qRed(d), s, steps) << 16
           | softLightSteppedChannel(qGreen(d), s, steps) << 8 | softLightSteppedChannel(qBlue(d), s, steps);
}

// The thresholds of `mix`'s values, if they step so; false if not.
bool stepsOf(SoftLightMix& mix)
{
    for (std::uint32_t d = 0; d < 256; ++d) {
        for (std::uint32_t half = 0; half < 2; ++half) {
            std::uint32_t word = 0;
            for (std::uint32_t k = 0; k < 4; ++k) {
                // The first source of the half whose step reaches k + 1 above the half's base.
                const int wanted = static_cast<int>(k) + 1 + (half == 0 ? -4 : 0);
                std::uint32_t low = 0;
                while (low < 128
                       && static_cast<int>(mix.values[d * 256 + half * 128 + low]) - static_cast<int>(d) < wanted)
                    ++low;
                word |= low << (8 * k);
            }
            mix.steps[2 * d + half] = word;
        }
    }
    for (std::uint32_t d = 0; d < 256; ++d) {
        for (std::uint32_t s = 0; s < 256; ++s) {
            if (softLightSteppedChannel(d, s, mix.steps.data()) != mix.values[d * 256 + s])
                return false;
        }
    }
    return true;
}

// One channel from the bumps: the destination byte d under the source byte s.
std::uint32_t softLightBumpedChannel(std::uint32_t d, std::uint32_t s, const SoftLightMix& mix)
{
    std::uint32_t height = 0;
    for (int pair = 0; pair < mix.bumpPairs; ++pair) {
        height += d >= mix.bumps[static_cast<std::size_t>(512 * pair) + s] ? 1 : 0;
        height -= d >= mix.bumps[static_cast<std::size_t>(512 * pair + 256) + s] ? 1 : 0;
    }
    return s >= 128 ? d + height : d - height;
}

// The bumps of `mix`'s values, if every source's step rises and falls so (and darkens below 128,
// lightens from it); false if not.
bool bumpsOf(SoftLightMix& mix)
{
    constexpr int most = static_cast<int>(std::tuple_size_v<decltype(mix.bumps)> / 512);
    std::array<int, 256> peaks{};
    for (std::uint32_t s = 0; s < 256; ++s) {
        const auto height = [&](std::uint32_t d) {
            const int step = static_cast<int>(mix.values[d * 256 + s]) - static_cast<int>(d);
            return s >= 128 ? step : -step;
        };
        std::uint32_t top = 0;
        for (std::uint32_t d = 0; d < 256; ++d) {
            if (height(d) < 0)
                return false;
            if (height(d) > height(top))
                top = d;
        }
        peaks[s] = height(top);
        if (peaks[s] > most)
            return false;
    }
    mix.bumpPairs = *std::max_element(peaks.begin(), peaks.end());
    for (std::uint32_t s = 0; s < 256; ++s) {
        const auto height = [&](std::uint32_t d) {
            const int step = static_cast<int>(mix.values[d * 256 + s]) - static_cast<int>(d);
            return s >= 128 ? step : -step;
        };
        std::uint32_t d = 0;
        for (int level = 1; level <= mix.bumpPairs; ++level) {
            std::uint8_t rise = 255;
            std::uint8_t fall = 255;
            if (level <= peaks[s]) {
                while (d < 255 && height(d) < level)
                    ++d;
                rise = static_cast<std::uint8_t>(d);
            }
            mix.bumps[static_cast<std::size_t>(512 * (level - 1)) + s] = rise;
            mix.bumps[static_cast<std::size_t>(512 * (level - 1) + 256) + s] = fall;
        }
        // The falls, from the peak on: the first destination below each level.
        while (d < 255 && height(d) < peaks[s])
            ++d;
        for (int level = peaks[s]; level >= 1; --level) {
            while (d < 255 && height(d) >= level)
                ++d;
            mix.bumps[static_cast<std::size_t>(512 * (level - 1) + 256) + s] = static_cast<std::uint8_t>(d);
        }
    }
    for (std::uint32_t d = 0; d < 256; ++d) {
        for (std::uint32_t s = 0; s < 256; ++s) {
            if (softLightBumpedChannel(d, s, mix) != mix.values[d * 256 + s])
                return false;
        }
    }
    return true;
}

const SoftLightMix& softLightMix(int alpha)
{
    // On the heap, made on first use: a thread-local table would be zeroed in every thread's
    // static TLS block at its start, resident in each of the player's threads.
    thread_local std::unique_ptr<SoftLightMix> table;
    thread_local int mixedAlpha = -1;
    if (!table) {
        table = std::make_unique_for_overwrite<SoftLightMix>();
        table->room.fill(0);
    }
    SoftLightMix& mix = *table;
    if (alpha != mixedAlpha) {
        const std::array<std::uint8_t, 65536>& full = softLightTable();
        const auto a = static_cast<std::uint32_t>(alpha);
        for (std::uint32_t d = 0; d < 256; ++d) {
            for (std::uint32_t s = 0; s < 256; ++s) {
                const std::uint32_t t = full[d * 256 + s] * a + d * (255 - a);
                const auto mixed = static_cast<std::uint8_t>((t + ((t >> 8) & 0xff) + 0x80) >> 8);
                mix.values[d * 256 + s] = mixed;
            }
        }
        mix.stepped = stepsOf(mix);
        mix.bumped = bumpsOf(mix);
        mixedAlpha = alpha;
    }
    return mix;
}

// `image` scaled onto `size` device pixels as the painter would sample it, and its one grey byte a
// pixel where every pixel is grey (the grain): a quarter of the memory a tick reads.
struct Sampled {
    qint64 key = 0;
    QSize size;
    QTransform toDevice;
    bool smooth = false;
    QImage pixels;
    std::vector<std::uint8_t> grey; // empty unless every pixel's red, green and blue are equal
};

// Kept while the same picture is drawn at the same size (the grain, on every tick).
const Sampled& sampledPicture(const QImage& image, const QRectF& target, const QTransform& toDevice, QPoint at,
                              QSize size, bool smooth)
{
    thread_local std::array<Sampled, 4> kept;
    thread_local std::size_t next = 0;
    const QTransform toPixels = toDevice * QTransform::fromTranslate(-at.x(), -at.y());
    for (const Sampled& entry : kept) {
        if (entry.key == image.cacheKey() && entry.size == size && entry.smooth == smooth && entry.toDevice == toPixels)
            return entry;
    }
    Sampled& entry = kept[next];
    next = (next + 1) % kept.size();
    entry = Sampled{image.cacheKey(), size, toPixels, smooth, QImage(size, QImage::Format_ARGB32_Premultiplied), {}};
    entry.pixels.fill(Qt::transparent);
    QPainter painter(&entry.pixels);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.setTransform(toPixels);
    painter.drawImage(target, image);
    painter.end();
    entry.grey.resize(static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()));
    for (int y = 0; y < size.height() && !entry.grey.empty(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(entry.pixels.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (qRed(line[x]) != qGreen(line[x]) || qRed(line[x]) != qBlue(line[x])) {
                entry.grey.clear();
                break;
            }
            entry.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width())
                       + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(qRed(line[x]));
        }
    }
    return entry;
}

inline QRgb softLightPixel(QRgb d, QRgb s, const std::uint8_t* table)
{
    return 0xff000000u | (std::uint32_t{table[(d >> 8 & 0xff00) | (s >> 16 & 0xff)]} << 16)
           | (std::uint32_t{table[(d & 0xff00) | (s >> 8 & 0xff)]} << 8)
           | std::uint32_t{table[(d << 8 & 0xff00) | (s & 0xff)]};
}

#if defined(__x86_64__)
// Eight opaque pixels from the mixed table, each channel's index being its destination byte over its
// source byte.
__attribute__((target("avx2"))) inline __m256i softLightMixed(const int* base, __m256i red, __m256i green, __m256i blue)
{
    const __m256i low = _mm256_set1_epi32(0xff);
    const __m256i r = _mm256_and_si256(_mm256_i32gather_epi32(base, red, 1), low);
    const __m256i g = _mm256_and_si256(_mm256_i32gather_epi32(base, green, 1), low);
    const __m256i b = _mm256_and_si256(_mm256_i32gather_epi32(base, blue, 1), low);
    return _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(static_cast<int>(0xff000000u)), _mm256_slli_epi32(r, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
}

// Eight pixels of a row blended from the eight source pixels at `from`.
__attribute__((target("avx2"))) inline __m256i softLightEight(const QRgb* line, const QRgb* from, const int* base)
{
    const __m256i high = _mm256_set1_epi32(0xff00);
    const __m256i low = _mm256_set1_epi32(0xff);
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i red = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(d, 8), high),
                                        _mm256_and_si256(_mm256_srli_epi32(s, 16), low));
    const __m256i green = _mm256_or_si256(_mm256_and_si256(d, high), _mm256_and_si256(_mm256_srli_epi32(s, 8), low));
    const __m256i blue = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(d, 8), high), _mm256_and_si256(s, low));
    return softLightMixed(base, red, green, blue);
}

// The same from eight grey source bytes.
__attribute__((target("avx2"))) inline __m256i softLightGreyEight(const QRgb* line, const std::uint8_t* from,
                                                                  const int* base)
{
    const __m256i high = _mm256_set1_epi32(0xff00);
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
    const __m256i s = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
    const __m256i red = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(d, 8), high), s);
    const __m256i green = _mm256_or_si256(_mm256_and_si256(d, high), s);
    const __m256i blue = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(d, 8), high), s);
    return softLightMixed(base, red, green, blue);
}

// Eight channels from the steps: `half` is each source's top bit, `source` its low seven bits in
// each byte and `base` the half's step below the destination.
__attribute__((target("avx2"))) inline __m256i softLightSteppedChannels(const int* steps, __m256i destination,
                                                                        __m256i half, __m256i source, __m256i base)
{
    const __m256i word = _mm256_i32gather_epi32(steps, _mm256_or_si256(_mm256_slli_epi32(destination, 1), half), 4);
    // Each threshold reached is a byte of -1; their sum is minus the count.
    const __m256i reached = _mm256_cmpeq_epi8(_mm256_max_epu8(source, word), source);
    const __m256i count = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_set1_epi8(1), reached), _mm256_set1_epi16(1));
    return _mm256_sub_epi32(_mm256_add_epi32(destination, base), count);
}

// Eight pixels from the steps, over eight grey source bytes.
__attribute__((target("avx2"))) inline __m256i softLightSteppedGreyEight(const QRgb* line, const std::uint8_t* from,
                                                                         const int* steps)
{
    const __m256i low = _mm256_set1_epi32(0xff);
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
    const __m256i s = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
    const __m256i half = _mm256_srli_epi32(s, 7);
    // The source's low seven bits in each byte of its lane, against the four thresholds.
    const __m256i everyByte = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4,
                                               4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i source = _mm256_shuffle_epi8(_mm256_and_si256(s, _mm256_set1_epi32(127)), everyByte);
    const __m256i base = _mm256_sub_epi32(_mm256_slli_epi32(half, 2), _mm256_set1_epi32(4));
    const __m256i r =
        softLightSteppedChannels(steps, _mm256_and_si256(_mm256_srli_epi32(d, 16), low), half, source, base);
    const __m256i g =
        softLightSteppedChannels(steps, _mm256_and_si256(_mm256_srli_epi32(d, 8), low), half, source, base);
    const __m256i b = softLightSteppedChannels(steps, _mm256_and_si256(d, low), half, source, base);
    return _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(static_cast<int>(0xff000000u)), _mm256_slli_epi32(r, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
}

// A row's pixels [left, right) from the bumps, sixteen at a time: each pixel's source byte picks
// its thresholds out of the tables (two permutes of 128 bytes and a blend per table), which its
// three channels are held against at once.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
softLightBumpedGreyRow(QRgb* line, const std::uint8_t* from, int left, int right, const SoftLightMix& mix)
{
    // Byte i of sixteen pixels takes the source of pixel i / 4; the alpha bytes are left as they are.
    const __m512i spread =
        _mm512_set_epi64(0x0f0f0f0f0e0e0e0eLL, 0x0d0d0d0d0c0c0c0cLL, 0x0b0b0b0b0a0a0a0aLL, 0x0909090908080808LL,
                         0x0707070706060606LL, 0x0505050504040404LL, 0x0303030302020202LL, 0x0101010100000000LL);
    constexpr __mmask64 colour = 0x7777777777777777ULL;
    const __m512i one = _mm512_set1_epi8(1);
    const auto* tables = reinterpret_cast<const __m512i*>(mix.bumps.data());
    const int tableCount = 2 * mix.bumpPairs;
    for (int x = left; x < right; x += 16) {
        const int count = std::min(16, right - x);
        const auto pixels = static_cast<__mmask16>((1u << count) - 1);
        const __m512i d = _mm512_maskz_loadu_epi32(pixels, line + x);
        const __m512i index = _mm512_maskz_permutexvar_epi8(colour, spread, _mm512_maskz_loadu_epi8(pixels, from + x));
        const __mmask64 light = _mm512_movepi8_mask(index);
        __m512i height = _mm512_setzero_si512();
        for (int table = 0; table < tableCount; ++table) {
            const __m512i* part = tables + 4 * table;
            const __m512i threshold = _mm512_mask_blend_epi8(light, _mm512_permutex2var_epi8(part[0], index, part[1]),
                                                             _mm512_permutex2var_epi8(part[2], index, part[3]));
            const __mmask64 reached = _mm512_mask_cmpge_epu8_mask(colour, d, threshold);
            height = table % 2 == 0 ? _mm512_mask_add_epi8(height, reached, height, one)
                                    : _mm512_mask_sub_epi8(height, reached, height, one);
        }
        _mm512_mask_storeu_epi32(line + x, pixels, _mm512_mask_add_epi8(_mm512_sub_epi8(d, height), light, d, height));
    }
}

// A row's pixels [left, right) eight at a time by `Eight` where the processor gathers: the three
// lookups a pixel were most of the blend. A row's last part of eight is blended as the eight
// pixels that end it, from their pixels as they were: those it shares with the group before come
// out the same again. Answers where the scalar tail begins (rows under eight pixels). `table` is
// the lookups' table: the mixed values, or the steps.
template <typename Source, __m256i (*Eight)(const QRgb*, const Source*, const int*)>
__attribute__((target("avx2"))) int softLightEights(QRgb* line, const Source* from, int left, int right,
                                                    const void* table)
{
    if (right - left < 8)
        return left;
    const auto* base = static_cast<const int*>(table);
    const __m256i last = Eight(line + right - 8, from + right - 8, base);
    for (int x = left; x + 8 <= right; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), Eight(line + x, from + x, base));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + right - 8), last);
    return right;
}

// The AND of a row's pixels from `left`, eight at a time: the check that the destination is
// opaque read the row one pixel a step, a fifth of the blend's time. Answers where the scalar
// tail begins; `all` takes the AND so far.
__attribute__((target("avx2"))) int andOfEights(const QRgb* line, int left, int right, QRgb& all)
{
    __m256i both = _mm256_set1_epi32(-1);
    int x = left;
    for (; x + 8 <= right; x += 8)
        both = _mm256_and_si256(both, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x)));
    const __m128i half = _mm_and_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
    const __m128i quarter = _mm_and_si128(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i one = _mm_and_si128(quarter, _mm_shuffle_epi32(quarter, _MM_SHUFFLE(2, 3, 0, 1)));
    all &= static_cast<QRgb>(_mm_cvtsi128_si32(one));
    return x;
}
#endif

thread_local const QPainter* opaquePainter = nullptr;
thread_local bool narrowSoftLightLanesOnly = false;

bool softLightPermutes()
{
#if defined(__x86_64__)
    static const bool permutes =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return permutes && !narrowSoftLightLanesOnly;
#else
    return false;
#endif
}

bool softLightWide()
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
#else
    return false;
#endif
}

} // namespace

bool paintSoftLight(QPainter& painter, const QImage& image, const QRectF& target, bool smooth)
{
    if (painter.compositionMode() != QPainter::CompositionMode_SoftLight || image.hasAlphaChannel()
        || painter.hasClipping() || painter.device()->devType() != QInternal::Image)
        return false;
    auto* device = static_cast<QImage*>(painter.device());
    const QTransform toDevice = painter.deviceTransform();
    if (device->format() != QImage::Format_ARGB32_Premultiplied || toDevice.type() > QTransform::TxScale)
        return false;
    const QRectF mapped = toDevice.mapRect(target);
    const QRect area = mapped.toRect();
    constexpr double aligned = 1e-6;
    if (std::abs(mapped.left() - area.left()) > aligned || std::abs(mapped.top() - area.top()) > aligned
        || std::abs(mapped.width() - area.width()) > aligned || std::abs(mapped.height() - area.height()) > aligned
        || area.isEmpty())
        return false;
    const QRect drawn = area & device->rect();
    if (drawn.isEmpty())
        return true;
    const int left = drawn.left();
    const int right = drawn.right() + 1;
    [[maybe_unused]] const bool wide = softLightWide();
    for (int y = drawn.top(); y <= drawn.bottom() && &painter != opaquePainter; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(device->constScanLine(y));
        QRgb all = 0xffffffff;
        int x = left;
#if defined(__x86_64__)
        if (wide)
            x = andOfEights(line, left, right, all);
#endif
        for (; x < right; ++x)
            all &= line[x];
        if (qAlpha(all) != 255)
            return false;
    }
    // Qt's opacity in 256ths, applied to full coverage.
    const int alpha = (255 * static_cast<int>(std::lround(painter.opacity() * 256))) >> 8;
    if (alpha <= 0)
        return true;
    const Sampled& sampled = sampledPicture(image, target, toDevice, area.topLeft(), area.size(), smooth);
    const QImage& source = sampled.pixels;
    const SoftLightMix& mix = softLightMix(std::min(alpha, 255));
    const ImageRows pixelRows(*device);
    const std::uint8_t* table = mix.values.data();
    if (!sampled.grey.empty()) {
        [[maybe_unused]] const bool permutes = softLightPermutes();
        for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
            auto* line = pixelRows[y];
            const std::uint8_t* from =
                sampled.grey.data() + static_cast<std::ptrdiff_t>(y - area.top()) * area.width() - area.left();
            int x = left;
#if defined(__x86_64__)
            if (mix.bumped && permutes) {
                softLightBumpedGreyRow(line, from, left, right, mix);
                continue;
            }
#endif
            if (mix.stepped) {
#if defined(__x86_64__)
                if (wide)
                    x = softLightEights<std::uint8_t, softLightSteppedGreyEight>(line, from, left, right,
                                                                                 mix.steps.data());
#endif
                for (; x < right; ++x)
                    line[x] = softLightSteppedPixel(line[x], from[x], mix.steps.data());
                continue;
            }
#if defined(__x86_64__)
            if (wide)
                x = softLightEights<std::uint8_t, softLightGreyEight>(line, from, left, right, table);
#endif
            for (; x < right; ++x)
                line[x] = softLightPixel(line[x], 0x01010101u * from[x], table);
        }
        return true;
    }
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        auto* line = pixelRows[y];
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y - area.top())) - area.left();
        int x = left;
#if defined(__x86_64__)
        if (wide)
            x = softLightEights<QRgb, softLightEight>(line, from, left, right, table);
#endif
        for (; x < right; ++x)
            line[x] = softLightPixel(line[x], from[x], table);
    }
    return true;
}

void useNarrowSoftLightLanesOnly(bool narrow)
{
    narrowSoftLightLanesOnly = narrow;
}

OpaqueDevice::OpaqueDevice(const QPainter& painter)
    : previous_(opaquePainter)
{
    opaquePainter = &painter;
}

OpaqueDevice::~OpaqueDevice()
{
    opaquePainter = previous_;
}

} // namespace modernui::layerpainting
