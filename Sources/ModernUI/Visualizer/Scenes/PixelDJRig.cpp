// The light rig (truss lamps and their beams, corner lasers, mirror ball) and the confetti that a
// drop throws.
#include "ModernUI/Visualizer/Scenes/PixelDJScene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace pixeldj {

namespace {

// Moves and paints the lamps, lasers, mirror ball and confetti. The tick eases the four beam
// angles toward the pattern of the current programme and advances the ball's turn; painting reads
// those values and writes only to the canvas. Confetti follows the same split: a drop launches the
// flakes, the tick moves them, and painting skips those still waiting. Programme and colours both
// step with beatIndex, so the tick has to count the beat before it updates the lights.
constexpr double rigPi = std::numbers::pi;

} // namespace

Rig::Program program(const DJState& s)
{
    // Each programme holds for 16 beats: beat 37 gives 37 / 16 = 2, the third entry, and beat 64
    // wraps to the first.
    return s.look.programs[static_cast<std::size_t>(wrap(s.beatIndex / 16, 4))];
}

void updateLights(DJState& s, double dt)
{
    // Hype wins over calm. The speed scales the whole beat count, so a change makes the phase
    // jump; the easing of the angles below turns that jump into a glide.
    const double speed = s.hype > 0.3 ? 2 : (s.calm > 0.5 ? 0.5 : 1);
    // One full swing takes 8 beats at speed 1, 4 at speed 2 and 16 at speed 0.5.
    const double a = 2 * rigPi * (s.groove + static_cast<double>(s.beatIndex)) * 0.125 * speed;
    const double sine = std::sin(a);
    const double fan = 0.25 + 0.3 * (0.5 + 0.5 * sine);
    const Rig::Program now = program(s);
    const double k = 1 - std::exp(-7 * dt);
    for (std::size_t j = 0; j < 4; ++j) {
        const double x = lampX[j];
        double theta = 0;
        switch (now) {
        case Rig::Program::sweep:
            theta = 0.55 * sine;
            break;
        case Rig::Program::fan:
            // The lamp columns 7, 15, 31 and 39 give factors -1, -0.5, 0.5 and 1, so the beams
            // open outward from the centre.
            theta = fan * (x - 23) / 16;
            break;
        case Rig::Program::cross:
            theta = (j % 2 == 0 ? 0.5 : -0.5) * sine;
            break;
        case Rig::Program::lasers:
            // Aims each lamp at column 23, 20 rows down, then adds a wobble. The outer lamps reach
            // about 0.67 + 0.15 = 0.82 radians, the widest target here, which keeps the tangent
            // taken in paintRig finite.
            theta = std::atan2(23 - x, 20) + 0.15 * std::sin(2 * a + static_cast<double>(j));
            break;
        }
        const double rest = restAngles[j];
        // At zero activity the lamps settle at their rest angles; at full activity the programme
        // decides alone.
        const double target = rest + s.activity * (theta - rest);
        s.beamAngles[j] += k * (target - s.beamAngles[j]);
    }
    // Counted in whole turns: a quarter turn per second at full activity, up to three quarters
    // when calm.
    s.ballTurn += s.activity * dt * (0.25 + 0.5 * s.calm);
}

void paintRig(DJState& s, const SceneStyle& style)
{
    PixelCanvas& canvas = s.canvas;
    const bool light = style.isLight;
    const std::int64_t o = s.look.lightShift + s.beatIndex / 16;
    // A pulse that is 1 on the beat and fades fast: 0.125 halfway to the next.
    const double v = std::pow(1 - s.groove, 3);

    const double lambda = program(s) == Rig::Program::lasers ? 1 - s.calm : 0;
    double laser = s.activity * std::max(s.hype, lambda);
    if (laser > 0.02) {
        laser *= light ? 0.55 : 0.6;
        for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
            const double sigma = sideIndex == 0 ? 1 : -1;
            const double ox = sideIndex == 0 ? 1 : 45;
            const RGB& colour = spark(style, o + 1 + sideIndex);
            // Swings between 0.4 and 1.1 radians from straight down, once in 4 beats. The sign
            // points each corner inward, and the half-turn offset sets the two sides in opposite
            // phase.
            const double beta = sigma
                                * (0.75
                                   + 0.35
                                         * std::sin(2 * rigPi * (s.groove + static_cast<double>(s.beatIndex)) * 0.25
                                                    + sideIndex * rigPi));
            for (int r = 0; r < 4; ++r) {
                const double angle = beta + sigma * (r - 1.5) * 0.16;
                const double sx = std::sin(angle);
                const double sy = std::cos(angle);
                for (int k = 0; k < 60; ++k) {
                    const int px = floorCell(ox + sx * k);
                    const int py = floorCell(1 + sy * k);
                    // With the spread added, a ray stays below 1.34 radians from vertical, so it
                    // only runs downward and the top needs no test.
                    if (px < -1 || px > 46 || py > 46)
                        break;
                    canvas.set(px, py, colour, laser * (1 - k / 60.0));
                }
            }
        }
    }

    const double g0 = 0.25 * s.flash + 0.07 * (1 - s.activity) + s.activity * (0.24 + 0.1 * v) * (1 - 0.55 * s.calm);
    for (std::size_t j = 0; j < 4; ++j) {
        RGB colour = spark(style, static_cast<std::int64_t>(j) + o);
        if (!light)
            colour = colour.mixed(RGB::white, 0.3);
        // One lamp per beat gets the accent, running left to right.
        const double accent =
            static_cast<std::int64_t>(j) == wrap(s.beatIndex, 4) ? 0.14 * v * s.activity * (1 - s.calm) : 0;
        const double strength = (light ? 1.1 : 1) * (g0 + accent);
        if (strength <= 0.005)
            continue;
        const double t = std::tan(s.beamAngles[j]);
        for (int k = 1; k <= 31; ++k) {
            const double c = lampX[j] + t * k;
            const double w = 0.35 + 0.09 * k;
            const int from = floorCell(c - w - 0.5);
            const int to = cell(std::ceil(c + w + 0.5));
            for (int l = std::max(from, -1); l <= std::min(to, side); ++l) {
                // Depth of the pixel's centre inside the beam's soft edge. Up to 0.2 is dropped,
                // up to 0.6 gets half alpha, and more gets the full value, which gives the beam a
                // stepped edge.
                const double cover = w + 0.5 - std::abs(l + 0.5 - c);
                if (cover < 0)
                    continue;
                double alpha = strength * (1 - k / 35.0);
                if (cover < 1) {
                    if (cover <= 0.2)
                        continue;
                    if (cover <= 0.6)
                        alpha *= 0.5;
                }
                canvas.set(l, k + 3, colour, alpha);
            }
        }
    }

    const RGB& outline = s.colors[Ink::outline];
    box(canvas, 3, 0, 40, 1, outline, 0.75);
    const double lens = 0.35 + 0.65 * std::min(3 * g0, 1.0);
    for (std::size_t j = 0; j < 4; ++j) {
        const int x = lampX[j];
        box(canvas, x - 1, 1, 2, 2, outline, 1);
        RGB colour = spark(style, static_cast<std::int64_t>(j) + o);
        if (!light)
            colour = colour.mixed(RGB::white, 0.5);
        canvas.set(s.beamAngles[j] < -0.2 ? x - 1 : x, 2, colour, lens);
    }
    canvas.set(22, 0, outline, 0.8);
    canvas.set(22, 1, outline, 0.8);

    // Twelve steps per turn. Each step swaps the light and dark tiles, and every third moves the
    // white glint to another of four inner pixels.
    const std::int64_t a = saturatingInt64(std::floor(12 * s.ballTurn));
    const RGB bright = light ? style.ink.mixed(RGB::white, 0.45) : RGB(0.78, 0.8, 0.86);
    const RGB dim = light ? style.ink : RGB(0.42, 0.44, 0.52);
    static constexpr std::array<Span, 4> ball{Span{21, 24}, Span{20, 25}, Span{20, 25}, Span{21, 24}};
    for (int row = 0; row < 4; ++row) {
        const int y = 2 + row;
        for (int x = ball[static_cast<std::size_t>(row)].first; x <= ball[static_cast<std::size_t>(row)].last; ++x)
            canvas.set(x, y, wrap(x + y + wrap(a, 2), 2) == 0 ? bright : dim, 1);
    }
    const auto g = static_cast<int>(wrap(a / 3, 4));
    canvas.set(21 + g % 2, 3 + g / 2, RGB::white, 0.9);
}

// Overwrites every field, so a flake still falling starts again. The order of the draws is part of
// the seeded result; moving one changes all that follow.
void Confetto::launch(SceneRandom& random, double startDelay)
{
    alive = true;
    delay = startDelay;
    x = 1 + 44 * random.unit();
    y = -6 + 6 * random.unit();
    fall = 7 + 5 * random.unit();
    verav = 2 * std::numbers::pi * random.unit();
    flip = 2 * std::numbers::pi * random.unit();
    flipRate = 8 + 8 * random.unit();
    color = random.integer(4);
}

void updateConfetti(DJState& s, double dt)
{
    for (Confetto& flake : s.confetti) {
        if (!flake.alive)
            continue;
        if (s.silentFor > 0.2) {
            flake.alive = false;
        } else if (flake.delay > 0) {
            flake.delay -= dt;
        } else {
            flake.y += flake.fall * dt;
            // Sways by at most 4 columns per second; verav shifts the phase so the flakes do not
            // move in step.
            flake.x += 4 * std::sin(3 * s.time + flake.verav) * dt;
            flake.flip += flake.flipRate * dt;
            if (flake.y > 46)
                flake.alive = false;
        }
    }
}

void paintConfetti(DJState& s, const SceneStyle& style)
{
    for (const Confetto& flake : s.confetti) {
        if (!flake.alive || flake.delay > 0)
            continue;
        RGB colour = spark(style, flake.color);
        if (!style.isLight)
            colour = colour.mixed(RGB::white, 0.2);
        // Fakes tumbling: two pixels wide above 0.3, one pixel from 0 to 0.3, and one darkened
        // pixel below 0.
        const double q = std::sin(flake.flip);
        int width = 1;
        if (q > 0.3)
            width = 2;
        else if (q < 0)
            colour = scaled(colour, 0.65);
        box(s.canvas, floorCell(flake.x), floorCell(flake.y), width, 1, colour, 1);
    }
}

} // namespace pixeldj

} // namespace modernui
