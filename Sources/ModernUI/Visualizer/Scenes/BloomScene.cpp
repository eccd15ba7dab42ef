/*
 * Adds rings, heart spots and dew streaks to a feedback picture whose flow pushes light out along
 * petal lobes. Each frame smooths the input into the shared state, but the picture changes only
 * when the clock reports a step due, so beats and drops wait as flags until that step consumes
 * them. A drop swaps the flow field before its burst is painted, which puts the new dew on the new
 * petals. Drawing sizes the canvas first and, if no music has been heard, fills it once with a
 * synthetic flower. Rings, bursts and dew share one scratch point list and clear it before use.
 */
#include "ModernUI/Visualizer/Scenes/BloomScene.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace modernui {

namespace {

// The single-precision pi the bloom's angles are computed with (one step below the nearest float).
constexpr float bloomPi = 3.1415925f;
// 62 plain samples plus 14 that blend back to the first one.
constexpr int bloomRingPoints = 76;

// Samples past the end read as 0, so a short or empty scope still gives a full ring.
float bloomSample(std::span<const float> scope, int i)
{
    return static_cast<std::size_t>(i) < scope.size() ? scope[static_cast<std::size_t>(i)] : 0.0f;
}

} // namespace

// The order of the draws decides what a seed looks like: an extra draw in the middle changes
// everything after it. The field needs the petal count and facing, so it is set after them.
BloomScene::BloomScene(std::uint64_t seed)
{
    State& s = state_;
    s.random = SceneRandom(seed);
    s.petals = s.random.integer(5) + 3;
    s.facing = 2 * bloomPi * static_cast<float>(s.random.unit());
    s.direction = s.random.unit() < 0.5 ? 1.0f : -1.0f;
    s.hues = FlowHues(s.random);
    s.spin = 2 * bloomPi * static_cast<float>(s.random.unit());
    s.canvas.setField(field(s.petals, s.facing));
    s.points.reserve(bloomRingPoints);
}

FlowField BloomScene::field(int petals, float facing)
{
    const auto n = static_cast<float>(petals);
    const float cosFacing = std::cos(n * facing);
    const float sinFacing = std::sin(n * facing);
    return [petals, cosFacing, sinFacing](float x, float y) {
        const float r2 = x * x + y * y;
        // Close to the centre the direction x / r is undefined, so light there stays put.
        if (r2 <= 1e-8f)
            return FlowVector{0, 0};
        const float r = std::sqrt(r2);
        const float c = x / r;
        const float sn = y / r;
        // cos and sin of petals x theta by repeated rotation, cheaper than trigonometry per pixel.
        float cn = 1;
        float sm = 0;
        for (int k = 0; k < petals; ++k) {
            const float nc = cn * c - sm * sn;
            sm = sm * c + cn * sn;
            cn = nc;
        }
        // The bracket is cos(n(theta - facing)): 1 on a petal axis, -1 halfway between two.
        // Rounding can push the sum just below 0, where the root would give NaN, hence the max.
        const float lobe = std::sqrt(std::max(0.5f + 0.5f * (cn * cosFacing + sm * sinFacing), 0.0f));
        // At r = 1 the speed is 0.09 on an axis and 0 between petals. At r = 0.5 it is -0.01
        // between them, a slight inward pull that keeps the lobes apart.
        const float speed = 0.02f * std::min(r, 1.3f) + 0.09f * lobe - 0.02f;
        return FlowVector{x * speed, y * speed};
    };
}

void BloomScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const double step = FlowScene::followInput(s, input, dt);
    // Written as a negation, so a NaN level counts as music too.
    if (!(input.level < 0.02f))
        s.played = true;
    s.opening = std::max(s.opening - step, 0.0);
    // While the opening after a drop lasts, calm eases toward 0 whatever the breakdown says.
    s.calm = FlowScene::ease(s.calm, s.opening > 0 ? 0.0 : static_cast<double>(input.breakdown), 2, step);
    s.heart = FlowScene::ease(s.heart, s.activity * input.bass, 8, step);
    s.sparkle = FlowScene::ease(s.sparkle, s.activity * input.treble, 10, step);
    s.hues.rise(step, s.activity);

    const std::optional<double> elapsed = s.clock.tick(step);
    if (elapsed)
        canvasStep(input, *elapsed);
}

void BloomScene::canvasStep(const VisualizerInput& input, double elapsed)
{
    State& s = state_;
    const double r = elapsed;
    // A drop takes precedence: a kick arriving in the same step is not counted as a beat.
    if (s.dropped)
        drop();
    else if (s.kicked)
        s.hues.countBeat();
    const bool kick = s.kicked;
    s.kicked = false;
    s.dropped = false;

    // Scaled to 30 steps a second: at full activity without calm, a step of 1/30 s moves 0.5 with
    // level and pulse at 0, and 1.65 with both at 1.
    const auto amount =
        static_cast<float>(30 * r * (1 - 0.5 * s.calm) * s.activity * (0.5 + 0.55 * s.level + 0.6 * s.pulse));
    // Too little movement, or NaN, freezes the canvas. The resting circle is painted once per
    // silence, and the early return also holds flare and spin where they are.
    if (!(amount > 0.001f)) {
        if (!s.rested) {
            ring({}, 0.55f, 1);
            s.rested = true;
        }
        return;
    }
    s.rested = false;
    // The next field is asked for only when none is pending; once there is none, a new morph
    // starts. With 5 petals each one turns the flower by 2 pi / 70, about 5 degrees.
    if (!s.canvas.pending() && !s.canvas.next()) {
        // Keep turning: the next field is 1/14 of a petal on.
        s.facing += s.direction * 2 * bloomPi / (14 * static_cast<float>(s.petals));
        s.canvas.morph(field(s.petals, s.facing), 30);
    }
    const auto turn = s.direction * static_cast<float>(0.006 + 0.01 * s.pulse);
    const auto zoom = static_cast<float>(0.05 * s.pulse * (1 - s.calm) + 0.06 * s.flare - 0.015 * s.calm);
    s.canvas.step(amount, 0.972f, 0.005f, turn, zoom, FlowPoint{0, 0});
    // Falls to about 8% in one second, after this step's zoom has used it.
    s.flare *= static_cast<float>(std::exp(-2.5 * r));
    s.spin += s.direction * static_cast<float>(0.4 * r * s.activity);

    const auto strength = static_cast<float>(0.4 * s.flare + 1 + 0.3 * s.level + (1 - 0.6 * s.calm) * 0.35 * s.pulse);
    ring(input.scope, strength, s.calm < 0.5 && kick ? 1.8f : 1.15f);
    // Uses the same heart term as the ring's base radius, so spot and ring swell together.
    s.canvas.spot(0, 0, static_cast<float>(1.2 * (0.15 + 0.08 * s.heart)),
                  FlowLight(static_cast<float>(0.24 + 0.36 * s.heart)), FlowCanvas::Blend::max);
    s.dewDue += static_cast<float>(0.8 * s.sparkle * amount);
    dew();
}

void BloomScene::drop()
{
    State& s = state_;
    // A new petal count at least 2 away from the current one.
    std::array<int, 5> counts{};
    // From 5 petals the choices are 3 and 7, from 3 they are 5, 6 and 7; each count leaves at
    // least two, so the draw has something to pick from.
    int choices = 0;
    for (int n = 3; n <= 7; ++n)
        if (std::abs(n - s.petals) >= 2)
            counts[static_cast<std::size_t>(choices++)] = n;
    s.petals = counts[static_cast<std::size_t>(s.random.integer(choices))];
    // Half a petal of the new count, so the count must be replaced first.
    s.facing += s.direction * bloomPi / static_cast<float>(s.petals);
    s.canvas.morph(field(s.petals, s.facing), 8);
    s.hues.shift();
    burst();
    s.flare = 1;
    s.opening = 1.2;
    s.calm *= 0.2;
}

void BloomScene::ring(std::span<const float> scope, float strength, float width)
{
    State& s = state_;
    s.points.clear();
    const auto base = static_cast<float>((0.15 + 0.08 * s.heart) * (1 - 0.3 * s.calm));
    const auto swing = static_cast<float>(0.12 * (1 - 0.4 * s.calm));
    const float first = bloomSample(scope, 0);
    // Starting the smoothing at the first sample avoids a dent where the ring begins.
    float d = first;
    for (int i = 0; i < bloomRingPoints; ++i) {
        float v = bloomSample(scope, i);
        // h runs from 0 at i = 62 to 13/14 at i = 75.
        if (i >= 62) {
            // The last samples lead back to the first, so the ring closes smoothly.
            const float h = static_cast<float>(i - 62) / 14;
            v = (1 - h) * v + h * first;
        }
        d = 0.25f * d + 0.75f * v;
        // With heart and calm at 0 the radius is 0.15 + 0.12 d, so the floor takes over below d of
        // about -1.08 and keeps the ring from turning inside out.
        const float rho = std::max(base + swing * d, 0.02f);
        const float psi = 2 * bloomPi * static_cast<float>(i) / bloomRingPoints + s.spin;
        s.points.push_back({std::cos(psi) * rho, std::sin(psi) * rho});
    }
    s.canvas.path(s.points, FlowLight(strength), true, FlowCanvas::Blend::max, width);
}

void BloomScene::burst()
{
    State& s = state_;
    for (const float radius : {0.07f, 0.15f, 0.23f}) {
        s.points.clear();
        for (int j = 0; j < 40; ++j) {
            const float angle = 2 * bloomPi * static_cast<float>(j) / 40;
            s.points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        s.canvas.path(s.points, FlowLight(1.2f), true, FlowCanvas::Blend::max, 1.5f);
    }
    s.dewDue += 10;
    dew();
}

void BloomScene::dew()
{
    State& s = state_;
    // Whole streaks are paid off and the fraction is kept, so weak treble still adds up to a
    // streak over several steps.
    while (s.dewDue >= 1) {
        s.dewDue -= 1;
        const int p = s.random.integer(s.petals);
        const float alpha = 2 * bloomPi * static_cast<float>(p) / static_cast<float>(s.petals) + s.facing
                            + static_cast<float>(0.6 * s.random.unit() - 0.3);
        // With heart at 0 a streak starts between 0.144 and 0.3 from the centre and ends a quarter
        // further out.
        const auto q = static_cast<float>((0.12 + 0.06 * s.heart) * (1.2 + 1.3 * s.random.unit()));
        s.points.clear();
        s.points.push_back({q * std::cos(alpha), q * std::sin(alpha)});
        s.points.push_back({1.25f * q * std::cos(alpha), 1.25f * q * std::sin(alpha)});
        // The canvas skips a streak that is not finite or too long; its draws are made regardless.
        s.canvas.path(s.points, FlowLight(1.5f), false, FlowCanvas::Blend::max, 1);
    }
}

// Runs 40 full steps with a made-up waveform whose 3-fold and 7-fold waves drift in opposite
// directions. It draws no random numbers, so the seeded sequence is the same whether or not it
// ran.
void BloomScene::grow()
{
    State& s = state_;
    std::array<float, bloomRingPoints> scope{};
    const auto heartRadius = static_cast<float>(1.2 * (0.15 + 0.08 * s.heart));
    for (int i = 0; i < 40; ++i) {
        for (int k = 0; k < bloomRingPoints; ++k) {
            const float theta = 2 * bloomPi * static_cast<float>(k) / bloomRingPoints;
            const auto round = static_cast<float>(i);
            scope[static_cast<std::size_t>(k)] =
                0.45f * std::sin(0.9f * round + 3 * theta) + 0.2f * std::sin(7 * theta - 1.53f * round);
        }
        s.canvas.step(1, 0.972f, 0.005f, s.direction * 0.006f, 0, FlowPoint{0, 0});
        ring(scope, 1.2f, 1);
        s.canvas.spot(0, 0, heartRadius, FlowLight(0.3f), FlowCanvas::Blend::max);
    }
    ring({}, 0.7f, 1);
}

void BloomScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    FlowScene::sizeCanvas(s.canvas, context, size);
    // Runs after the canvas is sized and before the frame is drawn, and only once.
    if (!s.played && !s.grown) {
        // Shown before any music, the scene opens on a full flower.
        grow();
        s.grown = true;
    }
    FlowScene::drawFrame(context, size, style, s.canvas, s.hues.ramp(style, 1, 3.5));
}

double BloomScene::glow() const
{
    return 0;
}

} // namespace modernui
