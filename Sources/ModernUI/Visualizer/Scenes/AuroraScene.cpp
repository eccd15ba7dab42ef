/*
 * Paints moving curtains of light over a gradient sky, with stars, two ridges, trees and sometimes
 * a cabin in front. The constructor fixes the layout from a seed, update() advances the motion
 * from the audio input, and draw() turns that state into pixels. draw() keeps the colour tables
 * and the hills between calls and rebuilds them when the style or size calls for it. Within a
 * draw, renderSky must run before drawStars, because the stars are dimmed by the curtain columns
 * it leaves in the state.
 */
#include "ModernUI/Visualizer/Scenes/AuroraScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace modernui {

namespace {

constexpr double auroraPi = std::numbers::pi;

double auroraSmoothstep(double x)
{
    return x * x * (3 - 2 * x);
}

// The exponential makes two steps of dt equal one of 2 dt for a steady target, so the motion does
// not depend on the tick rate. A dt of 0 leaves x as it is.
double auroraEase(double x, double target, double dt, double tau)
{
    return x + (1 - std::exp(-dt / tau)) * (target - x);
}

RGB auroraMix(const RGB& p, const RGB& q, double t)
{
    return RGB(p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t);
}

RGB auroraScaled(const RGB& c, double f)
{
    return RGB(c.r * f, c.g * f, c.b * f);
}

RGB auroraHSB(const RGB& c, double saturation, double brightness)
{
    const RGB::HSB hsb = c.hsb();
    return RGB::fromHSB(hsb.hue, saturation * hsb.saturation, brightness * hsb.brightness);
}

// Non-finite values become 0, so the colours stored in the sky and ray tables stay within 0 to 1.
float auroraChannel(double c)
{
    return std::isfinite(c) ? static_cast<float>(std::clamp(c, 0.0, 1.0)) : 0.0f;
}

// Height of the near ridge as a fraction from the top, between 0.829 and 0.921. The outline, the
// trees and the cabin share it, so that they stand on the same ground.
double auroraNearRidge(const std::vector<double>& phases, double x)
{
    return 0.875 + 0.025 * std::sin(1.6 * auroraPi * x + phases[0]) + 0.015 * std::sin(3.8 * auroraPi * x + phases[1])
           + 0.006 * std::sin(8.6 * auroraPi * x + phases[2]);
}

inline std::uint32_t auroraByte(float c)
{
    // Written as a negation so that NaN also gives 0. Above that, 0.5 becomes 127.5 + 0.5 = 128.
    if (!(c > 0))
        return 0; // 0.5 truncated
    return static_cast<std::uint32_t>(std::min(c, 1.0f) * 255 + 0.5f);
}

// Red in the low byte, alpha 255.
inline std::uint32_t auroraPack(float r, float g, float b)
{
    return auroraByte(r) | auroraByte(g) << 8 | auroraByte(b) << 16 | 0xFF000000u;
}

} // namespace

AuroraScene::AuroraScene(std::uint64_t seed)
{
    // Each draw from the generator moves it on, so adding, removing or reordering one changes
    // everything placed after it for the same seed.
    SceneRandom random(seed);
    State& s = state_;
    s.verav = 10 * random.unit();
    s.shimmer = 10 * random.unit();
    s.swapped = random.unit() < 0.5;
    // `base` is the curtain's lower edge as a fraction of the height from the top, and `height`
    // reaches upwards from it. The first curtain is the bright, tall one; the second is dimmer,
    // swings less and has a wider glow under its edge.
    Curtain first;
    first.base = 0.5 + 0.06 * random.unit();
    first.height = 0.36 + 0.06 * random.unit();
    first.phase = 2 * auroraPi * random.unit();
    first.tilt = -0.04 + 0.08 * random.unit();
    first.swing = 1;
    first.brightness = 1;
    first.soft = 1.1;
    Curtain second;
    second.base = 0.33 + 0.06 * random.unit();
    second.height = 0.22 + 0.05 * random.unit();
    second.phase = 2 * auroraPi * random.unit();
    second.tilt = -0.05 + 0.1 * random.unit();
    second.swing = 0.7;
    second.brightness = 0.42;
    second.soft = 2.6;
    s.curtains = {first, second};
    for (int i = 0; i < 4; ++i)
        s.farRidge.push_back(2 * auroraPi * random.unit());
    for (int i = 0; i < 4; ++i)
        s.nearRidge.push_back(2 * auroraPi * random.unit());
    for (int i = 0; i < 24; ++i) {
        Star star;
        star.x = 0.04 + 0.92 * random.unit();
        star.y = 0.03 + 0.63 * random.unit();
        // The first three stars are the large bright ones; the rest are smaller and fainter.
        if (i < 3) {
            star.size = 0.85 + 0.2 * random.unit();
            star.bright = 0.75 + 0.2 * random.unit();
        } else {
            star.size = 0.55 + 0.2 * random.unit();
            star.bright = 0.3 + 0.35 * random.unit();
        }
        star.phase = 2 * auroraPi * random.unit();
        s.stars.push_back(star);
    }
    // Trees stand in clumps: small steps inside a clump, a wider one after it. The range slightly
    // exceeds 0 to 1 so that trees can be cut by the sides. The inner test repeats the limit
    // because x also moves within a clump.
    double x = -0.04 + 0.1 * random.unit();
    while (x < 1.04) {
        const int n = random.integer(4) + 1;
        for (int i = 0; i < n; ++i) {
            if (x < 1.04) {
                Tree tree;
                tree.x = x;
                tree.height = 0.07 + 0.06 * random.unit();
                tree.width = tree.height * (0.5 + 0.1 * random.unit());
                s.trees.push_back(tree);
                x += 0.03 + 0.025 * random.unit();
            }
        }
        x += 0.08 + 0.12 * random.unit();
    }
    // Tries twelve spots for the cabin and keeps the one farthest from its nearest tree. Without
    // trees each spot scores 1, and the strict comparison keeps the first. If the best gap is 0.05
    // or less there is no cabin.
    if (random.unit() < 0.5) {
        double best = 0;
        double bestGap = 0;
        for (int i = 0; i < 12; ++i) {
            const double c = 0.2 + 0.6 * random.unit();
            double gap = 1;
            if (!s.trees.empty()) {
                gap = std::numeric_limits<double>::infinity();
                for (const Tree& tree : s.trees)
                    gap = std::min(gap, std::abs(tree.x - c));
            }
            if (gap > bestGap) {
                bestGap = gap;
                best = c;
            }
        }
        if (bestGap > 0.05) {
            s.cabin = best;
            std::erase_if(s.trees, [best](const Tree& tree) { return std::abs(tree.x - best) < 0.05; });
        }
    }
    // update() appends a wave before it trims the list to six, so seven is the most it holds and
    // it need not reallocate.
    s.waves.reserve(7);
}

double AuroraScene::glow() const
{
    return 0;
}

void AuroraScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A negative or non-finite step counts as no time, and a long stall moves the scene by a
    // quarter of a second at most.
    dt = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;
    // Maps a level of 0.02 to 0 and 0.10 to 1; 0.06 gives 0.5. NaN passes through the clamp, so
    // the next line catches it.
    const double target = auroraSmoothstep(std::clamp((input.level - 0.02) / 0.08, 0.0, 1.0));
    const double activityTarget = std::isfinite(target) ? target : 0.0;
    // Activity rises with a time constant of 0.15 s and falls faster, with 0.07 s.
    s.activity = auroraEase(s.activity, activityTarget, dt, s.activity < activityTarget ? 0.15 : 0.07);
    // One NaN eased into a running value would stay there for good, so bad input is replaced by 0
    // first.
    const auto finite = [](float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; };
    s.level = auroraEase(s.level, finite(input.level), dt, 0.3);
    s.mid = auroraEase(s.mid, finite(input.mid), dt, 0.25);
    s.treble = auroraEase(s.treble, finite(input.treble), dt, 0.12);
    s.breakdown = finite(input.breakdown);
    // The phases advance by time scaled with activity, so the curtains and the twinkle come to
    // rest in silence instead of drifting on. A full breakdown cuts the drift to 0.45 of its
    // speed.
    const double k = dt * s.activity;
    s.verav += (1 - 0.55 * s.breakdown) * (0.12 + 0.4 * s.mid) * k;
    s.shimmer += (1 - 0.4 * s.breakdown) * (0.3 + 3.5 * s.treble) * k;
    s.twinkle += (0.8 + 2.5 * s.treble) * k;
    s.sinceDrop = input.drop ? 0 : s.sinceDrop + dt;
    if (input.beat && s.activity > 0.3 && input.breakdown < 0.5) {
        s.kicks += 1;
        Wave wave;
        wave.strength = 0.45 + 0.4 * finite(input.bass);
        // Waves start just outside alternate sides. At 0.85 widths a second one needs about 1.53 s
        // from -0.15 to 1.15, so it crosses before its 1.6 s are over.
        wave.x = s.kicks % 2 == 0 ? -0.15 : 1.15;
        wave.direction = s.kicks % 2 == 0 ? 1 : -1;
        s.waves.push_back(wave);
        // New waves go to the back, so the front one is the oldest.
        if (s.waves.size() > 6)
            s.waves.erase(s.waves.begin());
    }
    // Once activity has dropped to 0.3 or less, running waves die away with a time constant of
    // 0.08 s instead of finishing their crossing.
    const double fade = s.activity > 0.3 ? 1 : std::exp(-dt / 0.08);
    for (Wave& wave : s.waves) {
        wave.age += dt;
        wave.x += 0.85 * wave.direction * dt;
        wave.strength *= fade;
    }
    // The 1.6 s must match the age factor in renderSky, which reaches 0 at that age; a shorter
    // limit here would make waves vanish while still visible.
    std::erase_if(s.waves, [](const Wave& wave) { return wave.age > 1.6 || wave.strength < 0.01; });
}

double AuroraScene::dropGlow() const
{
    // Climbs in a straight line from 0 to 1 over 0.18 s after a drop, then decays: 0.9 s later it
    // is at about 0.37. Both branches give 1 where they meet.
    const double since = state_.sinceDrop;
    return since < 0.18 ? since / 0.18 : std::exp(-(since - 0.18) / 0.9);
}

std::uint32_t AuroraScene::pack(float r, float g, float b)
{
    return auroraPack(r, g, b);
}

// Works out what depends only on the style, the row count and the colour order, so that renderSky
// can look it up per pixel. The order of steps matters: the far colour is mixed from the near one,
// and the tables need the final order of the two curtain colours.
AuroraScene::Paints AuroraScene::makePaints(const SceneStyle& style, int rows, bool swapped)
{
    Paints p{style, rows, {}, {}, {}, {}, {}, {}, {}, {}};
    RGB first, second;
    if (style.isLight) {
        first = auroraMix(auroraHSB(style.spark(3), 1.1, 0.8), style.ink, 0.15);
        second = auroraHSB(style.accent, 1.2, 0.85);
    } else {
        first = auroraHSB(style.spark(2), 1.2, 1);
        second = auroraHSB(style.spark(0), 1.15, 1);
    }
    if (swapped)
        std::swap(first, second);
    const RGB top = style.isLight ? auroraMix(style.mid, style.accent, 0.15) : auroraScaled(style.deep, 0.32);
    const RGB bottom = style.isLight ? auroraMix(style.deep, RGB(1, 0.9, 0.8), 0.35)
                                     : auroraScaled(auroraMix(style.deep, style.mid, 0.2), 0.42);
    p.sky.reserve(static_cast<std::size_t>(rows) * 3);
    p.skyPacked.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        // The gradient ends at 80 % of the height, and squaring holds the top colour longer: at 40
        // % of the height m is 0.5, then 0.25.
        double m = std::min(static_cast<double>(i) / rows / 0.8, 1.0);
        m = std::isfinite(m) ? m * m : 0;
        const float r = auroraChannel(top.r + (bottom.r - top.r) * m);
        const float g = auroraChannel(top.g + (bottom.g - top.g) * m);
        const float b = auroraChannel(top.b + (bottom.b - top.b) * m);
        // Kept twice: as three floats per row for mixing with light, and as a finished pixel for
        // rows without any.
        p.sky.insert(p.sky.end(), {r, g, b});
        p.skyPacked.push_back(pack(r, g, b));
    }
    p.near = style.isLight ? auroraScaled(style.ink, 0.8) : auroraScaled(style.deep, 0.1);
    p.far =
        style.isLight ? auroraMix(style.ink, bottom, 0.55) : auroraMix(auroraMix(p.near, bottom, 0.65), second, 0.08);
    p.glowTint = second;
    // Two blocks of 128 entries with four floats each (red, green, blue, strength). The first
    // curtain's block starts at 0 and the second's at 512; entry 0 lies at the lower edge and
    // entry 127 at the top.
    p.table.resize(1024);
    p.rayDepth.resize(128);
    for (int i = 0; i < 128; ++i) {
        // Sampling the middle of each entry keeps s strictly between 0 and 1.
        const double s = (i + 0.5) / 128;
        const double t = std::clamp(std::pow(s, 0.8), 0.0, 1.0);
        // How strongly the dark gaps between rays show at this height: about 0.32 at the edge,
        // rising to the full 1 a little below the middle of the curtain.
        p.rayDepth[static_cast<std::size_t>(i)] = static_cast<float>(std::min(1.1 * std::sqrt(s) + 0.25, 1.0));
        const RGB c0 = auroraMix(second, first, t);
        std::array<double, 3> ch{c0.r, c0.g, c0.b};
        if (!style.isLight) {
            // On dark palettes the lowest tenth is whitened, by up to 22 % at the edge and fading
            // to nothing at s = 0.1.
            const double v = std::clamp(0.22 * std::max(1 - s / 0.1, 0.0), 0.0, 1.0);
            for (double& c : ch)
                c = c + v * (1 - c);
        }
        const auto at0 = static_cast<std::size_t>(4 * i);
        for (std::size_t n = 0; n < 3; ++n)
            p.table[at0 + n] = auroraChannel(ch[n]);
        p.table[at0 + 3] = static_cast<float>((0.32 + 0.68 * std::exp(-5 * s)) * std::pow(1 - s, 1.4));
        // The second curtain runs through the same two colours in the opposite direction.
        const RGB c1 = auroraMix(first, second, t);
        const auto at1 = static_cast<std::size_t>(512 + 4 * i);
        p.table[at1] = auroraChannel(c1.r);
        p.table[at1 + 1] = auroraChannel(c1.g);
        p.table[at1 + 2] = auroraChannel(c1.b);
        p.table[at1 + 3] = static_cast<float>((0.5 + 0.5 * std::exp(-3 * s)) * std::pow(1 - s, 1.2));
    }
    // Colours of the glow under each edge. They follow the colour each table starts with, `second`
    // for the first curtain and `first` for the other, so the glow carries on from the curtain
    // without a break in hue.
    const RGB edge0 = style.isLight ? second : auroraMix(second, RGB::white, 0.2);
    p.edge = {static_cast<float>(edge0.r), static_cast<float>(edge0.g), static_cast<float>(edge0.b),
              static_cast<float>(first.r), static_cast<float>(first.g), static_cast<float>(first.b)};
    return p;
}

// The far ridge stays a path because draw() tints it anew with the current light. The near ridge,
// trees and cabin have a fixed colour, so they are painted once into a bitmap that covers only the
// strip they occupy.
AuroraScene::Hills AuroraScene::makeHills(double w, double h, double scale, const Paints& paints) const
{
    const State& s = state_;
    Hills hills;
    ScenePath near;
    hills.far.moveTo(QPointF(0, h));
    near.moveTo(QPointF(0, h));
    // Follows the highest point of the near shapes; the bitmap starts there.
    double topY = h;
    for (int i = 0; i <= 46; ++i) {
        const double x = i / 46.0;
        hills.far.addLineTo(QPointF(w * x, h
                                               * (0.77 + 0.035 * std::sin(1.6 * auroraPi * x + s.farRidge[0])
                                                  + 0.02 * std::sin(3.8 * auroraPi * x + s.farRidge[1])
                                                  + 0.008 * std::sin(8.6 * auroraPi * x + s.farRidge[2]))));
        const double y = h * auroraNearRidge(s.nearRidge, x);
        near.addLineTo(QPointF(w * x, y));
        topY = std::min(topY, y);
    }
    hills.far.addLineTo(QPointF(w, h));
    hills.far.closeSubpath();
    near.addLineTo(QPointF(w, h));
    near.closeSubpath();
    for (const Tree& tree : s.trees) {
        const double X = w * tree.x;
        // The foot lies a little below the ridge line, so that no gap opens under a tree on a
        // slope.
        const double G = h * (auroraNearRidge(s.nearRidge, tree.x) + 0.015);
        const double H = h * tree.height;
        const double y0 = G - H;
        const double b = w * tree.width / 2;
        // A two-tier outline, clockwise from the tip. The upper tier's corners sit slightly lower
        // than the notches beside the trunk (0.57 against 0.55), which makes its branches droop.
        const std::array<QPointF, 7> points{QPointF(X, y0),
                                            QPointF(X + 0.7 * b, y0 + 0.57 * H),
                                            QPointF(X + 0.38 * b, y0 + 0.55 * H),
                                            QPointF(X + b, G),
                                            QPointF(X - b, G),
                                            QPointF(X - 0.38 * b, y0 + 0.55 * H),
                                            QPointF(X - 0.7 * b, y0 + 0.57 * H)};
        near.moveTo(points[0]);
        near.addLines(std::span<const QPointF>(points).subspan(1));
        near.closeSubpath();
        topY = std::min(topY, y0);
    }
    QRectF window;
    if (s.cabin) {
        const double X = w * *s.cabin;
        // The cabin is measured in units of 1/92 of the width: 8 wide, walls 4.5 high and the
        // roof's peak at 8.
        const double b = w / 92;
        const double G = h * (auroraNearRidge(s.nearRidge, *s.cabin) + 0.012);
        near.moveTo(QPointF(X - 4 * b, G));
        near.addLineTo(QPointF(X - 4 * b, G - 4.5 * b));
        near.addLineTo(QPointF(X, G - 8 * b));
        near.addLineTo(QPointF(X + 4 * b, G - 4.5 * b));
        near.addLineTo(QPointF(X + 4 * b, G));
        near.closeSubpath();
        topY = std::min(topY, G - 8 * b);
        // The window's corner is rounded to whole device pixels, which keeps its left and top
        // sides from blurring.
        window = QRectF(std::round(scale * (X - b)) / scale, std::round(scale * (G - 3.5 * b)) / scale, 2 * b, 2 * b);
    }
    const int pw = static_cast<int>(std::lround(w * scale));
    const int ph = static_cast<int>(std::lround(h * scale));
    // One spare pixel row is left above the highest point for antialiasing, but the strip never
    // starts above the picture.
    const int top = std::max(static_cast<int>(std::floor(scale * topY)) - 1, 0);
    const int ih = ph - top;
    // If the strip is empty or the bitmap cannot be made, `near` stays unset and draw() leaves the
    // foreground out.
    if (ih >= 1) {
        if (auto bitmap = BitmapContext::make(pw, ih)) {
            DrawContext& context = bitmap->context();
            context.scaleBy(scale, scale);
            // The offset is in points because the scale is already applied. `top` is a whole pixel
            // row, so the strip lands on the pixel grid again when draw() puts it back.
            context.translateBy(0, -top / scale);
            context.beginPath();
            context.addPath(near);
            context.setFillColor(sceneColor(paints.near.r, paints.near.g, paints.near.b));
            context.fillPath();
            if (s.cabin) {
                context.setFillColor(sceneColor(1, 0.78, 0.42, paints.style.isLight ? 0.9 : 1));
                context.fill(window);
            }
            hills.near = bitmap->makeImage();
        }
    }
    // These fields are what draw() compares to decide whether the hills can be reused.
    hills.colour = paints.near;
    hills.isLight = paints.style.isLight;
    hills.width = pw;
    hills.height = ph;
    hills.top = top;
    return hills;
}

// Computes the curtains' shape at a few columns, interpolates it to each pixel column, then shades
// the rows into `pixels`, which the caller must have sized to cols x rows. Returns the overall
// light, which draw() uses to tint the far ridge.
double AuroraScene::renderSky(int cols, int rows, int points, const Paints& paints)
{
    State& s = state_;
    const double R = rows;
    const double d = dropGlow() * s.activity;
    // Overall light: 0.2 in silence, 1.35 at full level and activity, and up to 2.6 times as much
    // at the peak of a drop.
    const double L = (1 + 1.6 * d) * (s.activity * (0.35 + 0.8 * s.level) + 0.2);
    const auto curtainCount = s.curtains.size();
    if (s.coarse.size() != static_cast<std::size_t>(points) * curtainCount)
        s.coarse.assign(static_cast<std::size_t>(points) * curtainCount, Column{});
    if (s.fine.size() != static_cast<std::size_t>(cols) * curtainCount)
        s.fine.assign(static_cast<std::size_t>(cols) * curtainCount, Column{});
    // First and last row a curtain can touch. They start crossed over, as an empty range, and each
    // column widens it.
    double T = R;
    double Bt = 0;
    for (std::size_t k = 0; k < curtainCount; ++k) {
        const Curtain& c = s.curtains[k];
        const double A = c.swing * (0.035 + 0.085 * s.mid * s.activity + 0.03 * s.breakdown);
        // The second curtain drifts against the first, at 0.8 of its speed.
        const double M = k == 0 ? c.phase + s.verav : c.phase - 0.8 * s.verav;
        const double N = 2 * auroraPi * (0.85 - 0.3 * s.breakdown);
        const double Y = 2 * auroraPi * (2.1 - 0.6 * s.breakdown);
        // The sines and exponentials are evaluated here, about once per point of width, and not
        // for each pixel.
        for (int j = 0; j < points; ++j) {
            const double x = (j + 0.5) / points;
            const double s1 = std::sin(M + N * x), c1 = std::cos(M + N * x);
            const double s2 = std::sin(2 * c.phase - 1.3 * M + Y * x), c2 = std::cos(2 * c.phase - 1.3 * M + Y * x);
            const double s3 = std::sin(5 * c.phase + 0.7 * M + 7.4 * auroraPi * x);
            const double s4 = std::sin(3 * c.phase + 0.6 * M + 2.3 * auroraPi * x);
            const double s5 = std::sin(0.7 * M + 3.4 * auroraPi * x + 1);
            double boost = 0;
            for (const Wave& wave : s.waves) {
                // Each wave brightens the curtain in a bell shape around its position, weaker with
                // age.
                const double q = (x - wave.x) / 0.15;
                boost += wave.strength * std::exp(-q * q) * std::max(1 - wave.age / 1.6, 0.0);
            }
            const double W = 1 + 1.2 * boost;
            // At least two rows long, so the stored inverse stays finite and at most 0.5.
            const double len = std::max(2.0, c.height * (0.78 + 0.22 * s5) * (1 + 0.45 * d + 0.15 * s.breakdown) * R);
            const double e = (c.base + 2 * c.tilt * (x - 0.5) + A * (0.6 * s1 + 0.3 * s2 + 0.1 * s3)) * R;
            // The three amplitudes add up to 0.5, so P runs from 0 to 1. It becomes the dip below:
            // 0.75 at P = 0, none at P = 1.
            const double P = 0.5 + 0.22 * std::sin(c.phase + 18 * auroraPi * x + 1.3 * s.shimmer)
                             + 0.17 * std::sin(38 * auroraPi * x - 2.1 * s.shimmer)
                             + 0.11 * std::sin(66 * auroraPi * x + 3.3 * s.shimmer + 2);
            Column& column = s.coarse[k * static_cast<std::size_t>(points) + static_cast<std::size_t>(j)];
            column.edge = static_cast<float>(e);
            column.inverse = static_cast<float>(1 / len);
            // The cosines give the slope of the edge: the steeper the fold, the brighter the
            // column, by at most 80 %.
            column.light =
                static_cast<float>((0.74 + 0.26 * s4) * L * c.brightness
                                   * (1 + std::min(3 * std::abs(A * (0.6 * N * c1 + 0.3 * Y * c2)), 0.8)) * W);
            column.dip = static_cast<float>(P <= 0 ? 0.75 : 0.75 * (1 - std::min(P, 1.0)));
            // The range keeps a margin: a row above the top, and three glow units below the edge
            // where the shading stops at 2.5.
            T = std::min(T, std::trunc(e - len) - 1);
            Bt = std::max(Bt, std::trunc(e + 3 * c.soft * R / 92) + 1);
        }
        for (int j = 0; j < cols; ++j) {
            // Places the pixel's centre between coarse samples. With 184 columns over 92 points,
            // column 1 gives 1.5 / 2 - 0.5 = 0.25, a quarter of the way from sample 0 to sample 1;
            // column 0 gives -0.25 and is held at sample 0.
            const double p = (j + 0.5) / cols * points - 0.5;
            const int i0 = std::clamp(static_cast<int>(std::floor(p)), 0, points - 1);
            const int i1 = std::min(i0 + 1, points - 1);
            const auto f = static_cast<float>(std::clamp(p - i0, 0.0, 1.0));
            const Column& a = s.coarse[k * static_cast<std::size_t>(points) + static_cast<std::size_t>(i0)];
            const Column& b = s.coarse[k * static_cast<std::size_t>(points) + static_cast<std::size_t>(i1)];
            s.fine[k * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)] = {
                a.edge + (b.edge - a.edge) * f, a.inverse + (b.inverse - a.inverse) * f,
                a.light + (b.light - a.light) * f, a.dip + (b.dip - a.dip) * f};
        }
    }
    const bool isLight = paints.style.isLight;
    const double lift = isLight ? 0 : 0.12 * d + 0.05 * L;
    const double bottom = std::min(R - 1, Bt);
    const float alpha0[2] = {paints.table[3], paints.table[512 + 3]};
    double glowScale[2] = {0, 0}; // 92 / (soft R): rows below the edge to glow units
    // The tables, the edge colours and these arrays have room for two curtains, hence the second
    // bound here and in the pixel loop.
    for (std::size_t k = 0; k < curtainCount && k < 2; ++k)
        glowScale[k] = 92 / (s.curtains[k].soft * R);
    for (int r = 0; r < rows; ++r) {
        const double b = lift * r / R;
        const auto row = static_cast<std::size_t>(r);
        const double Cr = paints.sky[3 * row] + paints.glowTint.r * b;
        const double Cg = paints.sky[3 * row + 1] + paints.glowTint.g * b;
        const double Cb = paints.sky[3 * row + 2] + paints.glowTint.b * b;
        std::uint32_t* out = s.pixels.data() + row * static_cast<std::size_t>(cols);
        // Rows out of reach of the curtains have one colour throughout. The prepared pixel serves
        // unless the lift exceeds 0.002, about half an 8-bit step.
        if (r < T || r > bottom) {
            const std::uint32_t word =
                b > 0.002 ? auroraPack(static_cast<float>(Cr), static_cast<float>(Cg), static_cast<float>(Cb))
                          : paints.skyPacked[row];
            std::fill(out, out + cols, word);
            continue;
        }
        const double y = r + 0.5;
        for (int j = 0; j < cols; ++j) {
            double lr = 0, lg = 0, lb = 0, V = 0;
            for (std::size_t k = 0; k < curtainCount && k < 2; ++k) {
                const Column& col = s.fine[k * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j)];
                // Position within the curtain: 0 at the lower edge, 1 at the top, negative below
                // the edge.
                const double U = (col.edge - y) * col.inverse;
                if (U >= 0 && U < 1) {
                    const auto i = static_cast<std::size_t>(std::min(static_cast<int>(128 * U), 127));
                    const float* entry = paints.table.data() + k * 512 + 4 * i;
                    const double v = col.light * entry[3] * (1 - col.dip * paints.rayDepth[i]);
                    lr += entry[0] * v;
                    lg += entry[1] * v;
                    lb += entry[2] * v;
                    V += v;
                } else if (U < 0) {
                    const double q = (y - col.edge) * glowScale[k];
                    if (q < 2.5) {
                        const double q2 = q * q;
                        // The glow under the edge starts at the strength of the table's first
                        // entry, so no seam shows there. It falls to a third at q = 1 and to about
                        // 2 % at the cut-off of 2.5.
                        const double v = col.light * alpha0[k] / (q2 * (q2 + 1) + 1);
                        lr += paints.edge[3 * k] * v;
                        lg += paints.edge[3 * k + 1] * v;
                        lb += paints.edge[3 * k + 2] * v;
                        V += v;
                    }
                }
            }
            double pr = Cr, pg = Cg, pb = Cb;
            // Both branches divide by V, so near-zero light is left out.
            if (V > 0.002) {
                if (!isLight) {
                    const double yp = 1.6 * V;
                    // Close to 1 - exp(-yp) but without the exponential: the added light levels
                    // off below 1 instead of growing without limit. V = 0.625 gives yp = 1 and a
                    // sum of 0.6. Dividing by V keeps the mix of the curtains' colours.
                    const double k = (1 - 1 / (1 + yp + yp * yp / 2)) / V;
                    pr += lr * k;
                    pg += lg * k;
                    pb += lb * k;
                } else {
                    // Added light would wash out a bright sky, so light palettes blend towards the
                    // curtains' average colour instead. V = 1 covers half the sky; from about V =
                    // 2.9 the cap of 0.85 holds.
                    const double k = std::min(0.8 * V / (0.6 * V + 1), 0.85);
                    pr = Cr * (1 - k) + lr * (k / V);
                    pg = Cg * (1 - k) + lg * (k / V);
                    pb = Cb * (1 - k) + lb * (k / V);
                }
            }
            out[j] = auroraPack(static_cast<float>(pr), static_cast<float>(pg), static_cast<float>(pb));
        }
    }
    return L;
}

void AuroraScene::drawStars(DrawContext& context, double w, double h, const SceneStyle& style, int cols, int rows)
{
    if (style.isLight)
        return;
    State& s = state_;
    const RGB colour(1 + (style.accent.r - 1) * 0.15, 1 + (style.accent.g - 1) * 0.15, 1 + (style.accent.b - 1) * 0.15);
    s.starAlpha.clear();
    // The columns are read only if their size fits this width; otherwise the stars are drawn as if
    // no curtain covered them.
    const bool haveFine = s.fine.size() == static_cast<std::size_t>(cols) * s.curtains.size();
    for (std::size_t i = 0; i < s.stars.size(); ++i) {
        const Star& star = s.stars[i];
        const int c = std::clamp(static_cast<int>(star.x * cols), 0, cols - 1);
        double cover = 0;
        if (haveFine) {
            for (std::size_t k = 0; k < s.curtains.size(); ++k) {
                const Column& col = s.fine[k * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)];
                const double U = (col.edge - star.y * rows) * col.inverse;
                // A curtain hides a star most near its lower edge and less towards its top.
                if (U >= 0 && U < 1)
                    cover += (1 - U) * col.light;
            }
        }
        cover *= 0.8;
        // Five different rates, from 0.8 to 1.4, keep the stars from twinkling in step; z stays
        // between 0.5 and 1.
        const double z = 0.75 + 0.25 * std::sin(star.phase + (0.8 + 0.15 * static_cast<double>(i % 5)) * s.twinkle);
        s.starAlpha.push_back(std::max(1 - cover, 0.15) * star.bright * z);
    }
    // Stars of similar opacity share one path, so there are at most six fills. An opacity of 0.5
    // falls into bucket 3 and is drawn at 3.5 / 6, about 0.58.
    for (int bucket = 0; bucket < 6; ++bucket) {
        context.beginPath();
        for (std::size_t i = 0; i < s.stars.size(); ++i) {
            const int at = std::clamp(static_cast<int>(6 * s.starAlpha[i]), 0, 5);
            if (at != bucket)
                continue;
            const Star& star = s.stars[i];
            const double radius = star.size * w / 92;
            context.addEllipse(QRectF(w * star.x - radius, h * star.y - radius, 2 * radius, 2 * radius));
        }
        if (context.isPathEmpty())
            continue;
        context.setFillColor(sceneColor(colour.r, colour.g, colour.b, (bucket + 0.5) / 6));
        context.fillPath();
    }
}

// Paints back to front: sky, stars, far ridge, foreground. Each layer covers part of the one
// before it.
void AuroraScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const double w = size.width();
    const double h = size.height();
    // The negated comparisons also turn away NaN.
    if (!(w >= 1) || !(h >= 1) || !std::isfinite(w) || !std::isfinite(h))
        return;
    const double scale = std::clamp(context.deviceScale(), 1.0, 3.0);
    const double colsD = std::round(w * scale);
    const double rowsD = std::round(h * scale);
    // Nothing is drawn when a side exceeds 1024 pixels, which bounds the per-pixel work and the
    // buffers.
    if (!(colsD >= 1 && colsD <= 1024 && rowsD >= 1 && rowsD <= 1024))
        return;
    const int cols = static_cast<int>(colsD);
    const int rows = static_cast<int>(rowsD);
    if (!s.paints || !(s.paints->style == style) || s.paints->rows != rows) {
        s.paints = makePaints(style, rows, s.swapped);
    }
    const Paints& paints = *s.paints;
    // Differences under 0.012, about three 8-bit steps, count as the same, so a slow change of
    // colour does not repaint the hills' bitmap on each draw.
    const auto close = [&](const RGB& a) {
        return std::abs(a.r - paints.near.r) < 0.012 && std::abs(a.g - paints.near.g) < 0.012
               && std::abs(a.b - paints.near.b) < 0.012;
    };
    if (!s.hills || s.hills->width != cols || s.hills->height != rows || s.hills->isLight != style.isLight
        || !close(s.hills->colour)) {
        s.hills = makeHills(w, h, scale, paints);
    }
    // renderSky writes through a raw pointer, so the buffer must have its full size before the
    // call.
    if (s.pixels.size() != static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows))
        s.pixels.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
    const int points = std::clamp(static_cast<int>(std::lround(w)), 8, 256);
    const double L = renderSky(cols, rows, points, paints);

    // The image wraps `pixels` without copying, so the buffer must not be resized or rewritten
    // until it has been drawn.
    const QImage sky(reinterpret_cast<const uchar*>(s.pixels.data()), cols, rows, cols * 4,
                     QImage::Format_RGBA8888_Premultiplied);
    if (!sky.isNull()) {
        context.saveGState();
        // The bitmap is meant to match device pixels one to one, and smoothing would only blur it.
        context.setInterpolationQuality(InterpolationQuality::none);
        context.draw(sky, QRectF(0, 0, w, h));
        context.restoreGState();
    }
    drawStars(context, w, h, style, cols, rows);

    // The ridge picks up some of the curtains' colour: 0.016 in silence, and the cap of 0.25 from
    // L = 3.125.
    const double t = style.isLight ? 0 : std::clamp(std::min(0.08 * L, 0.25), 0.0, 1.0);
    const RGB far = auroraMix(paints.far, paints.glowTint, t);
    context.beginPath();
    context.addPath(s.hills->far);
    context.setFillColor(sceneColor(far.r, far.g, far.b));
    context.fillPath();

    if (s.hills->near) {
        const QImage& near = *s.hills->near;
        context.saveGState();
        context.setInterpolationQuality(InterpolationQuality::none);
        context.draw(near, QRectF(0, s.hills->top / scale, w, near.height() / scale));
        context.restoreGState();
    }
}

} // namespace modernui
