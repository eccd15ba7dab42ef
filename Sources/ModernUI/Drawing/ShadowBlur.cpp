#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace modernui::ShadowBlur {

namespace {

// L cells at a time: plain vector arithmetic the compiler maps to the target's SIMD without
// intrinsics: four in an SSE2 register on plain x86-64, eight in an AVX2 one or sixteen in an
// AVX-512 one where the processor has them (the same sums, so the same pixels). The kernels are inlined into a caller
// built for the lanes' instructions.
#define SHADOW_KERNEL [[gnu::always_inline]] inline

// (Spelt out per width: the vector attribute takes no size that depends on a template.)
struct Sse {
    using Cells = std::uint32_t __attribute__((vector_size(16)));
    using SignedCells = std::int32_t __attribute__((vector_size(16)));
    using Reals = float __attribute__((vector_size(16)));
};
struct Avx {
    using Cells = std::uint32_t __attribute__((vector_size(32)));
    using SignedCells = std::int32_t __attribute__((vector_size(32)));
    using Reals = float __attribute__((vector_size(32)));
};
struct Avx512 {
    using Cells = std::uint32_t __attribute__((vector_size(64)));
    using SignedCells = std::int32_t __attribute__((vector_size(64)));
    using Reals = float __attribute__((vector_size(64)));
};
template <int L>
using LaneTypes = std::conditional_t<L == 4, Sse, std::conditional_t<L == 8, Avx, Avx512>>;

// The kernels are always inlined into a caller built for their width: no call passes the wide
// vectors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <int L>
struct Lanes : LaneTypes<L> {
    static_assert(L == 4 || L == 8 || L == 16);
    using Cells = typename LaneTypes<L>::Cells;

    SHADOW_KERNEL static Cells load(const std::uint32_t* from)
    {
        Cells cells;
        std::memcpy(&cells, from, sizeof cells);
        return cells;
    }

    SHADOW_KERNEL static void store(std::uint32_t* to, Cells cells) { std::memcpy(to, &cells, sizeof cells); }
};

thread_local int mostLanes = 16;
thread_local bool passesInTurnOnly = false;

// The widest lanes: a stride or a guard in these keeps whole vectors of any width.
constexpr int widestLanes = 16;

// The passes keep box sums undivided while they fit: a cell then holds the alpha times the
// product of the box sizes so far, and the blur is divided once at the end instead of rounded
// after every pass. Below 2^31 the sums also convert to float as signed lanes.
constexpr std::uint64_t cellLimit = std::numeric_limits<std::int32_t>::max();

// Brings every cell from a full scale of `scale` to one of 65535, rounded; for wide blurs only.
SHADOW_KERNEL void rescale(std::uint32_t* cells, std::size_t count, std::uint64_t scale)
{
    for (std::size_t i = 0; i < count; ++i)
        cells[i] = static_cast<std::uint32_t>((2 * std::uint64_t{cells[i]} * 65535 + scale) / (2 * scale));
}

// Boxes up to this radius add their cells directly, a few outputs at a time; wider ones keep a
// running sum, whose chain of additions is slower per cell but does not grow with the box.
constexpr int directRadius = 4;

// Row passes read up to this many cells past either end of their row: a line keeps them clear.
constexpr int lineGuard = (directRadius + widestLanes - 1) / widestLanes * widestLanes;

// One box pass along a row of `count` cells: each target cell is the sum of the source cells
// within `radius` of it, zero outside. The source is a line with lineGuard clear cells before it
// and after its `count` rounded up to widestLanes. Writes that many cells: those past `count` sum
// only clear cells when the row's margin covers the blur's reach, as it does in a cast.
template <int L, int Radius>
SHADOW_KERNEL void directRowPass(const std::uint32_t* source, std::uint32_t* target, int padded, int radius)
{
    using V = Lanes<L>;
    // A scene's glow takes radii 1 and 2: their boxes are added without a loop.
    const int r = Radius > 0 ? Radius : radius;
    for (int i = 0; i < padded; i += L) {
        typename V::Cells sum = V::load(source + i - r);
        for (int k = 1 - r; k <= r; ++k)
            sum += V::load(source + i + k);
        V::store(target + i, sum);
    }
}

template <int L>
SHADOW_KERNEL void rowPass(const std::uint32_t* source, std::uint32_t* target, int count, int radius)
{
    if (radius <= directRadius) {
        const int padded = (count + widestLanes - 1) / widestLanes * widestLanes;
        if (radius == 1)
            directRowPass<L, 1>(source, target, padded, radius);
        else if (radius == 2)
            directRowPass<L, 2>(source, target, padded, radius);
        else
            directRowPass<L, 0>(source, target, padded, radius);
        return;
    }
    std::uint32_t sum = 0;
    for (int j = 0; j < radius && j < count; ++j)
        sum += source[j];
    for (int i = 0; i < count; ++i) {
        sum += i + radius < count ? source[i + radius] : 0;
        target[i] = sum;
        sum -= i >= radius ? source[i - radius] : 0;
    }
}

// A blur that reaches this far or less, whose sums fit 31 bits undivided (a scene's glow), takes
// its three passes each way at once: a cell is its neighbours' alpha times the passes' joint
// weights (the boxes convolved), along the row and then down the column. The sums are those of the
// passes in turn, so the pixels are the same, but no pass stores a row for the next to load again,
// and rows the object leaves clear are not blurred at all.
constexpr int jointReach = 8;

// The joint weights of boxes of `radii`: of the cells k away on either side, for k up to the reach.
struct JointWeights {
    int reach = 0;
    std::array<std::uint32_t, jointReach + 1> at{};
};

JointWeights jointWeights(const std::array<int, 3>& radii)
{
    std::array<std::uint32_t, 2 * jointReach + 1> weights{1};
    int count = 1;
    for (const int radius : radii) {
        if (radius <= 0)
            continue;
        std::array<std::uint32_t, 2 * jointReach + 1> wider{};
        for (int i = 0; i < count; ++i)
            for (int d = 0; d <= 2 * radius; ++d)
                wider[static_cast<std::size_t>(i + d)] += weights[static_cast<std::size_t>(i)];
        weights = wider;
        count += 2 * radius;
    }
    JointWeights joint;
    joint.reach = count / 2;
    for (int k = 0; k <= joint.reach; ++k)
        joint.at[static_cast<std::size_t>(k)] = weights[static_cast<std::size_t>(joint.reach + k)];
    return joint;
}

// The cells of the last cast on this thread, kept so that a cast every tick neither allocates
// nor clears more than it must; casts past keptCells keep nothing.
struct Scratch {
    std::vector<std::uint32_t> stages; // the column passes' kept rows and running sums
    std::vector<std::uint32_t> lines;  // the row passes' lines and a clear one, each between clear guards
    std::vector<std::uint32_t> pixels;
};
constexpr std::size_t keptCells = std::size_t{1} << 20;

Scratch& scratch()
{
    thread_local Scratch kept;
    return kept;
}

SHADOW_KERNEL void fillZero(std::uint32_t* from, std::size_t count)
{
    std::memset(from, 0, count * sizeof(std::uint32_t));
}

} // namespace

void useLanesUpTo(int lanes)
{
    mostLanes = lanes;
}

void usePassesInTurnOnly(bool inTurn)
{
    passesInTurnOnly = inTurn;
}

std::array<int, 3> boxRadii(double blur)
{
    // Asked for the same blur several times a cast, and a tick's casts share a few blurs.
    thread_local std::optional<std::pair<double, std::array<int, 3>>> last;
    if (last && last->first == blur)
        return last->second;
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
    last.emplace(blur, radii);
    return radii;
}

int spread(double blur)
{
    const auto radii = boxRadii(blur);
    return radii[0] + radii[1] + radii[2];
}

namespace {

// The object's pixels: rows of premultiplied ARGB32 or RGBA8888 words.
struct Object {
    const std::uint8_t* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;
    bool argb = true;

    const std::uint32_t* row(int y) const { return reinterpret_cast<const std::uint32_t*>(bits + y * bytesPerLine); }
};

// The blur of `object`'s alpha, painted in `color` row by row: `rows(width, height)` names the rows
// of the shadow (counted from its top) that are wanted, and `take(y, pixels)` takes each of them,
// `stride` pixels of which the first width() are the shadow's (ARGB32 or, unless `argb`, RGBA8888
// premultiplied).
//
// The rows stream through the passes: each of the object's rows is blurred along itself, then
// goes down the three column passes, each of which keeps only the rows its box spans and their
// running sum. A column pass's sum after row i has come in is its output row i - radius, so the
// shadow's row y is done once row y + spread has come in, with a few rows of cells touched
// instead of two images of them.
template <int L, class Rows, class Take>
SHADOW_KERNEL void castCells(const Object& object, double blur, const QColor& color, bool argb, Rows& rows, Take& take)
{
    using V = Lanes<L>;
    using Cells = typename V::Cells;
    using SignedCells = typename V::SignedCells;
    using Reals = typename V::Reals;
    const auto radii = boxRadii(blur);
    const int margin = radii[0] + radii[1] + radii[2];
    const int objectWidth = object.width;
    const int objectHeight = object.height;
    if (objectWidth <= 0 || objectHeight <= 0)
        return;
    const int width = objectWidth + 2 * margin;
    const int height = objectHeight + 2 * margin;
    const auto [top, bottom] = rows(width, height);
    if (top >= bottom)
        return;
    const int stride = (width + widestLanes - 1) / widestLanes * widestLanes;
    const auto cellsOf = [stride](int rowCount) {
        return static_cast<std::size_t>(rowCount) * static_cast<std::size_t>(stride);
    };

    // The passes in order, the row passes' first: whether each must bring its cells to a full
    // scale of 65535 first, and the scale its sums then have. A column pass of radius 0 hands its
    // rows on as they are.
    struct Pass {
        int radius;
        bool rescales;
        std::uint64_t scaleBefore;
    };
    std::array<Pass, 3> rowPasses{};
    std::array<Pass, 3> columnPasses{};
    int rowPassCount = 0;
    std::uint64_t scale = 255; // what a cell holds for a fully covered pixel
    for (int along = 0; along < 2; ++along) {
        for (std::size_t i = 0; i < radii.size(); ++i) {
            const int radius = radii[i];
            Pass pass{radius, false, scale};
            if (radius > 0) {
                const auto size = static_cast<std::uint64_t>(2 * radius + 1);
                pass.rescales = scale * size > cellLimit;
                if (pass.rescales)
                    scale = 65535;
                scale *= size;
            }
            if (along == 1)
                columnPasses[i] = pass;
            else if (radius > 0)
                rowPasses[static_cast<std::size_t>(rowPassCount++)] = pass;
        }
    }

    bool rescales = false;
    for (const Pass& pass : rowPasses)
        rescales = rescales || pass.rescales;
    for (const Pass& pass : columnPasses)
        rescales = rescales || pass.rescales;
    const bool joint = !passesInTurnOnly && !rescales && margin <= jointReach;

    // Taken out of the scratch while the cast runs: cells stored through a vector in thread
    // storage could be the vector itself as far as the compiler knows, and the loops would
    // reload it after every store.
    Scratch& kept = scratch();
    std::vector<std::uint32_t> stages = std::move(kept.stages);
    std::vector<std::uint32_t> lines = std::move(kept.lines);
    std::vector<std::uint32_t> pixels = std::move(kept.pixels);

    // Each of the object's rows blurred along itself through three lines (the joint passes read
    // only the first); a fourth, clear, stands for the rows above and below the object, and for
    // what a rescale brings in.
    const auto lineCells = static_cast<std::size_t>(stride + 2 * lineGuard);
    lines.resize(4 * lineCells);
    std::uint32_t* const line[4] = {lines.data() + lineGuard, lines.data() + lineCells + lineGuard,
                                    lines.data() + 2 * lineCells + lineGuard, lines.data() + 3 * lineCells + lineGuard};
    for (std::uint32_t* each : line) {
        if (joint && (each == line[1] || each == line[2]))
            continue;
        fillZero(each - lineGuard, static_cast<std::size_t>(lineGuard));
        fillZero(each + stride, static_cast<std::size_t>(lineGuard));
    }
    // The object's rows go into line[0], whose margins stay clear; the passes write the others.
    fillZero(line[0], static_cast<std::size_t>(margin));
    fillZero(line[0] + margin + objectWidth, static_cast<std::size_t>(stride - margin - objectWidth));
    std::uint32_t* const clear = line[3];
    fillZero(clear, static_cast<std::size_t>(stride));
    // The alpha of a pixel of either format read as a native word: ARGB32's 0xAARRGGBB, and
    // RGBA8888's bytes R, G, B, A.
    const int alphaShift = object.argb || std::endian::native == std::endian::little ? 24 : 0;
    // The object's row y's alpha into line[0]: whether any of it is not 0, and whether it is the
    // alpha line[0] held before.
    struct Alpha {
        bool shown;
        bool same;
    };
    const auto alphaRow = [&](int y) {
        const std::uint32_t* words = object.row(y);
        std::uint32_t* cells = line[0] + margin;
        Cells any{};
        Cells changed{};
        int x = 0;
        for (; x + L <= objectWidth; x += L) {
            const Cells alpha = (V::load(words + x) >> alphaShift) & 0xff;
            any |= alpha;
            changed |= alpha ^ V::load(cells + x);
            V::store(cells + x, alpha);
        }
        std::uint32_t shown = 0;
        std::uint32_t differs = 0;
        for (; x < objectWidth; ++x) {
            const std::uint32_t alpha = (words[x] >> alphaShift) & 0xff;
            shown |= alpha;
            differs |= alpha ^ cells[x];
            cells[x] = alpha;
        }
        // Folded through words of 64 bits: a lane at a time makes a long chain of extracts.
        std::array<std::uint64_t, L / 2> anyWords;
        std::array<std::uint64_t, L / 2> changedWords;
        std::memcpy(anyWords.data(), &any, sizeof any);
        std::memcpy(changedWords.data(), &changed, sizeof changed);
        std::uint64_t anyBits = shown;
        std::uint64_t changedBits = differs;
        for (std::size_t i = 0; i < anyWords.size(); ++i) {
            anyBits |= anyWords[i];
            changedBits |= changedWords[i];
        }
        return Alpha{anyBits != 0, changedBits == 0};
    };

    // Each channel of the premultiplied colour times the blurred coverage, rounded.
    const QRgb premultiplied = qPremultiply(color.rgba());
    const auto factor = [&](int channel) { return static_cast<float>(channel) / static_cast<float>(scale); };
    const Reals red = Reals{} + factor(qRed(premultiplied));
    const Reals green = Reals{} + factor(qGreen(premultiplied));
    const Reals blue = Reals{} + factor(qBlue(premultiplied));
    const Reals opacity = Reals{} + factor(qAlpha(premultiplied));
    pixels.resize(static_cast<std::size_t>(stride));
    // The pixels of cells' sums, from pixel x on.
    const auto storePixels = [&] [[gnu::always_inline]] (int x, Cells sum) {
        std::uint32_t* const to = pixels.data() + x;
        const Reals value = __builtin_convertvector(reinterpret_cast<SignedCells>(sum), Reals);
        const Cells r = reinterpret_cast<Cells>(__builtin_convertvector(value * red + 0.5f, SignedCells));
        const Cells g = reinterpret_cast<Cells>(__builtin_convertvector(value * green + 0.5f, SignedCells));
        const Cells b = reinterpret_cast<Cells>(__builtin_convertvector(value * blue + 0.5f, SignedCells));
        const Cells a = reinterpret_cast<Cells>(__builtin_convertvector(value * opacity + 0.5f, SignedCells));
        // ARGB32 is the word 0xAARRGGBB; RGBA8888 the bytes R, G, B, A.
        if (argb)
            V::store(to, (a << 24) | (r << 16) | (g << 8) | b);
        else if constexpr (std::endian::native == std::endian::little)
            V::store(to, (a << 24) | (b << 16) | (g << 8) | r);
        else
            V::store(to, (r << 24) | (g << 16) | (b << 8) | a);
    };
    // The shadow's row y from its cells' sums.
    const auto paint = [&](const std::uint32_t* in, int y) {
        for (int x = 0; x < stride; x += L)
            storePixels(x, V::load(in + x));
        take(y, pixels.data());
    };

    std::size_t stageCells = 0;
    if (joint) {
        // The shadow's row y sums the rows within the reach of it, each blurred along itself: a
        // window of them, oldest first, the clear line standing for the clear ones and a row the
        // same as the one before (down a bar) standing for itself. A buffer more than the window
        // holds rows is free for each new row.
        const JointWeights weights = jointWeights(radii);
        const auto taps = static_cast<std::size_t>(2 * weights.reach + 1);
        stageCells = cellsOf(static_cast<int>(taps) + 1);
        stages.resize(stageCells);
        // Reach 4 (a scene's glow at scale 1) unrolled; any other as it comes.
        const auto castJoint = [&]<int Reach> [[gnu::always_inline]] (std::integral_constant<int, Reach>) {
            const int reach = Reach > 0 ? Reach : weights.reach;
            const auto centre = static_cast<std::size_t>(reach);
            std::array<std::uint32_t*, 2 * jointReach + 2> free{};
            std::size_t freeCount = 0;
            for (; freeCount <= 2 * centre + 1; ++freeCount)
                free[freeCount] = stages.data() + cellsOf(static_cast<int>(freeCount));
            std::array<const std::uint32_t*, 2 * jointReach + 1> window{};
            window.fill(clear);
            int lastRow = -2; // the object's row whose alpha line[0] holds
            // How many rows in turn, up to the window's newest, are the row before them: taps of
            // them make a shadow row the same as the one before.
            int repeats = 0;
            for (int j = top - reach; j < bottom + reach; ++j) {
                // The shadow's row j blurred along itself (the object's row j - margin).
                const std::uint32_t* const previous = window[2 * centre];
                const std::uint32_t* row = clear;
                const int objectRow = j - margin;
                if (objectRow >= 0 && objectRow < objectHeight) {
                    const Alpha alpha = alphaRow(objectRow);
                    const bool follows = objectRow == lastRow + 1;
                    lastRow = objectRow;
                    if (alpha.shown && follows && alpha.same) {
                        row = previous;
                    } else if (alpha.shown) {
                        std::uint32_t* cells = free[--freeCount];
                        const std::uint32_t* from = line[0];
                        for (int x = 0; x < stride; x += L) {
                            Cells sum = V::load(from + x) * weights.at[0];
#pragma GCC unroll 8
                            for (int k = 1; k <= reach; ++k)
                                sum += (V::load(from + x - k) + V::load(from + x + k))
                                       * weights.at[static_cast<std::size_t>(k)];
                            V::store(cells + x, sum);
                        }
                        row = cells;
                    }
                }
                repeats = row == previous ? repeats + 1 : 0;
                // The oldest row leaves; its buffer is free unless the next row is the same one.
                const std::uint32_t* const leaving = window[0];
#pragma GCC unroll 16
                for (std::size_t k = 0; k < 2 * centre; ++k)
                    window[k] = window[k + 1];
                window[2 * centre] = row;
                if (leaving != clear && leaving != window[0])
                    free[freeCount++] = const_cast<std::uint32_t*>(leaving);
                const int y = j - reach;
                if (y < top)
                    continue;
                if (y > top && repeats > 2 * reach) {
                    take(y, pixels.data()); // the pixels of the row before
                    continue;
                }
                for (int x = 0; x < stride; x += L) {
                    Cells sum = V::load(window[centre] + x) * weights.at[0];
#pragma GCC unroll 8
                    for (std::size_t k = 1; k <= centre; ++k)
                        sum += (V::load(window[centre - k] + x) + V::load(window[centre + k] + x)) * weights.at[k];
                    storePixels(x, sum);
                }
                take(y, pixels.data());
            }
        };
        if (weights.reach == 4)
            castJoint(std::integral_constant<int, 4>{});
        else
            castJoint(std::integral_constant<int, 0>{});
    } else {
        // Per column pass its last 2 x radius + 1 rows in turn, then its running sums.
        std::array<std::uint32_t*, 3> kept_{};
        std::array<std::uint32_t*, 3> sums{};
        for (const Pass& pass : columnPasses)
            stageCells += cellsOf(2 * pass.radius + 2);
        stages.resize(stageCells);
        fillZero(stages.data(), stageCells);
        {
            std::uint32_t* next = stages.data();
            for (std::size_t i = 0; i < columnPasses.size(); ++i) {
                kept_[i] = next;
                sums[i] = next + cellsOf(2 * columnPasses[i].radius + 1);
                next = sums[i] + stride;
            }
        }
        // The object's row y blurred along itself: the line that holds it.
        const auto blurredRow = [&](int y) {
            alphaRow(y);
            std::uint32_t* cells = line[0];
            for (int p = 0; p < rowPassCount; ++p) {
                const Pass& pass = rowPasses[static_cast<std::size_t>(p)];
                std::uint32_t* source = cells;
                cells = line[1 + p % 2];
                if (pass.rescales)
                    rescale(source, static_cast<std::size_t>(stride), pass.scaleBefore);
                rowPass<L>(source, cells, width, pass.radius);
                // A running sum writes only the width.
                if (pass.radius > directRadius)
                    fillZero(cells + width, static_cast<std::size_t>(stride - width));
            }
            return static_cast<const std::uint32_t*>(cells);
        };

        // Every pass takes a row on every step, its output a radius behind its input: the first
        // passes' rows before the shadow's top and past its bottom come out clear, as the rows
        // they stand for would be, for the object's clear margin is as deep as all the passes
        // reach.
        std::array<int, 3> slot{};
        for (int step = 0; step < bottom + margin; ++step) {
            const std::uint32_t* in =
                step >= margin && step < margin + objectHeight ? blurredRow(step - margin) : clear;
            for (std::size_t s = 0; s < columnPasses.size(); ++s) {
                const Pass& pass = columnPasses[s];
                if (pass.rescales && in != clear) [[unlikely]] {
                    if (in != line[1])
                        std::copy(in, in + stride, line[1]);
                    rescale(line[1], static_cast<std::size_t>(stride), pass.scaleBefore);
                    in = line[1];
                }
                // The row that leaves the box is the one this row takes the place of.
                std::uint32_t* leaving = kept_[s] + cellsOf(slot[s]);
                std::uint32_t* sum = sums[s];
                for (int x = 0; x < stride; x += L) {
                    const Cells entering = V::load(in + x);
                    V::store(sum + x, V::load(sum + x) + entering - V::load(leaving + x));
                    V::store(leaving + x, entering);
                }
                slot[s] = slot[s] == 2 * pass.radius ? 0 : slot[s] + 1;
                in = sum;
            }
            const int y = step - margin;
            if (y >= top)
                paint(in, y);
        }
    }
    if (stageCells <= keptCells) {
        kept.stages = std::move(stages);
        kept.lines = std::move(lines);
        kept.pixels = std::move(pixels);
    }
}

#ifdef __x86_64__
template <class Rows, class Take>
__attribute__((target("avx512f"))) void castWidest(const Object& object, double blur, const QColor& color, bool argb,
                                                   Rows& rows, Take& take)
{
    castCells<16>(object, blur, color, argb, rows, take);
}

template <class Rows, class Take>
__attribute__((target("avx2"))) void castWide(const Object& object, double blur, const QColor& color, bool argb,
                                              Rows& rows, Take& take)
{
    castCells<8>(object, blur, color, argb, rows, take);
}
#endif

template <class Rows, class Take>
void castWith(const Object& object, double blur, const QColor& color, bool argb, Rows rows, Take take)
{
#ifdef __x86_64__
    static const bool widest = __builtin_cpu_supports("avx512f");
    static const bool wide = __builtin_cpu_supports("avx2");
    if (widest && mostLanes >= 16) {
        castWidest(object, blur, color, argb, rows, take);
        return;
    }
    if (wide && mostLanes >= 8) {
        castWide(object, blur, color, argb, rows, take);
        return;
    }
#endif
    castCells<4>(object, blur, color, argb, rows, take);
}
#pragma GCC diagnostic pop

} // namespace

namespace {

Object objectOf(const QImage& image, const QRect& part)
{
    if (image.isNull() || part.isEmpty())
        return {};
    return {image.constBits() + part.top() * image.bytesPerLine() + 4 * part.left(), image.bytesPerLine(), part.width(),
            part.height(), image.format() == QImage::Format_ARGB32_Premultiplied};
}

} // namespace

void cast(const QImage& object, double blur, const QColor& color, QImage& target, QPoint at)
{
    int left = 0;
    int right = 0;
    castWith(
        objectOf(object, object.rect()), blur, color, target.format() == QImage::Format_ARGB32_Premultiplied,
        [&](int width, int height) {
            left = std::max(0, -at.x());
            right = std::min(width, target.width() - at.x());
            if (left >= right)
                return std::pair(0, 0);
            return std::pair(std::max(0, -at.y()), std::min(height, target.height() - at.y()));
        },
        [&](int y, const std::uint32_t* pixels) {
            std::memcpy(target.scanLine(y + at.y()) + 4 * (left + at.x()), pixels + left,
                        4 * static_cast<std::size_t>(right - left));
        });
}

void castRows(const QImage& image, const QRect& part, double blur, const QColor& color, int first, int end, RowSink row)
{
    castWith(
        objectOf(image, part & image.rect()), blur, color, true,
        [&](int, int height) { return std::pair(std::max(0, first), std::min(height, end)); },
        [&](int y, const std::uint32_t* pixels) { row(y, pixels); });
}

} // namespace modernui::ShadowBlur
