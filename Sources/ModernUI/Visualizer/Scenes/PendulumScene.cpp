/*
 * Animates and paints a row of pendulums whose rates differ by one swing per 36 s, so they fan out
 * and realign. On a tick, update eases the slow values, steps the spring that shakes the rig, then
 * has swing advance the phases and refit the amplitudes to the sound. During a drop's gathering it
 * then blends the result towards one shared swing, which must come after swing because both write
 * angle and turn. Painting starts with sortOrder ranking the bobs by angle, so draw changes the
 * state too, though only the order.
 */
#include "ModernUI/Visualizer/Scenes/PendulumScene.hpp"

#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

// The fastest pendulum swings 34 times in 36 s.
constexpr double pendulumFastest = 34 * 2 * std::numbers::pi / 36;
constexpr double pendulumCosHalf = 0.8775825618903728; // cos 0.5
constexpr int pendulumMiddle = 7;

// NaN and infinity become 0, since std::clamp alone would let a NaN through into a colour.
double pendulumClamped(double v)
{
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0;
}

} // namespace

// Pendulum i makes 34 - i swings in 36 s, from 34 down to 20. These are whole numbers, so after 36
// s of undisturbed running the phases are back where they were.
PendulumScene::PendulumScene(std::uint64_t seed)
{
    State& s = state_;
    for (int i = 0; i < count; ++i) {
        Pendulum& p = s.pendulums[static_cast<std::size_t>(i)];
        p.omega = (34 - i) * 2 * std::numbers::pi / 36;
        const double ratio = pendulumFastest / p.omega;
        // A pendulum's length goes with the square of its period. The slowest has ratio 34 / 20 =
        // 1.7, and 1.7 squared less 1 is 1.89, so the lengths run from 40 to 58 design units.
        p.length = 40 + 18 * (ratio * ratio - 1) / 1.8899999999999997;
        p.x = 15 + 62.0 * i / 14;
    }
    SceneRandom random(seed);
    s.hueShift = random.integer(4);
}

void PendulumScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A negative or non-finite dt counts as 0 and a long stall as 0.25 s. With t = 0 the easing
    // factors below are 0, yet a beat still adds its push to joltSpeed.
    const double t = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0;
    const bool audible = input.level >= 0.02f;
    const double k = 1 - std::exp(-t / 0.08);
    s.energy += ((audible ? 1.0 : 0.0) - s.energy) * k;
    s.calm += (input.breakdown - s.calm) * (1 - std::exp(-t / 0.6));
    s.pulse = input.pulse;
    if (audible && input.beat)
        s.joltSpeed += 26;

    // The rig's spring, in substeps of at most 1/120 s.
    const auto substeps = std::max<std::int64_t>(1, saturatingInt64(std::ceil(t / (1.0 / 120))));
    // At least one substep is taken, so t = 0 gives h = 0 and no division by zero.
    const double h = t / static_cast<double>(substeps);
    for (std::int64_t i = 0; i < substeps; ++i) {
        // The speed is stepped before the shift that uses it, which with the short substeps keeps
        // this stiff spring from gaining energy.
        s.joltSpeed += h * (-900 * s.jolt - 28 * s.joltSpeed);
        s.jolt += h * s.joltSpeed;
    }

    if (input.drop) {
        const Pendulum& middle = s.pendulums[pendulumMiddle];
        s.gather = 0.3;
        // angle and turn hold the sine and cosine of the phase, so atan2 gives the phase back. It
        // is read before swing runs and advanced by t afterwards, so it covers the same tick as
        // the pendulums.
        s.gatherPhase = std::atan2(middle.angle, middle.turn);
    }
    swing(input, t, audible);

    if (s.gather > 0) {
        // Pulled onto one swing of 0.6 radians in step with the middle pendulum.
        s.gatherPhase += t * s.pendulums[pendulumMiddle].omega;
        for (int i = 0; i < count; ++i) {
            Pendulum& p = s.pendulums[static_cast<std::size_t>(i)];
            p.angle += k * (0.6 * std::sin(s.gatherPhase) - p.angle);
            p.turn += k * (0.6 * std::cos(s.gatherPhase) - p.turn);
        }
        // When the time is up the pendulums swing on from the shared phase at their own rates, and
        // fan out again.
        s.gather -= t;
    }
}

// Turns each (angle, turn) pair by its phase step, then rescales it to a new amplitude. Phase and
// amplitude stay separate, so loudness changes never disturb the wave pattern.
void PendulumScene::swing(const VisualizerInput& input, double t, bool audible)
{
    State& s = state_;
    for (int i = 0; i < count; ++i) {
        Pendulum& p = s.pendulums[static_cast<std::size_t>(i)];
        const double v = input.bars.empty() ? 0.0 : static_cast<double>(input.band(i / 14.0));
        // Follows a rising band in about 0.05 s and a falling one in about 0.25 s.
        p.level += (v - p.level) * (1 - std::exp(-t / (p.level < v ? 0.05 : 0.25)));

        // An exact rotation rather than an integration step, so the tick length adds no drift to
        // the phase or the amplitude.
        const double c = std::cos(t * p.omega);
        const double sn = std::sin(t * p.omega);
        const double a = p.angle * c + p.turn * sn;
        const double b = p.turn * c - p.angle * sn;
        const double amplitude = std::sqrt(a * a + b * b);

        const double q = (p.level - 0.15) / 0.6;
        // Levels from 0.15 to 0.75 map to swings of 0.14 to 0.32 radians; 0.45 gives q = 0.5 and
        // 0.23 radians.
        const double r = q <= 0 ? 0.14 : 0.14 + 0.18 * std::min(q, 1.0);
        double next = amplitude * std::exp(-t / 0.06);
        if (audible) {
            const double target = 0.28 * s.calm + (1 - s.calm) * r;
            // Grows towards the target at a rate of 2 per second, but sinks with a time constant
            // of 1.2 s, or 3.2 s when calm is 1.
            next = amplitude < target ? amplitude + (1 - std::exp(-2 * t)) * (target - amplitude)
                                      : target + (amplitude - target) * std::exp(-t / (1.2 + 2 * s.calm));
            if (input.beat)
                next += (1 - s.calm) * (0.04 + 0.03 * input.bass);
        }
        // Guards the division by amplitude. In silence a swing of 0.3 radians falls below this
        // limit after about 1.2 s; a shorter pause keeps the phases.
        if (amplitude > 1e-9) {
            p.angle = a * next / amplitude;
            p.turn = b * next / amplitude;
        } else {
            // At rest: every pendulum starts at phase 0, so the row starts in line.
            p.angle = a;
            p.turn = audible ? next : b;
        }
    }
}

// Ascending angle puts the bobs farthest from the viewer first, so nearer ones are painted over
// them.
void PendulumScene::sortOrder()
{
    State& s = state_;
    for (int i = 0; i < count; ++i)
        s.order[static_cast<std::size_t>(i)] = i;
    // Insertion sort by angle: stable, so equal angles keep ascending index order.
    for (std::size_t i = 1; i < s.order.size(); ++i) {
        const int moving = s.order[i];
        const double angle = s.pendulums[static_cast<std::size_t>(moving)].angle;
        std::size_t j = i;
        while (j > 0 && s.pendulums[static_cast<std::size_t>(s.order[j - 1])].angle > angle) {
            s.order[j] = s.order[j - 1];
            --j;
        }
        s.order[j] = moving;
    }
}

void PendulumScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    sortOrder();
    // Fits the 92-unit design square to the shorter side and centres it on the longer one.
    const double u = std::min(size.width(), size.height()) / 92;
    const double ox = (size.width() - 92 * u) / 2;
    const double oy = (size.height() - 92 * u) / 2;
    const auto bobX = [&](const Pendulum& p) { return ox + u * (p.x + s.jolt); };
    const auto bobY = [&](const Pendulum& p) {
        // A swing towards the viewer moves the bob down the screen and one away moves it up. The x
        // position ignores the angle.
        return oy + u * (13 + p.length * (pendulumCosHalf + 0.62 * std::sin(p.angle) - 0.25 * (1 - std::cos(p.angle))));
    };
    const RGB& ink = style.ink;

    ScenePath strings;
    for (const Pendulum& p : s.pendulums) {
        strings.moveTo(QPointF(bobX(p), oy + 13 * u));
        strings.addLineTo(QPointF(bobX(p), bobY(p)));
    }
    context.beginPath();
    context.addPath(strings);
    context.setLineWidth(0.75 * u);
    context.setStrokeColor(sceneColor(ink.r, ink.g, ink.b, 0.38));
    context.strokePath();

    const QRectF bar(ox + u * (9 + s.jolt), oy + 11 * u, 74 * u, 3.4 * u);
    ScenePath barPath;
    barPath.addRoundedRect(bar, 1.7 * u, 1.7 * u);
    context.beginPath();
    context.addPath(barPath);
    context.setFillColor(sceneColor(ink.r, ink.g, ink.b, 0.78));
    context.fillPath();
    const QRectF shine(bar.left() + 1.7 * u, bar.top() + 0.5 * u, bar.width() - 3.4 * u, 0.9 * u);
    if (style.isLight) {
        const RGB lit(ink.r + (1 - ink.r) * 0.45, ink.g + (1 - ink.g) * 0.45, ink.b + (1 - ink.b) * 0.45);
        context.setFillColor(sceneColor(lit.r, lit.g, lit.b, 0.6));
    } else {
        context.setFillColor(sceneColor(1, 1, 1, 0.4));
    }
    context.fill(shine);

    ScenePath highlights;
    for (const int i : s.order) {
        const Pendulum& p = s.pendulums[static_cast<std::size_t>(i)];
        // Nearer bobs are drawn larger, which adds to the impression of depth.
        const double radius = u * 2.25 * (1 + 0.22 * std::sin(p.angle));
        const double x = bobX(p);
        const double y = bobY(p);

        // Three steps of the sparks along the row, from hueShift on.
        const double v = 3.0 * i / 14 + s.hueShift;
        // With hueShift 0, bob 7 has v = 1.5 and gets the even mix of sparks 1 and 2.
        const auto j = static_cast<int>(saturatingInt64(v));
        const double f = std::isfinite(v) ? std::min(v - std::floor(v), 1.0) : 0;
        const RGB from = style.spark(j); // the index is taken modulo the spark count
        const RGB to = style.spark(j + 1);
        RGB base(from.r + (to.r - from.r) * f, from.g + (to.g - from.g) * f, from.b + (to.b - from.b) * f);
        const double light = pendulumClamped(p.level * 1.3 * s.energy);
        if (style.isLight) {
            const double scale = 0.62 + 0.15 * light;
            // On a light background bobs are darkened and drawn towards the ink to stand out;
            // otherwise they are mixed towards white as they light up.
            base = RGB(base.r * scale, base.g * scale, base.b * scale);
            base = RGB(base.r + (ink.r - base.r) * 0.25, base.g + (ink.g - base.g) * 0.25,
                       base.b + (ink.b - base.b) * 0.25);
            context.setFillColor(sceneColor(base.r, base.g, base.b, 0.95));
        } else {
            const double w = pendulumClamped(0.04 + 0.4 * light + 0.2 * s.energy * s.pulse);
            base = RGB(base.r + (1 - base.r) * w, base.g + (1 - base.g) * w, base.b + (1 - base.b) * w);
            context.setFillColor(sceneColor(base.r, base.g, base.b, 0.7 + 0.3 * light));
        }
        context.fillEllipse(QRectF(x - radius, y - radius, 2 * radius, 2 * radius));
        const double spot = 0.38 * radius;
        highlights.addEllipse(QRectF(x - 0.42 * radius - spot, y - 0.42 * radius - spot, 2 * spot, 2 * spot));
    }
    // The highlights are filled together after the loop, so they lie above all the bobs.
    context.beginPath();
    context.addPath(highlights);
    if (style.isLight) {
        const RGB& mid = style.mid;
        const RGB lit(mid.r + (1 - mid.r) * 0.5, mid.g + (1 - mid.g) * 0.5, mid.b + (1 - mid.b) * 0.5);
        context.setFillColor(sceneColor(lit.r, lit.g, lit.b, 0.5));
    } else {
        context.setFillColor(sceneColor(1, 1, 1, 0.6));
    }
    context.fillPath();
}

double PendulumScene::glow() const
{
    return 0.8;
}

} // namespace modernui
