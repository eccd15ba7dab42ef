/*
 * Keeps a feedback picture: each canvas step moves the earlier picture along a vector field and
 * lays a closed waveform ring on top, so older rings survive as trails. update() eases the input
 * into state_ on every call but touches the canvas only when the clock yields elapsed time. The
 * moving ring, the resting ring and the drop's circles share one scratch point list, cleared
 * before each use. draw() fits the canvas to the size, then paints it through the colour ramp.
 */
#include "ModernUI/Visualizer/Scenes/WhirlpoolScene.hpp"

#include "ModernUI/Visualizer/SceneRandom.hpp"

#include <cmath>
#include <numbers>

namespace modernui {

namespace {

constexpr int whirlpoolRingPoints = 76;
constexpr float whirlpoolTau = 2 * std::numbers::pi_v<float>;

} // namespace

WhirlpoolScene::WhirlpoolScene(std::uint64_t seed)
{
    // The draws run in a fixed order (direction, hues, spin); swapping them would change the scene
    // a given seed yields.
    SceneRandom random(seed);
    state_.direction = random.unit() < 0.5 ? 1.0f : -1.0f;
    state_.hues = FlowHues(random);
    state_.spin = static_cast<float>(random.unit() * 2 * std::numbers::pi);
    state_.canvas.setField(field(state_.direction));
    state_.points.reserve(whirlpoolRingPoints);
}

FlowField WhirlpoolScene::field(float direction)
{
    return [direction](float x, float y) {
        const float r = std::sqrt(x * x + y * y);
        const bool inside = r <= 1.3f;
        // Both branches meet at r = 1.3, where 0.035 + 0.035 * 1.3 = 0.0805, so the push has no
        // jump there. The swirl factor falls from 0.1 at the centre to 0.02 at r = 1 and stays
        // there.
        const float k = inside ? 0.035f + 0.035f * r : 0.0805f;
        const float t = inside ? std::max(1 - r, 0.0f) : 0;
        const float c = direction * (0.02f + 0.08f * t * t);
        return FlowVector{x * k - y * c, y * k + x * c};
    };
}

void WhirlpoolScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const double step = FlowScene::followInput(s, input, dt);
    s.calm = FlowScene::ease(s.calm, input.breakdown, 2, step);
    s.breathe = FlowScene::ease(s.breathe, s.activity * input.bass, 8, step);
    s.hues.rise(step, s.activity);

    // Returning here leaves kicked and dropped set, so a beat between two canvas steps still
    // counts at the next one.
    const std::optional<double> elapsed = s.clock.tick(step);
    if (!elapsed)
        return;
    const double e = *elapsed;

    // A drop takes precedence over a beat in the same step. Its circles are painted before the
    // canvas step below, which can then carry them along at once.
    if (s.dropped) {
        s.direction = -s.direction;
        s.canvas.morph(field(s.direction), 20);
        s.hues.shift();
        burst();
    } else if (s.kicked) {
        s.hues.countBeat();
    }
    const bool wide = s.kicked;
    s.kicked = false;
    s.dropped = false;

    // With e = 1/30, activity 1, level 0.5 and no pulse or calm this gives 0.775; full calm halves
    // it.
    const auto amount =
        static_cast<float>(e * 30 * s.activity * (0.5 + 0.55 * s.level + 0.7 * s.pulse) * (1 - 0.5 * s.calm));
    if (amount > 0.001f) {
        s.rested = false;
        s.canvas.step(amount, 0.965f, 0.008f, s.direction * static_cast<float>(0.02 * s.pulse),
                      static_cast<float>(0.012 * s.pulse), FlowPoint{0, 0});
        s.spin += s.direction * static_cast<float>(0.35 * e * s.activity);
        ring(input.scope, static_cast<float>(0.8 + 0.3 * s.level + 0.4 * s.pulse), wide ? 1.8f : 1.15f);
    } else if (!s.rested) {
        // The picture freezes with one quiet ring until the music returns.
        const auto radius = static_cast<float>(0.2 + 0.08 * s.breathe);
        s.points.clear();
        for (int i = 0; i < whirlpoolRingPoints; ++i) {
            const float angle = s.spin + whirlpoolTau * static_cast<float>(i) / whirlpoolRingPoints;
            s.points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        s.canvas.path(s.points, FlowLight(0.55f), true, FlowCanvas::Blend::max, 1);
        s.rested = true;
    }
}

void WhirlpoolScene::ring(const std::vector<float>& scope, float strength, float width)
{
    State& s = state_;
    const auto base = static_cast<float>(0.2 + 0.08 * s.breathe);
    s.points.clear();
    // Missing samples count 0, so a short scope never reads past its end.
    const auto sample = [&scope](int i) { return static_cast<std::size_t>(i) < scope.size() ? scope[i] : 0.0f; };
    float smoothed = sample(0);
    for (int i = 0; i < whirlpoolRingPoints; ++i) {
        float v = sample(i);
        // The weight h is 0 at point 62, 0.5 at 69 and 13/14 at 75, the last point before the path
        // closes.
        if (i >= 62) {
            // The last samples lead back to the first, so the ring closes smoothly.
            const float h = static_cast<float>(i - 62) / 14;
            v = (1 - h) * v + h * sample(0);
        }
        smoothed = 0.2f * smoothed + 0.8f * v;
        // With breathe 0, a smoothed sample of -1 gives 0.2 - 0.3 = -0.1, and a negative radius
        // puts the point on the opposite side of the centre.
        const float radius = base + 0.3f * smoothed;
        const float angle = whirlpoolTau * static_cast<float>(i) / whirlpoolRingPoints + s.spin;
        s.points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    s.canvas.path(s.points, FlowLight(strength), true, FlowCanvas::Blend::max, width);
}

void WhirlpoolScene::burst()
{
    State& s = state_;
    for (const float radius : {0.12f, 0.24f, 0.36f, 0.48f}) {
        s.points.clear();
        for (int i = 0; i < 48; ++i) {
            const float angle = whirlpoolTau * static_cast<float>(i) / 48;
            s.points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        s.canvas.path(s.points, FlowLight(1.0f), true, FlowCanvas::Blend::max, 1.4f);
    }
}

void WhirlpoolScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    FlowScene::sizeCanvas(state_.canvas, context, size);
    FlowScene::drawFrame(context, size, style, state_.canvas, state_.hues.ramp(style));
}

double WhirlpoolScene::glow() const
{
    return 0;
}

} // namespace modernui
