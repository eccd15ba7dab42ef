/*
 * Paints a feedback picture: each canvas step carries the earlier light outward through a flow
 * that varies in rings, then draws new lines over it. Input is smoothed on each update, but the
 * canvas steps only when the clock yields an elapsed time, so beats and drops wait in flags until
 * then. A step measures the samples, turns them into a rotated delay figure and may add a wider
 * beat trace, a drop ring and glints. These share one point list, so their order decides what each
 * paints on. When the motion fades to almost nothing, a resting ring is painted once instead.
 */
#include "ModernUI/Visualizer/Scenes/RipplesScene.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

constexpr float ripplesTau = 2 * std::numbers::pi_v<float>;

float ripplesSpacing(int index)
{
    return RipplesScene::spacings[static_cast<std::size_t>(index) % RipplesScene::spacings.size()];
}

// The root mean square of `sum` over `count` terms, at least 0.02.
float ripplesSpread(float sum, std::size_t count)
{
    const float rms = count > 0 ? std::sqrt(sum / static_cast<float>(count)) : 0;
    return std::max(rms, 0.02f);
}

} // namespace

RipplesScene::RipplesScene(std::uint64_t seed)
{
    // The order of the random draws is part of what a seed means: swapping two of them would give
    // the same seed a different look. The spacing must also be drawn before the field is built
    // from it.
    State& s = state_;
    s.random = SceneRandom(seed);
    s.direction = s.random.unit() < 0.5 ? 1.0f : -1.0f;
    s.hues = FlowHues(s.random);
    s.spacing = s.random.integer(4);
    s.spin = static_cast<float>(s.random.unit() * 2 * std::numbers::pi);
    s.canvas.setField(field(ripplesSpacing(s.spacing)));
    s.points.reserve(76);
}

// Dividing by r turns (x, y) into a direction, so the rest of f is the outward speed. For spacing
// 26 at r = 1 that is 0.065 * (1 - 0.45 * 0.76), about 0.043. The floor of 0.02 avoids dividing by
// zero and lets the speed fall to nothing at the centre.
FlowField RipplesScene::field(float spacing)
{
    return [spacing](float x, float y) {
        const float r = std::sqrt(x * x + y * y);
        const float e = 0.045f + 0.02f * r;
        const float f = e * (1 - 0.45f * std::sin(std::sqrt(r) * spacing)) / std::max(r, 0.02f);
        return FlowVector{x * f, y * f};
    };
}

// Lines widen more slowly than the canvas, so a finer canvas shows finer lines: 92 pixels give
// 1.5, 184 give about 2.18 rather than 3.
float RipplesScene::lineUnit() const
{
    return (static_cast<float>(state_.canvas.width()) / 92 * 0.45f + 0.55f) * 1.5f;
}

void RipplesScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const double step = FlowScene::followInput(s, input, dt);
    s.calm = FlowScene::ease(s.calm, input.breakdown, 2, step);
    s.treble = FlowScene::ease(s.treble, s.activity * input.treble, 10, step);
    s.hues.rise(step, s.activity);

    const std::optional<double> elapsed = s.clock.tick(step);
    if (!elapsed)
        return;
    const double e = *elapsed;

    // A drop outranks a beat in the same step: the hues shift and the beat is not counted.
    if (s.dropped) {
        s.direction = -s.direction;
        s.spacing = (s.spacing + 1) % static_cast<int>(spacings.size());
        s.canvas.morph(field(ripplesSpacing(s.spacing)), 20);
        s.hues.shift();
    } else if (s.kicked) {
        s.hues.countBeat();
    }
    // The flags are copied and cleared before the silence test below, so a beat that falls into
    // silence is not replayed when the sound returns.
    const bool kick = s.kicked;
    const bool drop = s.dropped;
    const double calm = s.calm;
    s.kicked = false;
    s.dropped = false;

    const auto amount =
        static_cast<float>(e * 30 * s.activity * (0.6 + 0.4 * s.level + 0.5 * s.pulse) * (1 - 0.55 * s.calm));
    // Written as a negated comparison so that a NaN amount also counts as rest.
    if (!(amount > 0.001f)) {
        if (!s.rested)
            rest();
        return;
    }
    s.rested = false;
    s.played = true;
    s.canvas.step(amount, 0.95f, 0.02f, s.direction * 0.01f, 0, FlowPoint{0, 0});
    s.spin += s.direction * static_cast<float>(0.3 * e * s.activity);

    // During a breakdown the figure dims to 0.15 of its strength between beats and flares at
    // each beat start.
    const double sinceBeat = 1 - input.groove;
    const double strength =
        (1 - 0.85 * s.calm * (1 - sinceBeat * sinceBeat * sinceBeat)) * (1 + 0.25 * s.level + 0.4 * s.pulse);
    const float unit = lineUnit();
    figure(input.scope, static_cast<float>(s.activity * (0.24 + 0.08 * s.level)), static_cast<float>(strength), unit,
           static_cast<float>(s.treble), static_cast<float>(s.calm));
    // The beat trace reuses the points that figure has just left, so it must come before ring,
    // which replaces them. After a drop the glints therefore land on the ring instead of the
    // figure.
    if (calm < 0.4 && kick)
        s.canvas.path(s.points, FlowLight(1.4f), false, FlowCanvas::Blend::max, 1.2f * unit);
    if (drop)
        ring(0.3f, 1.6f, 2 * unit);
    shimmer(static_cast<float>(s.treble));
}

void RipplesScene::rest()
{
    State& s = state_;
    const float unit = lineUnit();
    // Only until the first canvas step; later silences add just the small ring to what is already
    // there.
    if (!s.played) {
        // The opening rings, at the ripple radii inside the picture.
        const float k = ripplesSpacing(s.spacing);
        for (int i = 1;; ++i) {
            // Solves sqrt(r) * k = 2 pi i + pi / 2, where the sine in field is 1 and the flow is
            // slowest. For k = 26 the radii are about 0.09, 0.30, 0.62 and 1.05; the fifth, 1.61,
            // ends the loop.
            const float root = (ripplesTau * static_cast<float>(i) + std::numbers::pi_v<float> / 2) / k;
            const float radius = root * root;
            if (!(radius < 1.3f))
                break;
            ring(radius, 0.7f - 0.3f * radius, 0.7f * unit);
        }
    }
    ring(0.06f, 0.9f, unit);
    s.rested = true;
}

void RipplesScene::ring(float radius, float strength, float width)
{
    State& s = state_;
    // The point count grows with the radius to keep the segments of similar length: radius 1 gets
    // 140 points, while 0.06 would get 8 and is raised to 16 so that it still looks round.
    const auto count = static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(140 * radius), 16, 1 << 16));
    s.points.clear();
    for (int i = 0; i < count; ++i) {
        const float angle = ripplesTau * static_cast<float>(i) / static_cast<float>(count);
        s.points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    s.canvas.path(s.points, FlowLight(strength), true, FlowCanvas::Blend::max, width);
}

// Needs at least one sample, which figure ensures by its length test. Updates the smoothed
// samples, the delay and the two spreads that figure then reads.
void RipplesScene::measure(const std::vector<float>& samples)
{
    State& s = state_;
    const std::size_t n = samples.size();
    if (s.smooth.size() != n) {
        s.smooth.assign(n, 0);
        s.detail.assign(n, 0);
    }
    // Weights 1, 2, 1 with clamped ends.
    for (std::size_t i = 0; i < n; ++i) {
        const float before = samples[i == 0 ? 0 : i - 1];
        const float after = samples[std::min(i + 1, n - 1)];
        s.smooth[i] = i == 0 ? 0.75f * samples[0] + 0.25f * after : 0.25f * before + 0.5f * samples[i] + 0.25f * after;
        s.detail[i] = samples[i] - s.smooth[i];
    }
    float sum = 0;
    for (const float v : s.smooth)
        sum += v;
    // Without centring, a constant offset would keep the autocorrelation positive and push the lag
    // to its limit. The detail was taken before this, so smooth plus detail is the sample less the
    // mean.
    const float mean = sum / static_cast<float>(n);
    for (float& v : s.smooth)
        v -= mean;

    // The first lag whose autocorrelation is not positive: a quarter period of the main tone.
    std::size_t lag = 3;
    while (lag < n) {
        float a = 0;
        for (std::size_t j = lag; j < n; ++j)
            a += s.smooth[j] * s.smooth[j - lag];
        if (a <= 0 || lag >= 18)
            break;
        ++lag;
    }
    // Moves a quarter of the way each time, so the figure does not jump: from 10 towards a lag of
    // 18 gives 12. Lags run from 3 to 18 and the delay starts at 10, so it stays in that range,
    // below the 21 samples figure requires.
    s.delay += (static_cast<float>(lag) - s.delay) * 0.25f;

    const auto tau = static_cast<std::size_t>(
        std::clamp<std::int64_t>(saturatingInt64(std::round(s.delay)), 0, static_cast<std::int64_t>(n)));
    float sumU = 0;
    float sumV = 0;
    for (std::size_t j = 0; j + tau < n; ++j) {
        const float u = s.smooth[j] + s.smooth[j + tau];
        const float v = s.smooth[j + tau] - s.smooth[j];
        sumU += u * u;
        sumV += v * v;
    }
    s.spreadU += (ripplesSpread(sumU, n - tau) - s.spreadU) * 0.3f;
    s.spreadV += (ripplesSpread(sumV, n - tau) - s.spreadV) * 0.3f;
}

void RipplesScene::figure(const std::vector<float>& samples, float radius, float strength, float width, float jag,
                          float settle)
{
    State& s = state_;
    if (samples.size() <= 20)
        return;
    measure(samples);
    const std::size_t n = samples.size();
    const auto tau = static_cast<std::size_t>(
        std::clamp<std::int64_t>(saturatingInt64(std::round(s.delay)), 0, static_cast<std::int64_t>(n)));
    // Treble above 0.2 mixes the detail back in.
    const float q = std::clamp(3 * (jag - 0.2f), 0.0f, 1.0f);
    const float c = std::cos(s.spin);
    const float sn = std::sin(s.spin);
    const float calmRadius = 0.6f * radius;
    s.points.clear();
    for (std::size_t j = 0; j + tau < n; ++j) {
        const float a = s.smooth[j] + q * s.detail[j];
        const float b = s.smooth[j + tau] + q * s.detail[j + tau];
        // Sum and difference are the delay pair turned by 45 degrees, each divided by its running
        // spread so that loudness hardly alters the size. The floor on the second divisor stops a
        // tiny difference from being blown up to full height.
        const float u = (a + b) * radius / (1.6f * s.spreadU);
        const float v = (b - a) * radius / (1.6f * std::max(s.spreadV, 0.5f * s.spreadU));
        float x = u * c - v * sn;
        float y = u * sn + v * c;
        const float length = std::sqrt(x * x + y * y);
        if (length > 0.00001f) {
            // A soft limit, and a breakdown pulls the figure towards a ring keeping 30 % of its
            // variation.
            float limited = length / (2 * length + 1);
            limited += settle * (calmRadius + 0.3f * (limited - calmRadius) - limited);
            x = x / length * limited;
            y = y / length * limited;
        }
        s.points.push_back({x, y});
    }
    s.canvas.path(s.points, FlowLight(strength), false, FlowCanvas::Blend::max, width);
}

void RipplesScene::shimmer(float amount)
{
    State& s = state_;
    // No glints up to an amount of 0.25, then 4 at 0.5 and 12 at 1.
    const std::int64_t count = saturatingInt64(std::max(amount - 0.25f, 0.0f) * 16);
    if (count == 0 || s.points.empty())
        return;
    for (std::int64_t i = 0; i < count; ++i) {
        const int index = s.random.integer(static_cast<int>(s.points.size()));
        const double u = s.random.unit();
        FlowScene::deposit(s.canvas, s.points[static_cast<std::size_t>(index)],
                           FlowLight(static_cast<float>(1 + 0.6 * u)), FlowCanvas::Blend::max);
    }
}

void RipplesScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    FlowScene::sizeCanvas(state_.canvas, context, size);
    FlowScene::drawFrame(context, size, style, state_.canvas, state_.hues.ramp(style));
}

double RipplesScene::glow() const
{
    return 0;
}

} // namespace modernui
