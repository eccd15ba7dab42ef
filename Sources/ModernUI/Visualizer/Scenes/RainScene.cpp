/*
 * Simulates rain on a square pond with floating leaf pads and paints it. update() turns the sound
 * into drops, ages their ripples, lets each passing front kick the pads, and then moves the pads
 * on damped springs. draw() leaves that motion alone: it refreshes the cached water and pad
 * pictures if needed, turns the ripples into rings and dots, blends these over a copy of the
 * water, and lays the pads on top. Both work on state_, where positions and radii are fractions of
 * the width. Random draws happen only in the constructor and update(), so drawing more often does
 * not change the rain.
 */
#include "ModernUI/Visualizer/Scenes/RainScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/PixelWords.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/SaturatingCast.hpp"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace modernui {

namespace {

constexpr double rainTwoPi = 2 * std::numbers::pi;
// addDrop() makes room at this limit, which also bounds the rings and dots of a frame.
constexpr std::size_t rainMaxRipples = 40;

// A NaN x comes back as NaN, because both comparisons with it are false.
double rainClamp(double x, double low, double high)
{
    return std::min(std::max(x, low), high);
}

// Moves each channel the fraction k of the way to white: 0.4 with k = 0.5 becomes 0.7.
RGB rainLighten(const RGB& c, double k)
{
    return RGB(c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k);
}

QColor rainColor(const RGB& c, double alpha = 1)
{
    return sceneColor(c.r, c.g, c.b, alpha);
}

// The radius of the outermost ring at an age. It starts fast and slows down: at half its life it
// has covered 1 - 0.5^1.8, about 0.71 of the reach. collectRings() repeats this curve, and the two
// must stay equal or pads would move before or after the visible ring touches them.
double rainFront(const RainScene::Ripple& ripple, double age)
{
    return ripple.reach * (1 - std::pow(1 - rainClamp(age / ripple.life, 0, 1), 1.8));
}

// One step of a damped spring pulling value back to 0; omega is in radians a second and zeta is
// the damping ratio. The velocity is updated first and the new one moves the value, which keeps
// the swing from growing as it would if both used the old values.
void rainSpring(RainScene::Spring& spring, double h, double omega, double zeta)
{
    spring.velocity += h * (-omega * omega * spring.value - 2 * zeta * omega * spring.velocity);
    spring.value += h * spring.velocity;
}

// Saturates because converting a float beyond the integer's range is undefined; callers then clamp
// the result to the frame.
std::int64_t rainFloor(float x)
{
    return saturatingInt64(std::floor(static_cast<double>(x)));
}

std::int64_t rainCeil(float x)
{
    return saturatingInt64(std::ceil(static_cast<double>(x)));
}

// The frame's pixels with the colours of one blend in 0...255.
struct RainRaster {
    // Points at n x n words, row by row, with red in the lowest byte and alpha in the highest. The
    // raster does not own them.
    std::uint32_t* pixels;
    std::int64_t n;

    // Source-over blending: an old 100 under a source of 200 at a = 0.25 gives 50 + 75 = 125.
    // Alpha is blended as a source of 255. There is no bounds check, so callers must keep column
    // and row within 0 ... n - 1.
    void blend(std::int64_t column, std::int64_t row, const std::array<float, 3>& colour, float a) const
    {
        std::uint32_t& word = pixels[row * n + column];
        const float keep = 1 - a;
        const auto channel = [&](float source, std::uint32_t old) {
            // Held to 255 before rounding, since a larger value would spill into the next
            // channel's byte.
            const float v = std::min(source * a + keep * static_cast<float>(old), 255.0f);
            return static_cast<std::uint32_t>(v + 0.5f);
        };
        const std::uint32_t r = channel(colour[0], word & 0xFF);
        const std::uint32_t g = channel(colour[1], (word >> 8) & 0xFF);
        const std::uint32_t b = channel(colour[2], (word >> 16) & 0xFF);
        const std::uint32_t alpha = channel(255.0f, word >> 24);
        word = r | (g << 8) | (b << 16) | (alpha << 24);
    }

    // Blends one stretch of a row with coverage taken from the distance to the circle of radius r,
    // where h is half the line width. With r = 10 and h = 1, a pixel centre 10 away is fully
    // covered, one 11.2 away gets 0.3, and from 11.5 on nothing is drawn.
    void run(std::int64_t row, std::int64_t from, std::int64_t to, float cx, float cy, float r, float h, float alpha,
             const std::array<float, 3>& colour) const
    {
        from = std::max<std::int64_t>(from, 0);
        to = std::min<std::int64_t>(to, n - 1);
        const float dy = static_cast<float>(row) + 0.5f - cy;
        // A line thinner than a pixel cannot cover it fully: h = 0.3 peaks at 0.6, so thin rings
        // turn faint instead of jagged.
        const float full = std::min(2 * h, 1.0f);
        for (std::int64_t column = from; column <= to; ++column) {
            const float dx = static_cast<float>(column) + 0.5f - cx;
            const float e = std::sqrt(dx * dx + dy * dy);
            const float coverage = std::min(full, h + 0.5f - std::abs(e - r));
            if (coverage > 0)
                blend(column, row, colour, alpha * coverage);
        }
    }

    void ring(float cx, float cy, float r, float h, float alpha, const std::array<float, 3>& colour) const
    {
        // Coverage ends half a pixel beyond the line, so the margin of one pixel in R and B leaves
        // out no pixel that would be touched.
        const float R = r + h + 1;
        const float B = std::max(r - h - 1, 0.0f);
        const std::int64_t top = std::max<std::int64_t>(rainFloor(cy - R), 0);
        const std::int64_t bottom = std::min<std::int64_t>(rainCeil(cy + R), n - 1);
        for (std::int64_t row = top; row <= bottom; ++row) {
            const float dy = static_cast<float>(row) + 0.5f - cy;
            const float dy2 = dy * dy;
            // Also keeps the square root below from getting a negative number.
            if (!(dy2 < R * R))
                continue;
            const float X = std::sqrt(R * R - dy2);
            if (dy2 >= B * B) {
                run(row, rainFloor(cx - X), rainCeil(cx + X), cx, cy, r, h, alpha, colour);
            } else {
                // This row crosses the hole of the ring, so the columns between the two sides are
                // skipped. For a large ring that is most of the row.
                const float G = std::sqrt(B * B - dy2);
                run(row, rainFloor(cx - X), rainCeil(cx - G), cx, cy, r, h, alpha, colour);
                run(row, rainFloor(cx + G), rainCeil(cx + X), cx, cy, r, h, alpha, colour);
            }
        }
    }

    // A filled disc with the same soft edge as run(). A dot narrower than a pixel is dimmed to its
    // diameter: r = 0.3 peaks at 0.6.
    void dot(float cx, float cy, float r, float alpha, const std::array<float, 3>& colour) const
    {
        const std::int64_t top = std::max<std::int64_t>(rainFloor(cy - (r + 1)), 0);
        const std::int64_t bottom = std::min<std::int64_t>(rainCeil(cy + (r + 1)), n - 1);
        const std::int64_t left = std::max<std::int64_t>(rainFloor(cx - (r + 1)), 0);
        const std::int64_t right = std::min<std::int64_t>(rainCeil(cx + (r + 1)), n - 1);
        const float full = std::min(2 * r, 1.0f);
        for (std::int64_t row = top; row <= bottom; ++row) {
            const float dy = static_cast<float>(row) + 0.5f - cy;
            for (std::int64_t column = left; column <= right; ++column) {
                const float dx = static_cast<float>(column) + 0.5f - cx;
                const float coverage = std::min(full, r + 0.5f - std::sqrt(dx * dx + dy * dy));
                if (coverage > 0)
                    blend(column, row, colour, alpha * coverage);
            }
        }
    }
};

// Not rounded here; blend() rounds once, after mixing.
std::array<float, 3> rainBytes(const RGB& c)
{
    return {static_cast<float>(c.r * 255), static_cast<float>(c.g * 255), static_cast<float>(c.b * 255)};
}

// The leaf: a disc with a wedge of `gap` open around `notch`.
void rainLeafPath(DrawContext& context, QPointF centre, double radius, double notch, double gap)
{
    context.beginPath();
    context.moveTo(centre);
    // Goes the long way round from one edge of the wedge to the other, 2 pi - gap in all. Together
    // with the start at the centre this leaves the notch open.
    context.addArc(centre, radius, notch + gap / 2, notch - gap / 2 + rainTwoPi, false);
    context.closePath();
}

} // namespace

// The leaf takes only a fifth of the style's deviation from a fixed green, so pads stay greenish
// in any palette: a mid red of 0.77 moves the leaf's red from 0.27 to 0.37.
RainScene::Look::Look(const SceneStyle& style)
    : water(style.deep)
    , leaf(0.27 + 0.2 * (style.mid.r - 0.27), 0.55 + 0.2 * (style.mid.g - 0.55), 0.3 + 0.2 * (style.mid.b - 0.3))
    , petal(style.isLight ? rainLighten(style.spark(0), 0.2) : rainLighten(style.spark(1), 0.45))
    , isLight(style.isLight)
{
}

// Tells whether cached pad pictures can still be used. draw() compares with the look they were
// painted in, not with the last frame, so a slow colour change adds up until it passes the
// tolerance.
bool RainScene::Look::samePads(const Look& other) const
{
    return isLight == other.isLight && std::abs(leaf.r - other.leaf.r) < 0.012
           && std::abs(leaf.g - other.leaf.g) < 0.012 && std::abs(leaf.b - other.leaf.b) < 0.012
           && std::abs(petal.r - other.petal.r) < 0.015 && std::abs(petal.g - other.petal.g) < 0.015
           && std::abs(petal.b - other.petal.b) < 0.015;
}

// The initialiser is positional and must follow the order of the fields in State. The pads are
// made first because the resting ring is placed around them, and both take their draws from the
// same generator.
RainScene::RainScene(std::uint64_t seed)
    : state_{{}, {}, SceneRandom(seed), 0, 0, 0, 1, 0, 0, {0.5, 0.5}, {}, 1, {}, {}, {}, {}, {}}
{
    State& s = state_;
    s.pads = makePads(s.random);
    // Stays in use if none of the 40 tries finds a place at least 0.04 clear of every pad.
    s.restRing = {0.55, 0.45, 0.12};
    for (int attempt = 0; attempt < 40; ++attempt) {
        const double x = s.random.range(0.3, 0.7);
        const double y = s.random.range(0.3, 0.68);
        const double radius = s.random.range(0.1, 0.14);
        const bool clear = std::all_of(s.pads.begin(), s.pads.end(), [&](const Pad& pad) {
            return std::hypot(pad.x - x, pad.y - y) - pad.radius > radius + 0.04;
        });
        if (clear) {
            s.restRing = {x, y, radius};
            break;
        }
    }
    // 40 ripples give at most 40 x 6 = 240 dots and 40 x 3 + 2 = 122 rings, so these lists need
    // not grow while drawing.
    s.ripples.reserve(rainMaxRipples);
    s.rings.reserve(244);
    s.dots.reserve(240);
}

// Places two or three pads around one random anchor. The order of the draws is part of the result:
// moving or adding one gives every seed a different pond.
std::vector<RainScene::Pad> RainScene::makePads(SceneRandom& random)
{
    const int count = random.unit() < 0.5 ? 3 : 2;
    // All three radii are drawn even for two pads. A braced list is evaluated from left to right,
    // so the order is fixed.
    const std::array<double, 3> radii{random.range(0.12, 0.145), random.range(0.085, 0.105), random.range(0.06, 0.075)};
    const int flowerIndex = random.integer(count);
    constexpr std::array<Point, 4> anchors{{{0.26, 0.72}, {0.74, 0.74}, {0.76, 0.34}, {0.3, 0.6}}};
    const Point anchor = anchors[static_cast<std::size_t>(random.integer(4))];

    std::vector<Pad> pads;
    pads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Pad pad;
        pad.radius = radii[static_cast<std::size_t>(i)];
        bool placed = false;
        for (int j = 0; j < 60 && !placed; ++j) {
            // The first pad stays within 0.05 of the anchor. Later ones may stray 0.2 at first and
            // about 0.44 by the last try, which makes a free spot likelier with every failure.
            const double spread = i == 0 ? 0.05 : 0.2 + 0.004 * j;
            const double x = rainClamp(anchor.x - spread + 2 * spread * random.unit(), 0.14, 0.86);
            const double y = rainClamp(anchor.y - spread + 2 * spread * random.unit(), 0.2, 0.86);
            if (x < 0.36 && y < 0.3)
                continue;
            const bool overlaps = std::any_of(pads.begin(), pads.end(), [&](const Pad& p) {
                return pad.radius + p.radius + 0.02 >= std::hypot(p.x - x, p.y - y);
            });
            if (overlaps)
                continue;
            pad.x = x;
            pad.y = y;
            placed = true;
        }
        // After 60 failed tries the pad lands on the anchor itself, even if it overlaps another.
        if (!placed) {
            pad.x = anchor.x;
            pad.y = anchor.y;
        }
        pad.notch = random.range(0, rainTwoPi);
        pad.gap = random.range(0.32, 0.5);
        // Drawn for one chosen pad only, so a pond has at most one flower.
        if (i == flowerIndex)
            pad.flower = random.unit() < 0.7;
        pad.tone = random.range(-0.08, 0.08);
        pads.push_back(pad);
    }
    return pads;
}

// The order matters: activity decides whether it rains, new drops join the ripples before these
// are aged, and the fronts kick the pads before the springs move them.
void RainScene::update(const VisualizerInput& input, double dt)
{
    if (!std::isfinite(dt) || !(dt > 0))
        dt = 0;
    // After a long pause the scene goes on from where it was instead of catching up with a flood
    // of drops.
    dt = std::min(dt, 0.25);
    State& s = state_;

    // A smooth step over levels 0.02 ... 0.1: 0.04 gives 0.16, 0.06 gives 0.5, and anything from
    // 0.1 up gives 1.
    double t = rainClamp((input.level - 0.02) / 0.08, 0, 1);
    t = t * t * (3 - 2 * t);
    const double tau = s.activity < t ? 0.1 : 0.06;
    // The exponential makes the smoothing independent of the frame rate: two steps of dt / 2 end
    // where one step of dt does.
    s.activity += (t - s.activity) * (1 - std::exp(-dt / tau));
    const bool raining = s.activity > 0.3;
    s.treble += (input.treble - s.treble) * (1 - std::exp(-dt / 0.15));
    s.rest += ((s.activity < 0.3 ? 1.0 : 0.0) - s.rest) * (1 - std::exp(-dt / 0.12));

    double fade = 1;
    if (raining) {
        // Gathers drops at a rate per second. With treble 0.5, full activity and no breakdown it
        // is 7 x 0.25 + 0.6 = 2.35. The threshold is redrawn around 1 after each drop, so the rain
        // keeps that rate but falls unevenly.
        s.drizzle += dt * (1 - 0.3 * input.breakdown) * (7 * s.treble * s.treble + 0.6) * s.activity;
        while (s.drizzle >= s.nextDrizzle) {
            s.drizzle -= s.nextDrizzle;
            s.nextDrizzle = s.random.range(0.5, 1.5);
            addDrop(false, 0.5 + 0.25 * s.treble, false, false);
        }
        // A drop wins over a beat in the same frame: one big ripple near the middle, followed by
        // 12 small ones 0.04 s apart.
        if (input.drop) {
            s.burst = 12;
            s.burstClock = 0;
            addDrop(true, 1, false, true);
        } else if (input.beat) {
            // In a breakdown the beat makes a soft wide ripple instead of a big one. Below that
            // limit the big one is weakened: bass 1 with breakdown 0.5 gives 0.7.
            if (input.breakdown > 0.5)
                addDrop(false, 0.6, true, false);
            else
                addDrop(true, (0.55 + 0.45 * input.bass) * (1 - 0.6 * input.breakdown), false, false);
        }
        if (s.burst > 0) {
            s.burstClock += dt;
            while (s.burstClock >= 0.04 && s.burst > 0) {
                s.burstClock -= 0.04;
                s.burst -= 1;
                // Drawn into locals first, because the order in which function arguments are
                // evaluated is not fixed and the draws must keep theirs.
                const double strength = s.random.range(0.55, 0.85);
                const bool wide = s.random.unit() < 0.35;
                addDrop(false, strength, wide, false);
            }
        }
    } else {
        // Silence cancels the rest of a burst and fades the ripples on the water: a hush of 1
        // falls below 0.01 in about 0.41 s.
        s.burst = 0;
        fade = std::exp(-dt / 0.09);
    }

    // Compacts the list in place: survivors move forward over the ended ripples and keep their
    // order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < s.ripples.size(); ++i) {
        Ripple ripple = s.ripples[i];
        const double age = ripple.age + dt;
        const double hush = ripple.hush * fade;
        if (age >= ripple.life || hush < 0.01)
            continue;
        // Both fronts are taken before the age is stored, while nudgePads() reads the new age and
        // hush from the ripple.
        const double from = rainFront(ripple, ripple.age);
        const double to = rainFront(ripple, age);
        ripple.age = age;
        ripple.hush = hush;
        nudgePads(ripple, from, to);
        s.ripples[kept++] = ripple;
    }
    s.ripples.resize(kept);

    // Keeps a spring step at 1/120 s or less: the longest dt of 0.25 s takes 30 steps. A dt of 0
    // takes one step of length 0, which changes nothing.
    const auto steps = std::max<std::int64_t>(1, saturatingInt64(std::ceil(dt * 120)));
    const double h = dt / static_cast<double>(steps);
    // More damping in silence, so the pads settle quickly; the damping ratio of lift goes from 0.3
    // to 0.72.
    const double q = raining ? 1 : 2.4;
    for (Pad& pad : s.pads) {
        for (std::int64_t step = 0; step < steps; ++step) {
            rainSpring(pad.lift, h, rainTwoPi * 1.5, 0.3 * q);
            rainSpring(pad.rock, h, rainTwoPi * 0.9, 0.28 * q);
            rainSpring(pad.dx, h, rainTwoPi * 0.7, 0.5 * q);
            rainSpring(pad.dy, h, rainTwoPi * 0.7, 0.5 * q);
        }
    }
}

// Picks a spot in at most eight tries, avoiding pads and, for big drops that are not central, the
// surroundings of the last big one. A central drop gives up the middle after four tries.
void RainScene::addDrop(bool big, double strength, bool wide, bool central)
{
    State& s = state_;
    double x = 0.5;
    double y = 0.5;
    for (int attempt = 1; attempt <= 8; ++attempt) {
        if (central && attempt <= 4) {
            x = s.random.range(0.38, 0.62);
            y = s.random.range(0.38, 0.62);
        } else {
            x = s.random.range(0.08, 0.92);
            y = s.random.range(0.08, 0.92);
        }
        // The last try is taken wherever it falls, so a drop is never lost and the loop stays
        // bounded.
        if (attempt == 8)
            break;
        const bool onPad = std::any_of(s.pads.begin(), s.pads.end(), [&](const Pad& pad) {
            return std::hypot(pad.x - x, pad.y - y) < pad.radius + 0.015;
        });
        if (onPad)
            continue;
        if (big && !central && std::hypot(s.lastBig.x - x, s.lastBig.y - y) < 0.3)
            continue;
        break;
    }
    if (big)
        s.lastBig = {x, y};

    // Removes the ripple that has spent the largest share of its life, not the oldest in seconds:
    // 0.9 s of 1 s goes before 1 s of 2 s, as it is nearly faded.
    if (s.ripples.size() >= rainMaxRipples) {
        std::size_t oldest = 0;
        double most = -1;
        for (std::size_t i = 0; i < s.ripples.size(); ++i) {
            const double spent = s.ripples[i].age / s.ripples[i].life;
            if (spent > most) {
                most = spent;
                oldest = i;
            }
        }
        s.ripples.erase(s.ripples.begin() + static_cast<std::ptrdiff_t>(oldest));
    }

    Ripple ripple;
    ripple.x = x;
    ripple.y = y;
    ripple.strength = strength;
    if (big) {
        ripple.life = s.random.range(1.7, 2.0);
        ripple.reach = s.random.range(0.25, 0.29);
        ripple.turn = s.random.range(0, rainTwoPi);
        ripple.rings = 3;
        ripple.spacing = 0.042;
        ripple.width = 1.5;
        ripple.big = true;
    } else if (wide) {
        ripple.life = s.random.range(1.4, 1.7);
        ripple.reach = s.random.range(0.17, 0.22);
        ripple.rings = 2;
        ripple.spacing = 0.04;
        ripple.width = 1.25;
    } else {
        ripple.life = s.random.range(1.0, 1.3);
        ripple.reach = s.random.range(0.1, 0.15);
        ripple.rings = 2;
        ripple.spacing = 0.032;
        ripple.width = 1.1;
    }
    s.ripples.push_back(ripple);
}

// Kicks the pads whose centre the front crossed between the two radii. The range excludes from and
// includes to, and the next frame starts at this to, so a ripple hits a pad only once.
void RainScene::nudgePads(const Ripple& ripple, double from, double to)
{
    if (!(from < to))
        return;
    for (Pad& pad : state_.pads) {
        const double ex = pad.x - ripple.x;
        const double ey = pad.y - ripple.y;
        const double d = std::hypot(ex, ey);
        // Also keeps the divisions by d below away from zero for a drop right at a pad's centre.
        if (!(d > 0.0001) || !(from < d && d <= to))
            continue;
        // The kick fades with the ripple's age like the brightness in collectRings(), and small
        // pads get more of it: dividing by radius + 0.02 moves a pad of 0.06 twice as much as one
        // of 0.14.
        const double k = ripple.strength * std::pow(1 - rainClamp(ripple.age / ripple.life, 0, 1), 1.7)
                         * std::min(ripple.age / 0.05, 1.0) * ripple.hush * (ripple.big ? 1 : 0.45) * 0.1
                         / (pad.radius + 0.02);
        pad.lift.velocity += 1.4 * k;
        // The pad turns one way or the other depending on which side of its notch the push is
        // directed to.
        pad.rock.velocity += std::sin(std::atan2(ey, ex) - pad.notch) >= 0 ? 3 * k : -3 * k;
        pad.dx.velocity += 0.25 * k * ex / d;
        pad.dy.velocity += 0.25 * k * ey / d;
    }
}

// Turns the ripples into rings and dots in drawing units for this frame; unit is the line and dot
// scale, 1/92 of the width in draw(). Clearing the lists keeps their memory for the next frame.
void RainScene::collectRings(double w, double unit)
{
    State& s = state_;
    s.rings.clear();
    s.dots.clear();
    constexpr std::array<double, 3> fall{1.0, 0.68, 0.42};
    for (const Ripple& ripple : s.ripples) {
        const double o = ripple.age / ripple.life;
        const double c = rainClamp(o, 0, 1);
        const double intensity =
            ripple.hush * std::min(ripple.age / 0.05, 1.0) * ripple.strength * std::pow(1 - c, 1.7);
        if (intensity <= 0.01)
            continue;
        // The same curve as rainFront(), which decides when pads are hit.
        const double front = ripple.reach * (1 - std::pow(1 - c, 1.8));
        // The rings spread apart as they age. A big ripple of reach 0.27 at half its life has its
        // front at 0.193, and with g = 0.85 the others follow at 0.157 and 0.121.
        const double g = o > 1 ? 1.15 : 0.55 + 0.6 * o;
        for (int j = 0; j < ripple.rings; ++j) {
            const double radius = w * (front - g * ripple.spacing * j);
            const double alpha = intensity * fall[static_cast<std::size_t>(std::min(j, 2))];
            // Inner rings start with a negative radius and are left out until the front has moved
            // far enough ahead.
            if (radius > 0.8 * unit && alpha > 0.02)
                s.rings.push_back({w * ripple.x, w * ripple.y, radius, unit * ripple.width, static_cast<float>(alpha)});
        }
        // The splash of the first 0.24 s: a centre dot that shrinks away and, for big drops, five
        // droplets flying outwards.
        if (ripple.age < 0.24) {
            const double p = ripple.age / 0.24;
            const double radius = unit * (1 - p) * (ripple.big ? 1.7 : 1.1);
            if (radius > 0.3 * unit)
                s.dots.push_back(
                    {w * ripple.x, w * ripple.y, radius, static_cast<float>((1 - p) * ripple.strength * ripple.hush)});
            if (ripple.big) {
                for (int j = 0; j < 5; ++j) {
                    // The unevenness comes from sines of turn, so a splash keeps its shape from
                    // frame to frame and needs no random draws here.
                    const double angle = ripple.turn + 1.257 * j + 0.35 * std::sin(3 * ripple.turn + 2.1 * j);
                    const double distance =
                        w * (std::pow(p, 0.6) * (0.04 + 0.025 * std::sin(5 * ripple.turn + 1.7 * j)) + 0.02);
                    s.dots.push_back({w * ripple.x + std::cos(angle) * distance,
                                      w * ripple.y + std::sin(angle) * distance, 0.8 * unit * (1 - 0.4 * p),
                                      static_cast<float>((1 - p * p) * 0.85 * ripple.strength * ripple.hush)});
                }
            }
        }
    }
    if (s.rest > 0.01) {
        const double cx = w * s.restRing.x;
        const double cy = w * s.restRing.y;
        s.rings.push_back({cx, cy, w * s.restRing.radius, 1.1 * unit, static_cast<float>(0.32 * s.rest)});
        s.rings.push_back({cx, cy, 0.68 * w * s.restRing.radius, 1.1 * unit, static_cast<float>(0.32 * 0.7 * s.rest)});
    }
}

// Starts from a fresh copy of the water, since blending changes the canvas. The canvas must be as
// large as the water picture, which draw() checks before calling.
void RainScene::rasterise(const SceneStyle& style, double scale)
{
    State& s = state_;
    std::copy(s.water->image.begin(), s.water->image.end(), s.canvas.begin());
    const RainRaster raster{s.canvas.data(), s.water->pixels};
    const std::array<float, 3> ink = rainBytes(style.ink);
    const std::array<float, 3> shadow = rainBytes(style.deep.scaled(0.3));
    const auto fs = static_cast<float>(scale);
    for (const Ring& ring : s.rings) {
        const float cx = static_cast<float>(ring.x) * fs;
        const float cy = static_cast<float>(ring.y) * fs;
        const float r = static_cast<float>(ring.radius) * fs;
        const float h = fs * static_cast<float>(ring.width) / 2;
        // On dark styles a fainter dark ring goes down first, just inside the light one: r = 20
        // with h = 1 puts it at 17.8.
        if (!style.isLight) {
            const float radius = r - 2.2f * h;
            const float alpha = 0.45f * ring.alpha;
            if (radius > 0.5f && alpha > 0.004f)
                raster.ring(cx, cy, radius, h, alpha, shadow);
        }
        // An alpha of 0.004 is about one step in 255, so fainter rings would hardly show.
        if (r > 0.5f && ring.alpha > 0.004f)
            raster.ring(cx, cy, r, h, ring.alpha, ink);
    }
    for (const Dot& dot : s.dots) {
        const float r = fs * static_cast<float>(dot.radius);
        if (r > 0.2f && dot.alpha > 0.004f)
            raster.dot(static_cast<float>(dot.x) * fs, static_cast<float>(dot.y) * fs, r, dot.alpha, ink);
    }
}

// Paints the still water once. If the bitmap or gradient cannot be made, the result is transparent
// but has the full size, so the scene can still draw its ripples.
std::vector<std::uint32_t> RainScene::waterPixels(const Look& look, int pixels)
{
    const auto count = static_cast<std::size_t>(std::max(pixels, 0));
    std::vector<std::uint32_t> result(count * count, 0);
    auto bitmap = BitmapContext::make(pixels, pixels);
    if (!bitmap)
        return result;
    const RGB c = look.isLight ? look.water : look.water.scaled(0.55);
    const std::array<double, 3> alphas =
        look.isLight ? std::array<double, 3>{0, 0.06, 0.12} : std::array<double, 3>{0.16, 0.355, 0.55};
    const std::array<QColor, 3> colors{rainColor(c, alphas[0]), rainColor(c, alphas[1]), rainColor(c, alphas[2])};
    const std::array<double, 3> locations{0, 0.6, 1};
    const auto gradient = SceneGradient::make(colors, locations);
    if (!gradient)
        return result;
    const double n = pixels;
    GradientOptions options;
    options.drawsAfterEnd = true;
    bitmap->context().drawRadialGradient(*gradient, QPointF(0.5 * n, 0.42 * n), 0, QPointF(0.5 * n, 0.42 * n), 0.78 * n,
                                         options);
    const std::uint8_t* bytes = bitmap->bytes();
    for (std::size_t row = 0; row < count; ++row) {
        // Rows are found by the bitmap's own stride, which may be longer than four bytes a pixel.
        const std::uint8_t* line = bytes + static_cast<qsizetype>(row) * bitmap->bytesPerRow();
        for (std::size_t column = 0; column < count; ++column) {
            const std::uint8_t* p = line + 4 * column;
            // Packed by shifts, so the words have the layout blend() expects on any byte order.
            result[row * count + column] = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
                                           | (static_cast<std::uint32_t>(p[2]) << 16)
                                           | (static_cast<std::uint32_t>(p[3]) << 24);
        }
    }
    return result;
}

std::int64_t RainScene::padImageSide(const Pad& pad, double width, double scale)
{
    const double unit = width / 92;
    const double R = width * pad.radius;
    const std::int64_t half = saturatingInt64(std::ceil(scale * (3 * unit + 1.3 * R)));
    return half > std::numeric_limits<std::int64_t>::max() / 2 ? std::numeric_limits<std::int64_t>::max() : 2 * half;
}

// Paints one pad, centred, at device resolution and without its spring motion, which draw() adds.
// A side outside 1 ... 4096 or a failed bitmap gives no picture.
std::optional<QImage> RainScene::padImage(const Pad& pad, const Look& look, double width, double scale)
{
    const std::int64_t side = padImageSide(pad, width, scale);
    if (side < 1 || side > 4096)
        return std::nullopt;
    auto bitmap = BitmapContext::make(static_cast<int>(side), static_cast<int>(side));
    if (!bitmap)
        return std::nullopt;
    DrawContext& context = bitmap->context();
    context.scaleBy(scale, scale);
    const double unit = width / 92;
    const double R = width * pad.radius;
    const double b = static_cast<double>(side) / (2 * scale);
    const QPointF centre(b, b);

    const RGB& base = look.leaf;
    const RGB L = pad.tone >= 0 ? rainLighten(base, pad.tone) : base.scaled(1 + pad.tone);
    context.setLineCap(LineCap::round);

    // Painted from the bottom up: shadow, leaf, highlight, outline, veins, flower.
    rainLeafPath(context, QPointF(b + 0.9 * unit, b + 1.3 * unit), R, pad.notch, pad.gap);
    context.setFillColor(sceneColor(0, 0, 0, look.isLight ? 0.14 : 0.28));
    context.fillPath();

    rainLeafPath(context, centre, R, pad.notch, pad.gap);
    context.setFillColor(rainColor(L));
    context.fillPath();

    rainLeafPath(context, QPointF(b - 0.12 * R, b - 0.12 * R), 0.62 * R, pad.notch, pad.gap);
    context.setFillColor(rainColor(rainLighten(L, 0.14), 0.7));
    context.fillPath();

    rainLeafPath(context, centre, R, pad.notch, pad.gap);
    context.setLineWidth(0.9 * unit);
    context.setStrokeColor(rainColor(L.scaled(0.62)));
    context.strokePath();

    // Three veins fan out from the centre, the middle one pointing straight away from the notch.
    context.beginPath();
    for (const double offset : {-0.75, 0.0, 0.75}) {
        const double angle = pad.notch + std::numbers::pi + offset;
        context.moveTo(centre);
        context.addLineTo(QPointF(b + 0.78 * R * std::cos(angle), b + 0.78 * R * std::sin(angle)));
    }
    context.setLineWidth(0.7 * unit);
    context.setStrokeColor(rainColor(L.scaled(0.72), 0.8));
    context.strokePath();

    if (pad.flower) {
        // The lower limit keeps a flower on a small pad readable: at width 92 a pad of radius 0.06
        // would give 2.3 and gets 3.2.
        const double f = std::max(0.42 * R, 3.2 * unit);
        const double towards = pad.notch + 0.7 * std::numbers::pi;
        const QPointF flower(b + 0.25 * R * std::cos(towards), b + 0.25 * R * std::sin(towards));
        const double petal = 0.84 * f;
        context.beginPath();
        for (int k = 0; k < 6; ++k) {
            const double angle = pad.notch + k * std::numbers::pi / 3;
            const QPointF at(flower.x() + 0.55 * f * std::cos(angle), flower.y() + 0.55 * f * std::sin(angle));
            context.addEllipse(QRectF(at.x() - petal / 2, at.y() - petal / 2, petal, petal));
        }
        context.setFillColor(rainColor(look.petal));
        context.fillPath();
        const double heart = 0.6 * f;
        context.setFillColor(sceneColor(1.0, 0.84, 0.36));
        context.fillEllipse(QRectF(flower.x() - heart / 2, flower.y() - heart / 2, heart, heart));
    }
    QImage image = bitmap->makeImage();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Uses only the width and paints a square of that side from the origin. The caches come first,
// then the ripples, then the pads on top.
void RainScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const double w = size.width();
    // Written this way round so that a NaN width is refused too.
    if (!(w >= 1))
        return;
    const double scale = rainClamp(std::abs(context.deviceScale()), 1, 3);
    const std::int64_t side = saturatingInt64(std::round(w * scale));
    if (side < 1 || side > 2048)
        return;
    const int n = static_cast<int>(side);
    const Look look(style);

    // Both caches belong to one pixel size, so a new size rebuilds both. When only colours change,
    // at most one of them is repainted per call; the pads then follow in the next one, which
    // spreads the cost of a style change.
    if (s.water && s.padPictures && s.water->pixels == n && s.padPictures->pixels == n) {
        const RGB& was = s.water->look.water;
        const bool sameWater = s.water->look.isLight == look.isLight && std::abs(was.r - look.water.r) < 0.03
                               && std::abs(was.g - look.water.g) < 0.03 && std::abs(was.b - look.water.b) < 0.03;
        if (!sameWater) {
            s.water = Water{look, n, waterPixels(look, n)};
        } else if (!look.samePads(s.padPictures->look)) {
            PadPictures pictures{look, n, {}};
            // A pad that could not be painted still takes its place in the list, because pictures
            // and pads are matched by index below.
            for (const Pad& pad : s.pads)
                pictures.images.push_back(padImage(pad, look, w, scale));
            s.padPictures = std::move(pictures);
        }
    } else {
        s.water = Water{look, n, waterPixels(look, n)};
        PadPictures pictures{look, n, {}};
        for (const Pad& pad : s.pads)
            pictures.images.push_back(padImage(pad, look, w, scale));
        s.padPictures = std::move(pictures);
    }

    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    if (s.canvas.size() != count)
        s.canvas.assign(count, 0);
    if (s.water->image.size() != count)
        return;

    // rasterise() reads the lists that collectRings() fills, so this order is required.
    collectRings(w, w / 92);
    rasterise(style, scale);

    const QImage frame = PixelWords::image(s.canvas, n, n);
    if (!frame.isNull()) {
        context.saveGState();
        // The frame is made at device resolution, so smoothing would only blur it.
        context.setInterpolationQuality(InterpolationQuality::none);
        context.draw(frame, QRectF(0, 0, w, w));
        context.restoreGState();
    }

    const std::size_t shown = std::min(s.pads.size(), s.padPictures->images.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const Pad& pad = s.pads[i];
        const std::optional<QImage>& picture = s.padPictures->images[i];
        if (!picture)
            continue;
        // The resting place is rounded to whole device pixels to keep the picture sharp: 47.84
        // becomes 48, or 24 at scale 2. The sway is added unrounded, so slow motion does not jump.
        const double cx = std::round(scale * w * pad.x) / scale + w * pad.dx.value;
        const double cy = std::round(scale * w * pad.y) / scale + w * pad.dy.value;
        context.saveGState();
        // Moving the origin to the pad first makes it turn and swell about its own centre; a lift
        // of 0.05 draws it 5 % larger.
        context.translateBy(cx, cy);
        if (std::abs(pad.rock.value) > 0.0001)
            context.rotateBy(pad.rock.value);
        if (std::abs(pad.lift.value) > 0.0001)
            context.scaleBy(1 + pad.lift.value, 1 + pad.lift.value);
        const double extent = picture->width() / scale;
        context.draw(*picture, QRectF(-extent / 2, -extent / 2, extent, extent));
        context.restoreGState();
    }
}

double RainScene::glow() const
{
    return 0;
}

} // namespace modernui
