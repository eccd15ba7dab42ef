/*
 * Grows a two-sided picture by painting light near a vertical centre line and letting a mirrored
 * vector field carry it outwards step by step. The sign in arc tilts that field; it flips when a
 * stroke completes or a drop arrives, and the canvas then morphs to the new field. update() eases
 * its levels on every call, but moves and paints only when the clock yields time and the sound
 * gives enough motion. shape() serves both the field and the brightness of the painted lines, so
 * the two agree on the outline.
 */
#include "ModernUI/Visualizer/Scenes/WingsScene.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace modernui {

// The generator stays in the state after the opening draws, so the specks continue the same
// sequence. The loop alternates a canvas step with a fresh pair of lines at x = -0.05 and 0.05,
// whose brightness factor rises from 0.075 to 0.225, so the oldest light has travelled furthest.
// The centre spine comes last and rested is set, which keeps silence from adding it a second time.
WingsScene::WingsScene(std::uint64_t seed)
{
    State& s = state_;
    s.random = SceneRandom(seed);
    s.arc = s.random.unit() < 0.5 ? 1.0f : -1.0f;
    s.hues = FlowHues(s.random);
    s.stroke = s.random.unit();
    s.canvas.setField(field(s.arc));
    // Opens with grown wings instead of an empty picture.
    const float h = halfPixel();
    for (int i = 0; i < 16; ++i) {
        s.canvas.step(2.2f, 0.94f, 0.018f, 0, 0, FlowPoint{0, 0});
        const auto k = static_cast<float>((0.3 + 0.04 * i) * 0.25);
        for (const float side : {-1.0f, 1.0f})
            spineLine({side * 0.05f - h / 2, side * 0.05f + h / 2}, k);
    }
    centreSpine();
    s.rested = true;
}

float WingsScene::shape(float y)
{
    // One parabola peaks at 0.85 at y = 0.45 and reaches 0 at 0.03 and 0.87; the other peaks at 1
    // at y = -0.42 and reaches 0 at -0.92 and 0.08. Where they overlap the larger wins, and the
    // result is never negative.
    const float lower = (y - 0.45f) / 0.42f;
    const float p0 = 1 - lower * lower;
    const float upper = 2 * (y + 0.42f);
    const float p1 = std::max(1 - upper * upper, 0.0f);
    return p0 > 0 ? std::max(0.85f * p0, p1) : p1;
}

FlowField WingsScene::field(float arc)
{
    return [arc](float x, float y) {
        const float m = std::abs(x);
        const float s = (0.02f + 0.11f * m) * (0.9f * shape(y) + 0.4f);
        // x / (m + 0.08) is a softened sign: 0 on the centre line, 0.5 at x = 0.08 and near 1 far
        // out, so the flow does not jump between the sides. Both components are 0 at x = 0.
        return FlowVector{x / (m + 0.08f) * s, m * (0.08f * y - 0.04f * arc)};
    };
}

double WingsScene::strokePeriod(double beatInterval)
{
    // NaN counts as a small interval.
    const double interval = beatInterval > 0.3 ? std::min(beatInterval, 1.0) : 0.3;
    // An interval of 0.5 gives 2 s, while 0.2 is raised to 0.3 and gives 1.2 s.
    return 4 * interval;
}

float WingsScene::halfPixel() const
{
    // A canvas 92 wide gives 0.5 / 46, about 0.011. It is computed on each call, so it follows a
    // change of the canvas width.
    return 0.5f / (static_cast<float>(state_.canvas.width()) / 2);
}

void WingsScene::spineLine(std::initializer_list<float> offsets, float brightness)
{
    State& s = state_;
    const float h = halfPixel();
    const std::int64_t n = saturatingInt64(1.8f / h);
    for (std::int64_t j = 0; j <= n; ++j) {
        // Rows lie half a pixel apart from -0.9 to about 0.9. Deposits add up, so changing this
        // spacing also changes the brightness of the line.
        const float y = -0.9f + static_cast<float>(j) * h;
        const FlowLight light(brightness * (0.85f * shape(y) + 0.35f));
        for (const float x : offsets)
            FlowScene::deposit(s.canvas, FlowPoint{x, y}, light, FlowCanvas::Blend::add);
    }
}

void WingsScene::centreSpine()
{
    const float h = halfPixel();
    spineLine({-h / 2, h / 2}, 0.2f);
}

void WingsScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const double step = FlowScene::followInput(s, input, dt);
    s.calm = FlowScene::ease(s.calm, input.breakdown, 2, step);
    s.bass = FlowScene::ease(s.bass, s.activity * input.bass, 8, step);
    s.treble = FlowScene::ease(s.treble, s.activity * input.treble, 10, step);
    s.flap = std::max(s.flap - step / 0.6, 0.0);
    s.hues.rise(step, s.activity);
    const double period = strokePeriod(input.beatInterval);

    const std::optional<double> elapsed = s.clock.tick(step);
    if (!elapsed)
        return;
    const double e = *elapsed;

    // Resetting stroke gives the reversed field a whole stroke before it turns again.
    if (s.dropped) {
        s.arc = -s.arc;
        s.stroke = 0;
        s.canvas.morph(field(s.arc), 12);
        s.hues.shift();
        s.flap = 1;
    } else if (s.kicked) {
        s.hues.countBeat();
    }
    const bool mirrored = s.kicked && s.calm < 0.5;
    // Copied before the flag is cleared, because the bars must be painted after the canvas step.
    const bool dropLine = s.dropped;
    s.kicked = false;
    s.dropped = false;

    const auto amount = static_cast<float>(e * 30 * (1 - 0.5 * s.calm) * s.activity
                                           * (0.5 + 0.5 * s.level + 0.8 * s.pulse + 1.2 * s.flap));
    // Written as a negation so that a NaN amount also takes the silent path.
    if (!(amount > 0.001f)) {
        // Silence freezes the canvas; the centre spine is painted once.
        if (!s.rested) {
            centreSpine();
            s.rested = true;
        }
        return;
    }
    s.rested = false;
    // Weak or calm sound slows the strokes: a 2 s period lasts 4 s at full calm with activity 1.
    s.stroke += e / period * s.activity * (1 - 0.5 * s.calm);
    if (s.stroke >= 1) {
        s.arc = -s.arc;
        s.stroke = 0;
        s.canvas.morph(field(s.arc), 36);
    }

    const auto zoom = static_cast<float>(0.03 * s.pulse + 0.06 * s.flap - 0.02 * s.calm);
    s.canvas.step(amount, 0.94f, 0.018f, 0, zoom, FlowPoint{0, 0});

    if (dropLine) {
        // A bright two-pixel bar on each side that the field then spreads.
        const float h = halfPixel();
        for (const float side : {-1.0f, 1.0f}) {
            const float x = side * 0.09f;
            spineLine({x - 1.5f * h, x - 0.5f * h, x + 0.5f * h, x + 1.5f * h}, 0.2625f);
        }
    }

    wave(input.scope, static_cast<float>(1.05 + 0.3 * s.level + 0.4 * s.pulse),
         (mirrored ? 1.5f : 1.0f) * static_cast<float>(1.3 + 1.1 * s.bass), mirrored);

    // Treble 1 gives 8 pairs; at 0.2 or below the count is not positive and the loop does not run.
    const std::int64_t specks = saturatingInt64((s.treble - 0.2) * 10);
    const float radius = 1.3f / (static_cast<float>(s.canvas.width()) / 2);
    const FlowLight speck(static_cast<float>(0.9 + 0.4 * s.treble));
    for (std::int64_t i = 0; i < specks; ++i) {
        const double a = s.random.unit();
        const double b = s.random.unit();
        const auto y = static_cast<float>(1.7 * a - 0.85);
        const auto x = static_cast<float>(0.05 + 0.3 * b);
        s.canvas.spot(x, y, radius, speck, FlowCanvas::Blend::max);
        s.canvas.spot(-x, y, radius, speck, FlowCanvas::Blend::max);
    }
}

void WingsScene::wave(const std::vector<float>& scope, float strength, float width, bool mirrored)
{
    State& s = state_;
    const std::size_t count = scope.size();
    // A single sample would make last 0 and the division below 0 / 0.
    if (count < 2)
        return;
    const auto amplitude = static_cast<float>(0.22 + 0.12 * s.bass);
    const float last = static_cast<float>(count - 1);
    float d = scope[0];
    FlowPoint previous{};
    for (std::size_t i = 0; i < count; ++i) {
        // A low-pass filter: each point keeps 65% of the previous displacement, which rounds off
        // sharp sample jumps.
        d = 0.65f * d + 0.35f * scope[i];
        const FlowPoint point{d * amplitude, -0.9f + 1.8f * static_cast<float>(i) / last};
        if (i > 0) {
            // Each segment takes the light of the wing's outline at its end.
            const FlowLight light(std::min(strength * (0.85f * shape(point.y) + 0.35f), 1.4f));
            const std::array<FlowPoint, 2> segment{previous, point};
            s.canvas.path(segment, light, false, FlowCanvas::Blend::max, width);
            if (mirrored) {
                const std::array<FlowPoint, 2> mirror{FlowPoint{-previous.x, previous.y}, FlowPoint{-point.x, point.y}};
                s.canvas.path(mirror, light, false, FlowCanvas::Blend::max, width);
            }
        }
        previous = point;
    }
}

void WingsScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    FlowScene::sizeCanvas(state_.canvas, context, size);
    FlowScene::drawFrame(context, size, style, state_.canvas, state_.hues.ramp(style));
}

double WingsScene::glow() const
{
    return 0;
}

} // namespace modernui
