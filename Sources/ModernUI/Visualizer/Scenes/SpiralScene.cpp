/*
 * Moves the viewer along a spiral strand through a tiled hall and shades the picture pixel by
 * pixel. The update step turns the input into speed, jolts and glow spots; the draw step renews
 * the paints on a new style, fills the glow table, shades the grid and lays it down shaken and
 * zoomed. Both work on one shared state. The glow table and the traced geometry must be complete
 * before shading starts, because the shading threads read them without locks. Geometry is traced
 * again only for a new grid size; motion comes from shifting the patterns over it.
 */
#include "ModernUI/Visualizer/Scenes/SpiralScene.hpp"

#include "ModernUI/Drawing/PixelWords.hpp"
#include "ModernUI/SaturatingCast.hpp"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <numbers>

namespace modernui {

namespace {

constexpr double spiralTau = 2 * std::numbers::pi;
constexpr float spiralTauF = 6.283185f;

double spiralSmoothstep(double x)
{
    return x * x * (3 - 2 * x);
}

float spiralSmoothstepF(float x)
{
    return x * x * (3 - 2 * x);
}

SpiralScene::Shade spiralShade(const RGB& c)
{
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)};
}

RGB spiralLighten(const RGB& c, double f)
{
    return c.mixed(RGB::white, f);
}

RGB spiralTimes(const RGB& c, double f)
{
    return RGB(c.r * f, c.g * f, c.b * f);
}

int spiralClampInt(double value)
{
    // The range is cut in 64 bits first, so the final cast to int cannot overflow.
    return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(value), std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// floorf, inline: without SSE4.1 the compiler calls the library for every one.
[[gnu::always_inline]] inline float spiralFloor(float x)
{
    if (!(std::abs(x) < 8388608.0f)) // already whole, infinite or not a number
        return x;
    const auto whole = static_cast<float>(static_cast<std::int32_t>(x));
    if (whole == x)
        return x; // keeps the sign of a zero
    return whole > x ? whole - 1 : whole;
}

[[gnu::always_inline]] inline std::uint32_t spiralByte(float x)
{
    // Values above 0.72 are squeezed toward 1 instead of being cut off, so bright spots keep their
    // differences: 1.0 becomes 0.86 and byte 219. The negated test below also sends not-a-number
    // to 0.
    if (x >= 0.72f)
        x = 0.72f + (x - 0.72f) / ((x - 0.72f) / 0.27999997f + 1);
    if (!(x > 0))
        return 0;
    return static_cast<std::uint32_t>(std::min(x, 1.0f) * 255 + 0.5f);
}

// The share of 12 %-wide marks up to y.
[[gnu::always_inline]] inline float spiralMarks(float y)
{
    // A running total, so the difference between two positions is the marked length between them.
    // Up to 2.05 it is 2 x 0.12 + 0.05 = 0.29.
    const float whole = spiralFloor(y);
    return whole * 0.12f + std::min(y - whole, 0.12f);
}

// The noise table's index at a whole number, as spiralClampInt would give it.
[[gnu::always_inline]] inline std::uint32_t spiralNoiseIndex(float whole)
{
    // Negative numbers wrap to large unsigned ones, and masking with 255 then still walks the
    // table in order: -1 lands on entry 255.
    if (whole >= -2147483648.0f && whole < 2147483648.0f)
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(whole));
    return static_cast<std::uint32_t>(spiralClampInt(whole));
}

// A cell's own brightness by the low byte of its hash, 0.55 ... 1.
const std::array<float, 256>& spiralCellShares()
{
    // Built on first use; the language makes that initialisation safe when several shading threads
    // arrive together.
    static const std::array<float, 256> shares = [] {
        std::array<float, 256> made{};
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = static_cast<float>(i) * 0.45f / 255 + 0.55f;
        return made;
    }();
    return shares;
}

} // namespace

SpiralScene::SpiralScene(std::uint64_t seed)
{
    State& s = state_;
    SceneRandom random(seed);
    // The order of the draws is part of what a seed means: moving, adding or removing one changes
    // every value drawn after it.
    s.along = random.unit() * spiralTau;
    s.hueStep = random.unit() < 0.5 ? 0.38 : -0.38;
    s.glowCount = std::min(static_cast<int>(random.unit() * 8), 7);
    s.lightSeed = static_cast<std::uint32_t>(
        std::min<std::int64_t>(saturatingInt64(random.unit() * static_cast<double>(1 << 30)), 0x3FFFFFFF));
    std::array<float, 256> drawn{};
    for (float& v : drawn)
        v = static_cast<float>(random.unit());
    s.flow.resize(256);
    // Every fourth drawn number is a support point, with smooth steps between them. The last four
    // entries lead back to the first number, so the table can be read in a circle without a jump.
    for (std::size_t j = 0; j < 256; ++j) {
        const float a = drawn[4 * (j / 4)];
        const float b = drawn[(4 * (j / 4) + 4) % 256];
        const float w = static_cast<float>(j % 4) * 0.25f;
        s.flow[j] = a + (3 - 2 * w) * w * w * (b - a);
    }
    // Glows are added only while there are at most eleven, so the list never outgrows this room.
    s.glows.reserve(12);
}

void SpiralScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A long pause counts as a tenth of a second at most, so the viewer does not leap ahead; an
    // unusable step counts as 0.
    dt = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.1) : 0.0;
    s.frameTime = dt;
    const double level = input.level;
    const double bass = input.bass;

    // Opens smoothly between levels 0.02 and 0.10; a level of 0.06 gives 0.5.
    const double gate = input.level < 0.02f ? 0.0 : spiralSmoothstep(std::clamp((level - 0.02) / 0.08, 0.0, 1.0));
    const double tau = s.activity < gate ? 0.12 : 0.06;
    s.activity += (gate - s.activity) * (1 - std::exp(-dt / tau));
    // Exponential easing never quite reaches 0, so the rest is cut off in silence. Later tests for
    // exactly 0 depend on it.
    if (s.activity < 0.02 && gate == 0)
        s.activity = 0;

    s.pulse = s.activity * static_cast<double>(input.pulse);
    s.calm += (1 - std::exp(-dt / 0.4)) * (static_cast<double>(input.breakdown) - s.calm);
    if (s.activity == 0)
        s.treble = 0;
    else
        s.treble += (1 - std::exp(-dt / 0.05)) * (s.activity * static_cast<double>(input.treble) - s.treble);

    if (input.drop)
        s.sinceDrop = 0;
    else
        s.sinceDrop += dt;
    const double boost = input.drop ? 2.6 : dropBoost(s.sinceDrop);

    // Speed in radians of the strand per second. With full activity, level and bass at 0.5, no
    // calm and no pulse it is 1.5 + 0.8 + 0.6 = 2.9, and 7.54 at the moment of a drop.
    const double target =
        s.activity * (1 - 0.55 * s.calm) * (1.5 + 1.6 * level + 1.2 * bass) * (1 + 0.6 * s.pulse) * boost;
    // Picks up in about 0.15 s, slows in 0.1 s and brakes hardest, in 0.04 s, when the target is a
    // full stop.
    const double speedTau = s.speed < target ? 0.15 : (target == 0 ? 0.04 : 0.1);
    s.speed += (target - s.speed) * (1 - std::exp(-dt / speedTau));
    if (s.speed < 0.03 && target == 0)
        s.speed = 0;
    s.along += dt * s.speed;

    // A clock of its own for the shake noise, running between 0.7 and 1.5 times real time as the
    // speed goes from 0 to 5.
    s.rumble += dt * (0.7 + 0.8 * std::min(s.speed / 5, 1.0));
    s.sinceJolt += dt;

    const double side = input.beats % 2 == 0 ? 1.0 : -1.0;
    // A jolt restarts its clock and picks its side from the beat count, so successive beats swing
    // to alternate sides. The drop is tested first and is not softened by calm.
    if (s.activity > 0.4) {
        if (input.drop) {
            s.sinceJolt = 0;
            s.jolt = 1.8;
            s.joltSide = side;
        } else if (input.beat) {
            s.sinceJolt = 0;
            s.jolt = (0.55 * bass + 0.45) * (1 - 0.6 * s.calm);
            s.joltSide = side;
        }
    }

    // The change of speed leans the picture; 12 units per second squared already gives the full
    // lean. A zero step counts as no acceleration, which avoids the division.
    const double acceleration = dt > 0 ? (s.speed - s.lastSpeed) / dt : 0.0;
    s.lastSpeed = s.speed;
    s.lean += (1 - std::exp(-dt / 0.12)) * (std::clamp(acceleration / 12, -1.0, 1.0) - s.lean);
    if (s.activity == 0 && s.speed == 0) {
        s.jolt = 0;
        s.lean = 0;
    }

    for (Glow& glow : s.glows) {
        glow.age += dt;
        if (s.activity < 0.05)
            glow.strength *= std::exp(-dt / 0.04);
    }
    // A glow stays at a fixed place on the strand and goes once the viewer is more than 1 radian
    // past it, or once silence has worn it down.
    std::erase_if(s.glows, [&](const Glow& glow) { return glow.along < s.along - 1 || glow.strength < 0.03; });

    if (s.activity > 0.4 && s.glows.size() <= 11) {
        if (input.drop) {
            ++s.glowCount;
            // The negative hue makes prepareGlows paint this one white.
            s.glows.push_back({s.along + 1.6, 1.5, -1, 0});
        } else if (input.beat) {
            ++s.glowCount;
            // Starts further ahead at higher speed, so it is not overtaken too soon: 2.2 radians
            // ahead at rest, 3.7 at speed 5.
            s.glows.push_back({s.along + 2.2 + 0.3 * s.speed, (0.6 * bass + 0.6) * (1 - 0.5 * s.calm),
                               s.hueStep * static_cast<double>(s.glowCount), 0});
        }
    }
}

SpiralScene::Paints SpiralScene::paints(const SceneStyle& style)
{
    Paints p;
    p.style = style;
    p.light = style.isLight;
    if (style.isLight) {
        p.hall = {spiralShade(spiralLighten(style.mid, 0.5)), spiralShade(style.mid.mixed(style.spark(1), 0.3)),
                  spiralShade(spiralLighten(style.mid, 0.3)), spiralShade(style.mid.mixed(style.spark(2), 0.3))};
        p.glass = spiralShade(style.ink.mixed(style.deep, 0.2));
        p.rim = spiralShade(spiralTimes(style.ink, 0.7));
        p.cell = 1.0f;
        p.line = 0.7f;
        p.lamp = spiralShade(spiralTimes(style.accent, 0.6));
        p.abyss = spiralShade(spiralLighten(style.mid, 0.2));
    } else {
        p.hall = {spiralShade(style.spark(0).mixed(style.deep, 0.3)),
                  spiralShade(style.spark(1).mixed(style.deep, 0.3)), spiralShade(style.mid.mixed(style.ink, 0.25)),
                  spiralShade(style.spark(2).mixed(style.deep, 0.3))};
        p.glass = spiralShade(style.ink.mixed(style.glow, 0.15));
        const RGB& ink = style.ink;
        p.rim = spiralShade(RGB(1 + (ink.r - 1) * 0.25, 1 + (ink.g - 1) * 0.25, 1 + (ink.b - 1) * 0.25));
        p.cell = 0.25f;
        p.line = 0.8f;
        p.lamp = spiralShade(RGB::white);
        p.abyss = spiralShade(spiralTimes(style.deep, 0.08));
    }
    return p;
}

RGB SpiralScene::colourAt(double hue, const SceneStyle& style)
{
    const double n = std::floor(hue);
    // The whole part picks a spark and the fraction blends toward the next: 1.38 is spark 1 moved
    // 38 % toward spark 2. A hue that is not finite gives spark 0, and the largest int is not
    // incremented, as that would overflow.
    const double f = std::isfinite(hue) ? std::clamp(hue - n, 0.0, 1.0) : 0.0;
    const int i = std::isfinite(n) ? spiralClampInt(n) : 0;
    const RGB a = style.spark(i);
    const RGB b = style.spark(i == std::numeric_limits<int>::max() ? i : i + 1);
    RGB colour(a.r + f * (b.r - a.r), a.g + f * (b.g - a.g), a.b + f * (b.b - a.b));
    if (style.isLight)
        colour = spiralTimes(colour, 0.8);
    return colour;
}

double SpiralScene::dropBoost(double sinceDrop)
{
    // Falls from 2.6 at the drop to about 1.03 after five seconds, where the cut to 1 is hardly
    // noticeable.
    return sinceDrop < 5 ? 1 + 1.6 * std::exp(-sinceDrop / 1.3) : 1.0;
}

double SpiralScene::dropZoom(double activity, double sinceDrop)
{
    // Falls from 1.14 at full activity; by four seconds less than 0.4 % of zoom is left to cut.
    return sinceDrop < 4 ? 1 + 0.14 * activity * std::exp(-sinceDrop / 1.1) : 1.0;
}

// Bands of about eight rows: the rows near the bottom cost far more than the top ones, and small
// bands claimed in turn leave the two threads of a two-core machine at most one small band apart.
int SpiralScene::bandsFor(int rows)
{
    // 15 rows stay in one band, 92 rows make 11, and from 128 rows on there are 16.
    return rows < 16 ? 1 : std::min(rows / 8, 16);
}

void SpiralScene::prepareGlows(const SceneStyle& style)
{
    State& s = state_;
    struct Contribution {
        float offset;
        float r, g, b;
    };
    std::array<Contribution, 16> contributions{};
    std::size_t count = 0;
    for (const Glow& glow : s.glows) {
        if (count == contributions.size())
            break;
        const RGB colour = glow.hue < 0 ? RGB::white : colourAt(glow.hue, style);
        // A new glow fades in over 0.12 s, so its first frame adds nothing and it does not pop up.
        const double weight = glow.strength * std::min(glow.age / 0.12, 1.0);
        contributions[count++] = {static_cast<float>(glow.along - s.along), static_cast<float>(weight * colour.r),
                                  static_cast<float>(weight * colour.g), static_cast<float>(weight * colour.b)};
    }
    for (int i = 0; i < glowTableSize; ++i) {
        // Entries are 1/40 radian apart and begin one full turn behind the viewer. pack computes
        // its indices from the same scale and start, so both must change together.
        const float p = static_cast<float>(i) / 40 - spiralTauF;
        float r = 0;
        float g = 0;
        float b = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const float x = (p - contributions[k].offset) / 0.12f;
            // Beyond three widths the bell curve is below exp(-9), about 0.0001, so those entries
            // skip the exponential.
            if (!(std::abs(x) < 3))
                continue;
            const float e = std::exp(-x * x);
            r += e * contributions[k].r;
            g += e * contributions[k].g;
            b += e * contributions[k].b;
        }
        const auto at = static_cast<std::size_t>(3 * i);
        s.glowTable[at] = r;
        s.glowTable[at + 1] = g;
        s.glowTable[at + 2] = b;
    }
}

void SpiralScene::render(int cols, int rows, const Paints& paints)
{
    State& s = state_;
    if (!s.geometry || s.geometry->cols != cols || s.geometry->rows != rows)
        s.geometry = pack(makeGeometry(cols, rows));
    // Guards the unchecked indexing in renderRows: the geometry must have been packed for this
    // size and the caller must have sized the pixels.
    if (s.geometry->cols != cols || s.geometry->rows != rows
        || s.pixels.size() != static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows))
        return;
    const int bands = bandOverride_ > 0 ? std::min(bandOverride_, std::max(rows, 1)) : bandsFor(rows);
    if (bands <= 1) {
        renderRows(0, rows, paints);
        return;
    }
    // The calling thread shades too and takes whatever band no helper has claimed yet, so a frame
    // never waits for a pool thread that a busy core has not woken: on two cores one helper at most.
    // Each band writes only its own rows; everything it reads stays untouched until all are done.
    struct Bands {
        std::atomic<int> next{0};
        QSemaphore done;
    };
    // Shared ownership keeps the counter and semaphore alive for a helper that wakes after this
    // call has returned. The paints are captured by reference, which holds because only a claimed
    // band reads them and the call waits for those.
    const auto shared = std::make_shared<Bands>();
    const auto shadeClaimed = [this, shared, bands, rows, &paints] {
        for (int b = shared->next.fetch_add(1); b < bands; b = shared->next.fetch_add(1)) {
            // Each band ends where the next begins, so no row is missed or shaded twice. For 100
            // rows in 12 bands the first three are 0 to 8, 8 to 16 and 16 to 25.
            renderRows(b * rows / bands, (b + 1) * rows / bands, paints);
            shared->done.release();
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    // One thread is taken off for the caller. If the pool has none to spare the loop stops early,
    // and the caller shades the remaining bands itself.
    const int helpers = std::min(bands - 1, std::max(pool->maxThreadCount(), 1) - 1);
    // A helper that starts after the frame is done finds no band left and touches only `shared`.
    for (int i = 0; i < helpers && pool->tryStart(shadeClaimed); ++i) {
    }
    shadeClaimed();
    // One permit arrives per finished band, so this returns only after the last row is written,
    // whoever shaded it.
    shared->done.acquire(bands);
}

void SpiralScene::renderRows(int from, int to, const Paints& paints)
{
    const State& s = state_;
    const PackedGeometry& geometry = *s.geometry;
    const int cols = geometry.cols;
    // Moving along the strand is shown as turning and shifting the wall pattern the other way.
    // Wrapping by whole turns of 36 columns keeps the floats small and thus precise.
    const auto u0 = static_cast<float>(std::fmod(-s.along * 36 / spiralTau, 36.0));
    // 1024 is even, so odd and even rows keep their half-tile stagger across the wrap.
    const auto v0 = static_cast<float>(std::fmod(-s.along * 0.95 / (spiralTau * 0.39298984611864124), 1024.0));
    const float travel = static_cast<float>(s.speed * s.frameTime);
    const float m = travel * 36 / 6.283185f;
    const float blur = travel * 25.46479f * 0.25f;
    const auto phase0 = static_cast<float>(std::fmod(s.along, spiralTau));
    const auto n0 = static_cast<float>(std::fmod(s.along * 160 / spiralTau, 256.0));
    const float mb = std::min(1.5f * m, 1.0f);
    const float lampReach = m + 0.14f;
    const auto pulse = static_cast<float>(s.pulse);
    const auto treble = static_cast<float>(s.treble);
    // Flattens the strand's noise as the movement per frame grows. Speed 5 at 1/60 s gives a blur
    // of about 0.53 and a scale of about 0.47.
    const float noiseScale = 1 / (4 * blur * blur + 1);
    const float flickerScale = treble + 0.4f;
    const std::array<Shade, 4> hall{paints.hall.c0, paints.hall.c1, paints.hall.c2, paints.hall.c3};
    const Shade abyss = paints.abyss;
    const Shade glass = paints.glass;
    const Shade rimShade = paints.rim;
    const Shade lampShade = paints.lamp;
    const float cellLight = paints.cell;
    const float lineLight = paints.line;
    const bool light = paints.light;
    const std::uint32_t lightSeed = s.lightSeed;
    const float* flow = s.flow.data();
    const float* glowTable = s.glowTable.data();
    const std::array<float, 256>& cellShares = spiralCellShares();
    std::uint32_t* out = state_.pixels.data();
    // Passes are stored in pixel order, so one pointer runs through them. Each pixel must use up
    // exactly its own count, or all later pixels of the band would read the wrong ones.
    const PackedPass* pass = geometry.passes.data() + geometry.rowPasses[static_cast<std::size_t>(from)];

    const std::size_t begin = static_cast<std::size_t>(from) * static_cast<std::size_t>(cols);
    const std::size_t end = static_cast<std::size_t>(to) * static_cast<std::size_t>(cols);
    for (std::size_t index = begin; index < end; ++index) {
        const PackedWall& P = geometry.walls[index];
        float r = abyss.r;
        float g = abyss.g;
        float b = abyss.b;
        if (P.light > 0) {
            const float u = u0 + P.u;
            const float v = v0 + P.v;
            float wr = 0;
            float wg = 0;
            float wb = 0;
            // Keeps the conversions to int below within range; a pixel that fails has a black
            // wall.
            if (std::abs(u) < 1e6f && std::abs(v) < 1e6f) {
                const float k = spiralFloor(v);
                const auto hexRow = static_cast<std::int32_t>(k);
                const float o = (hexRow & 1) != 0 ? 0.5f : 0.0f;
                // The nearest tile centre is either in this row or the next, so one candidate from
                // each is compared. For u = 2.4, v = 4.9 the centre 2 of row 4 has squared
                // distance 0.77 and the centre 2.5 of row 5 has 0.02, so row 5 wins.
                float cx = o + spiralFloor(u - o + 0.5f);
                float dx = u - cx;
                float dy = (v - k) * 0.8660254f;
                std::int32_t cellRow = hexRow;
                const float bx = spiralFloor(u + o) + 0.5f - o;
                const float bdx = u - bx;
                const float bdy = (v - k) * 0.8660254f - 0.8660254f;
                if (bdx * bdx + bdy * bdy < dx * dx + dy * dy) {
                    cx = bx;
                    dx = bdx;
                    dy = bdy;
                    cellRow = hexRow + 1;
                }
                // Distance measured in hexagons: 0 at the tile's centre and 0.5 along its whole
                // border, which gives the joint an even width on all six sides.
                const float h = std::max(std::abs(dx), 0.8660254f * std::abs(dy) + 0.5f * std::abs(dx));
                const auto columnIndex = static_cast<std::int32_t>(spiralFloor(cx));
                // The column is folded into 0 to 35, also from below, so both sides of the seam
                // hash to the same tile: -1 becomes 35.
                const auto cellColumn = static_cast<std::uint32_t>(((columnIndex % 36) + 36) % 36);
                const float edge = std::max(1 - (0.5f - h) / P.edgeWidth, 0.0f);
                // The four hall colours share the 36 columns, nine each. A centre at 13.5 gives q
                // = 1.5, halfway from the second colour to the third.
                const float q = cx / 36 * 4;
                const float qFloor = spiralFloor(q);
                const int ci = ((static_cast<int>(qFloor) % 4) + 4) % 4;
                const Shade& c0 = hall[static_cast<std::size_t>(ci)];
                const Shade& c1 = hall[static_cast<std::size_t>((ci + 1) % 4)];
                const float mix = spiralSmoothstepF(q - qFloor);
                // Depends only on the tile and the seed, so a tile keeps its look from frame to
                // frame. The low byte sets brightness, the bits from 8 up choose the lamps and the
                // byte at 16 sets the flicker.
                const std::uint32_t h0 =
                    (static_cast<std::uint32_t>(cellRow) * 0x85EBCA77u) ^ lightSeed ^ (cellColumn * 0x9E3779B1u);
                const std::uint32_t h1 = (h0 ^ (h0 >> 15)) * 0x2C1B3C6Du;
                const std::uint32_t h2 = (h1 ^ (h1 >> 12)) * 0x297A2D39u;
                const std::uint32_t hash = h2 ^ (h2 >> 15);
                const float lit = P.sharp * edge;
                // With more movement per frame the joint lines melt into an even 0.22 instead of
                // flashing past.
                const float brightness = cellLight * cellShares[hash & 0xFF] + lineLight * (lit + mb * (0.22f - lit));
                wr = brightness * (c0.r + (c1.r - c0.r) * mix);
                wg = brightness * (c0.g + (c1.g - c0.g) * mix);
                wb = brightness * (c0.b + (c1.b - c0.b) * mix);
                if ((hash >> 8) % 5 == 0) {
                    // The lamp is drawn out sideways by the distance moved in the frame, and
                    // dividing by R dims it as it lengthens, so its overall light stays about
                    // level.
                    const float R = lampReach + P.foot;
                    const float kx = std::clamp((R - std::abs(dx)) / (P.foot + 0.02f), 0.0f, 1.0f);
                    const float ky = std::max(1 - std::abs(dy) / (P.foot + 0.12f), 0.0f);
                    const float flicker = flickerScale * static_cast<float>((hash >> 16) & 0xFF) * 0.5f / 255 + 0.5f;
                    const float lamp = kx * ky * flicker * 0.28f / R;
                    wr += lampShade.r * lamp;
                    wg += lampShade.g * lamp;
                    wb += lampShade.b * lamp;
                }
            }
            r = abyss.r + P.light * (wr - abyss.r);
            g = abyss.g + P.light * (wg - abyss.g);
            b = abyss.b + P.light * (wb - abyss.b);
        }

        for (const PackedPass* last = pass + geometry.passCounts[index]; pass != last; ++pass) {
            const PackedPass& Q = *pass;
            // The noise slides along the strand as the viewer moves, and the band number shifts it
            // so that neighbouring stripes do not flicker alike.
            const float position = n0 + Q.alongNoise + Q.stripeNoise;
            const float whole = spiralFloor(position);
            const std::uint32_t at = spiralNoiseIndex(whole);
            const float f0 = flow[at & 255];
            const float f1 = flow[(at + 1) & 255];
            float noise = f0 + (position - whole) * (f1 - f0);
            noise = (noise - 0.5f) * noiseScale + 0.5f;
            const float stripe2 = Q.stripe * (1.4f * noise * noise + 0.3f);
            const float x = 36 * (phase0 + Q.along) / 6.283185f;
            const float w = (m + Q.footprint) * 0.5f + 0.0001f;
            // The average mark cover over a window as wide as the pixel plus the movement, which
            // softens the ticks at speed. A window of exactly one period gives 0.12; the small
            // addend keeps the width above zero.
            const float ticks = (spiralMarks(x + w) - spiralMarks(x - w)) / (2 * w);
            const float sum = 0.1f * ticks + 0.45f * stripe2 + 0.5f * Q.rim + 0.2f + 0.6f * Q.outline;
            // Opacity never exceeds the pass's cover, so the soft edge survives even where the
            // parts add up to more than 1.
            const float a = sum <= 1 ? Q.cover * sum : Q.cover;
            if (light) {
                // In a light style the strand is blended over the wall and adds no light, so the
                // glow table is not used here.
                const float k = std::min(1.2f * a, 1.0f);
                const float lift = 0.4f * Q.attenuation + 0.6f;
                r += (glass.r * lift - r) * k;
                g += (glass.g * lift - g) * k;
                b += (glass.b * lift - b) * k;
            } else {
                const float* glowColour = glowTable + Q.glowAt;
                const float e = Q.attenuation * (0.25f * pulse + 0.35f * ticks + 0.9f * stripe2 + 0.6f * Q.rim + 0.5f);
                const float glowShare = stripe2 + Q.outline + 0.6f;
                const float rimShare = Q.attenuation * Q.outline;
                // Even at full opacity 45 % of the background shows through, with the strand's
                // light added on top. Sums can pass 1, which spiralByte then squeezes.
                const float keep = 1 - 0.55f * a;
                r = (glowColour[0] * glowShare + rimShade.r * rimShare + glass.r * e) * a + r * keep;
                g = (glowColour[1] * glowShare + rimShade.g * rimShare + glass.g * e) * a + g * keep;
                b = (glowColour[2] * glowShare + rimShade.b * rimShare + glass.b * e) * a + b * keep;
            }
        }
        out[index] = spiralByte(r) | spiralByte(g) << 8 | spiralByte(b) << 16 | 0xFFu << 24;
    }
}

SpiralScene::Shook SpiralScene::shake(double unit) const
{
    const State& s = state_;
    // Squaring keeps the tremble slight at low speed: 2.5 gives a quarter of the strength reached
    // at 5.
    const double amp = (1 - 0.5 * s.calm) * std::pow(std::min(s.speed / 5, 1.0), 2);
    const double t = 1.2 * amp;
    const auto noise = [&](double o) {
        // The three calls read the same table at distant starting points, so the two shifts and
        // the roll do not move in step.
        const double p = std::fmod(o + 40 * s.rumble, 256.0);
        const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>(saturatingInt64(p), 0, 255));
        const double a = s.flow[i % 256];
        const double b = s.flow[(i + 1) % 256];
        return 2 * (a + (b - a) * (p - static_cast<double>(i))) - 1;
    };
    const double n1 = noise(0);
    const double n2 = noise(83);
    const double n3 = noise(171);
    const double jt = s.jolt * std::exp(-s.sinceJolt / 0.13);
    // A swing of seven per second that starts at 0, so a new jolt sets in from the middle
    // position.
    const double osc = std::sin(43.982297150257104 * s.sinceJolt);
    Shook result;
    result.x = unit * (n1 * t + 0.6 * s.joltSide * osc * jt);
    result.y = unit * (n2 * t + 2 * osc * jt + 1.4 * s.lean);
    result.roll = 0.008 * amp * n3 + 0.011 * s.joltSide * osc * jt;
    // Upper bounds for the shift and the angle above, which draw uses to enlarge the picture. They
    // have to grow with any change to x, y or roll.
    result.reach = unit * (1.4 * std::abs(s.lean) + t + 2.1 * jt);
    result.tilt = 0.008 * amp + 0.011 * jt;
    return result;
}

void SpiralScene::renderForTesting(int cols, int rows, const SceneStyle& style)
{
    State& s = state_;
    if (!s.paints || !(s.paints->style == style))
        s.paints = paints(style);
    // Sizes the pixels itself, as draw does, because render returns without shading when the count
    // does not fit the grid.
    s.pixels.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    prepareGlows(style);
    render(cols, rows, *s.paints);
}

void SpiralScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const double width = size.width();
    const double height = size.height();
    if (!(width >= 1) || !(height >= 1))
        return;
    const double f = std::clamp(context.deviceScale(), 1.0, 3.0);
    // Shading stops at 1.5 pixels per point to save time; a sharper device gets the grid scaled
    // up. At width 92 and scale 2 that is 138 columns.
    const double d = std::min(f, 1.5);
    const std::int64_t cols = saturatingInt64(std::round(width * d));
    const std::int64_t rows = saturatingInt64(std::round(height * d));
    // Sizes outside 1 to 1024 draw nothing; the test in 64 bits comes before the narrowing to int.
    if (cols < 1 || cols > 1024 || rows < 1 || rows > 1024)
        return;
    const int c = static_cast<int>(cols);
    const int r = static_cast<int>(rows);
    if (!s.paints || !(s.paints->style == style))
        s.paints = paints(style);
    const std::size_t count = static_cast<std::size_t>(c) * static_cast<std::size_t>(r);
    if (s.pixels.size() != count)
        s.pixels.assign(count, 0);
    prepareGlows(style);
    render(c, r, *s.paints);

    const QImage image = PixelWords::image(s.pixels, c, r);
    if (image.isNull())
        return;
    double zoom = dropZoom(s.activity, s.sinceDrop);
    const double shortSide = std::min(width, height);
    const Shook shook = shake(shortSide / 92);
    // Enlarges the picture just enough that shaking and rolling do not pull its edges into view.
    // 0.71 times the longer side is at least half the diagonal, the furthest a corner lies from
    // the centre.
    zoom += 2 * (shook.reach + std::max(width, height) * shook.tilt * 0.71) / shortSide;

    context.saveGState();
    // A grid shaded coarser than the device is smoothed; one at device resolution stays sharp,
    // however it moves.
    context.setInterpolationQuality(d < f ? InterpolationQuality::medium : InterpolationQuality::none);
    // The origin moves to the middle before turning and scaling, so both happen around the
    // picture's centre; the image is then placed symmetrically about it.
    context.translateBy(width / 2 + shook.x, height / 2 + shook.y);
    context.rotateBy(shook.roll);
    context.scaleBy(zoom, zoom);
    context.draw(image, QRectF(-width / 2, -height / 2, width, height));
    context.restoreGState();
}

double SpiralScene::glow() const
{
    return 0;
}

} // namespace modernui
