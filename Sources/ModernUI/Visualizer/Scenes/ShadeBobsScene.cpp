/*
 * Moves soft spots of light along looping paths over a feedback canvas and colours the accumulated
 * light through a table that mixes two ramps in scrolling bands. Updates smooth the input, and
 * when the clock yields a step the waiting beat or drop is handled first, then the old picture
 * flows and the spots are stamped on it. A drop reverses the direction, brings all the spots out
 * and asks for a burst, which the next painted step delivers. Drawing looks up a cached palette,
 * rebuilt when the style, hue fade or band phase has moved on.
 */
#include "ModernUI/Visualizer/Scenes/ShadeBobsScene.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

constexpr float shadeBobsTau = 6.283185f;
constexpr std::array<float, 6> shadeBobsRatios{0.5f, 0.6666667f, 0.75f, 1.3333334f, 1.5f, 2.0f};

float shadeBobsWrapped(float angle)
{
    // fmod keeps the sign, so a negative remainder gets a full turn added: -1 becomes about 5.28.
    // Wrapping keeps the angles small and so keeps their float precision over a long run.
    angle = std::fmod(angle, shadeBobsTau);
    return angle < 0 ? angle + shadeBobsTau : angle;
}

} // namespace

// Arms, angles and rates are laid out alike: 0 and 1 are the main and second loop of x, 2 and 3
// those of y. Each value takes the next random draw, so a draw added here would change everything
// after it for the same seed.
ShadeBobsScene::Bob::Bob(SceneRandom& random, bool out)
    : out(out)
    , presence(out ? 1.0f : 0.0f)
{
    const auto u = [&random] { return static_cast<float>(random.unit()); };
    const float a = 0.38f + 0.12f * u();
    const float b = 0.38f + 0.12f * u();
    // Each axis shares a reach of 0.66 between its two arms, for example 0.45 and 0.21, so no
    // coordinate exceeds 0.66 in size.
    arms = {a, 0.66f - a, b, 0.66f - b};
    for (float& angle : angles)
        angle = 2 * std::numbers::pi_v<float> * u();
    const float w = 2.0f + 0.8f * u();
    float ratio = shadeBobsRatios[static_cast<std::size_t>(random.integer(6))];
    // The offset of up to 0.03 either way keeps the ratio off a simple fraction, so the figure
    // drifts slowly instead of retracing one closed curve.
    ratio += 0.06f * u() - 0.03f;
    const float c = 3.6f + 1.8f * u();
    const float d = 3.6f + 1.8f * u();
    rates = {w, c, ratio * w, d};
    if (u() < 0.5f)
        rates[1] = -rates[1];
    if (u() < 0.5f)
        rates[3] = -rates[3];
    size = 0.85f + 0.35f * u();
    weight = 0.8f + 0.3f * u();
}

FlowPoint ShadeBobsScene::Bob::position() const
{
    // Widening favours the main arm: at broad = 1 it grows to 1.2 times and the second shrinks to
    // a quarter. With arms of 0.5 and 0.16 the reach is 0.64, still within 0.66.
    const float k1 = 1 + 0.2f * broad;
    const float k2 = 1 - 0.75f * broad;
    return {k1 * arms[0] * std::cos(angles[0]) + k2 * arms[1] * std::cos(angles[1]),
            k1 * arms[2] * std::sin(angles[2]) + k2 * arms[3] * std::sin(angles[3])};
}

void ShadeBobsScene::Bob::move(float t, float wide)
{
    broad = wide;
    angles[0] = shadeBobsWrapped(angles[0] + t * rates[0]);
    angles[2] = shadeBobsWrapped(angles[2] + t * rates[2]);
    // The loops slow down as the figure widens.
    angles[1] = shadeBobsWrapped(angles[1] + (1 - 0.6f * wide) * t * rates[1]);
    angles[3] = shadeBobsWrapped(angles[3] + (1 - 0.6f * wide) * t * rates[3]);
}

ShadeBobsScene::Shading::Shading()
{
    for (int i = 0; i < 1024; ++i) {
        // An exponential rise that spends most of the table on faint light, divided by 1 -
        // exp(-3.6) so that it ends at 1. Halfway, at i = 511, a is already about 0.86, which
        // gives a dark index of 219 and a light index of 203.
        const double a = std::min((1 - std::exp(-3.6 * (i + 0.5) / 1024)) / 0.9726762775527075, 1.0);
        const auto k = static_cast<std::size_t>(i);
        darkIndex[k] = static_cast<int>(255 * a + 0.5);
        // On a light style, levels with a below 0.3 all map to entry 0, so faint trails disappear
        // into the background.
        lightIndex[k] = static_cast<int>(255 * std::max(a - 0.3, 0.0) / 0.7 + 0.5);
        // The offset covers 2.5 lengths of the 1024-entry wave from dark to bright, so the two
        // ramps alternate in bands along the brightness.
        offset[k] = static_cast<int>(2560 * a);
        // Runs from 0 to 256 and back, the weight range mix expects.
        wave[k] = static_cast<std::int32_t>(std::round(128 - 128 * std::cos(2 * std::numbers::pi * i / 1024)));
    }
}

const ShadeBobsScene::Shading& ShadeBobsScene::shading()
{
    // Built on first use; a function-local static is initialised once, safely across threads.
    static const Shading tables;
    return tables;
}

ShadeBobsScene::ShadeBobsScene(std::uint64_t seed)
{
    State& s = state_;
    SceneRandom random(seed);
    s.direction = random.unit() < 0.5 ? 1.0f : -1.0f;
    s.hues = FlowHues(random);
    s.bands = random.unit() < 0.5 ? 3.5 : 4.5;
    // Equal band counts mean there is no band change to fade from at the start.
    s.fromBands = s.bands;
    // All five spots exist from the start, but only the first three are out; the other two wait
    // with presence 0 until a drop.
    for (int i = 0; i < 5; ++i)
        s.bobs.emplace_back(random, i < 3);
    s.canvas.setField(field(s.direction));
}

FlowField ShadeBobsScene::field(float direction)
{
    // The flow is an outward part along (x, y) and a turn along (-y, x). The outward factor
    // reaches 0.034 at r = 1.4 and holds there without a step. The turn is strongest at the
    // centre, 0.038, and falls to 0.008 from r = 1 outwards.
    return [direction](float x, float y) {
        const float r = std::sqrt(x * x + y * y);
        const float e = r > 1.4f ? 0.034f : 0.006f + 0.02f * r;
        const float g = std::max(1 - r, 0.0f);
        const float s = direction * (0.008f + 0.03f * g * g);
        return FlowVector{x * e - y * s, y * e + x * s};
    };
}

void ShadeBobsScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const double step = FlowScene::followInput(s, input, dt);
    s.calm = FlowScene::ease(s.calm, input.breakdown, 2, step);
    s.swell = FlowScene::ease(s.swell, s.activity * input.bass, 8, step);
    s.pulse = s.activity * input.pulse * (1 - 0.7 * s.calm);
    s.shimmer = FlowScene::ease(s.shimmer, s.activity * input.treble, 10, step);
    // Activity scales the fade, so colours stop changing in silence; at full activity a fade lasts
    // fadeTime seconds.
    s.hues.fade = std::min(s.hues.fade + s.activity * step / s.fadeTime, 1.0);

    const std::optional<double> elapsed = s.clock.tick(step);
    if (elapsed)
        canvasStep(*elapsed);
}

void ShadeBobsScene::canvasStep(double e)
{
    State& s = state_;
    if (s.dropped) {
        drop();
    } else if (s.kicked) {
        const int index = s.hues.index;
        s.hues.countBeat();
        // A beat changes only the hue, so the old band count is set to the current one; otherwise
        // the fade would blend in the bands of an earlier drop.
        if (s.hues.index != index) {
            s.fromBands = s.bands;
            s.fadeTime = 1.5;
        }
    }
    const bool kickTurn = s.kicked && s.calm < 0.5;
    s.kicked = false;
    s.dropped = false;
    // Runs after drop, so a drop that lands in a deep breakdown still sends the spots from index 3
    // on back in; they fade because presence is eased below.
    if (s.calm > 0.5)
        for (std::size_t i = 3; i < s.bobs.size(); ++i)
            s.bobs[i].out = false;

    // One factor drives both the flow and the spots, so they speed up and slow down together.
    // Activity 1, level 0.5, no pulse and no calm give 0.75, and a step of 1/30 s then has an
    // amount of 0.75.
    const double z = s.activity * (0.45 + 0.6 * s.level + 0.5 * s.pulse) * (1 - 0.55 * s.calm);
    const auto amount = static_cast<float>(e * 30 * z);
    if (!(amount > 0.001f)) {
        if (!s.rested) {
            // A silent start already shows the tracks the bobs came along; later silences paint nothing.
            if (!s.played)
                preRoll();
            s.rested = true;
        }
        return;
    }
    s.rested = false;
    s.played = true;
    s.cycle += e * (0.15 * s.activity + 1.2 * s.shimmer);
    s.cycle -= std::floor(s.cycle);
    s.canvas.step(amount, 0.965f, 0.022f, kickTurn ? 0.03f * s.direction : 0, static_cast<float>(0.01 * s.pulse),
                  FlowPoint{0, 0});

    const float t = s.direction * static_cast<float>(1.8 * e * z);
    const double gain = 1.25 * (0.8 + 0.3 * s.level + 1.2 * s.pulse);
    const auto ease = static_cast<float>(std::min(1.5 * e, 1.0));
    const double base = 0.11 * (1 + 0.5 * s.swell + 0.35 * s.pulse) * (1 + 0.3 * s.calm);
    const auto broad = static_cast<float>(s.calm);
    for (Bob& bob : s.bobs) {
        // Presence eases towards 0 or 1, so spots fade rather than pop. Those too faint to stamp
        // are still moved, which keeps them on their paths for when they return.
        bob.presence += ease * ((bob.out ? 1.0f : 0.0f) - bob.presence);
        const float r = static_cast<float>(base) * bob.size;
        const float u = bob.presence * static_cast<float>(gain) * bob.weight;
        if (bob.presence > 0.01f && u > 0)
            stamp(bob, t, broad, r, 0.94f * u / r);
        else
            bob.move(t, broad);
        // A rest returns before this point, so a burst asked for in silence is kept until the next
        // painted step.
        if (s.burst) {
            const FlowPoint p = bob.position();
            s.canvas.spot(p.x, p.y, 2 * r, FlowLight(2.2f), FlowCanvas::Blend::max);
        }
    }
    s.burst = false;
}

void ShadeBobsScene::stamp(Bob& bob, float t, float broad, float radius, float light)
{
    // Light in proportion to the distance covered, so that a track is an even band; at most 8
    // stamps, and none for a sub-step that jumps a whole unit.
    const FlowPoint p0 = bob.position();
    // A copy makes the whole move first, to learn the distance and from it the number of stamps;
    // the real spot then makes the same move in n parts. With radius 0.11 the spacing is about
    // 0.05, so a distance of 0.2 takes 5 stamps.
    Bob probe = bob;
    probe.move(t, broad);
    const FlowPoint p1 = probe.position();
    const float distance = std::hypot(p1.x - p0.x, p1.y - p0.y);
    const auto n = static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(distance / (0.45f * radius)) + 1, 1, 8));
    FlowPoint previous = p0;
    for (int k = 0; k < n; ++k) {
        bob.move(t / static_cast<float>(n), broad);
        const FlowPoint q = bob.position();
        const float m = std::hypot(q.x - previous.x, q.y - previous.y);
        if (m < 1)
            state_.canvas.spot(q.x, q.y, radius, FlowLight(light * m), FlowCanvas::Blend::add);
        previous = q;
    }
}

void ShadeBobsScene::preRoll()
{
    State& s = state_;
    for (const Bob& bob : s.bobs) {
        if (!bob.out)
            continue;
        // Stamping moves the spot it is given, so a copy walks back and the real one stays at its
        // start. A pass of 0.06 equals a 1/30 s step at z = 1, and the minus sign runs it against
        // the coming direction.
        Bob copy = bob;
        const float r = 0.11f * bob.size;
        for (int pass = 0; pass < 40; ++pass)
            stamp(copy, -0.06f * s.direction, 0, r, 0.94f * bob.weight / r);
    }
}

void ShadeBobsScene::drop()
{
    State& s = state_;
    // Reversed before the morph, because the new field is built from the direction.
    s.direction = -s.direction;
    s.canvas.morph(field(s.direction), 24);
    for (Bob& bob : s.bobs) {
        bob.out = true;
        bob.presence = 1;
        // x and y frequencies swap: each figure turns on its side.
        bob.rates = {bob.rates[2], bob.rates[3], bob.rates[0], bob.rates[1]};
    }
    s.fromBands = s.bands;
    s.hues.shift();
    // The exact comparison holds because bands is only ever assigned 3.5 or 4.5, both exact in
    // binary.
    s.bands = s.bands == 3.5 ? 4.5 : 3.5;
    s.fadeTime = 0.5;
    s.burst = true;
}

std::array<FlowRamp, 2> ShadeBobsScene::ramps(const SceneStyle& style, int index, double bands)
{
    RGB first;
    RGB second;
    // On a light style ink and accent trade places with each index, so a hue change swaps the
    // bands; otherwise the second colour is the first with its hue moved by 0.13.
    if (style.isLight) {
        const bool even = index % 2 == 0;
        first = even ? style.ink : style.accent;
        second = even ? style.accent : style.ink;
    } else {
        first = style.spark(index);
        const RGB::HSB h = first.hsb();
        second = RGB::fromHSB(h.hue + 0.13, h.saturation, h.brightness);
    }
    return {FlowRamp::make(first, style, 1, bands, 1), FlowRamp::make(second, style, 1, bands, 1)};
}

// Blends four packed bytes separately, so the channel order does not matter. A weight of 0 gives a
// and 256 gives b exactly; 200 and 100 at weight 64 give 175.
std::uint32_t ShadeBobsScene::mix(std::uint32_t a, std::uint32_t b, std::int32_t w)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto x = static_cast<std::int32_t>((a >> shift) & 0xFF);
        const auto y = static_cast<std::int32_t>((b >> shift) & 0xFF);
        // >> of a negative value is an arithmetic shift since C++20.
        const std::int32_t v = x + (((y - x) * w + 128) >> 8);
        out |= static_cast<std::uint32_t>(v & 0xFF) << shift;
    }
    return out;
}

const ShadeBobsScene::Palette& ShadeBobsScene::palette(const SceneStyle& style)
{
    State& s = state_;
    // Rounding can reach 64 near the end of a cycle, and the remainder brings it back to 0.
    const int phase = static_cast<int>(saturatingInt64(std::round(64 * s.cycle)) % 64);
    // Rounding the fade to steps of 0.05 lets several frames share one key, so the ramps are not
    // blended anew for each small advance.
    const PaletteKey key{s.hues.index, s.hues.from, s.bands, s.fromBands, std::round(20 * s.hues.fade) / 20};
    const bool sameStyle = s.palette && s.palette->style.isClose(style, 0.02);
    if (sameStyle && s.palette->key == key && s.palette->phase == phase)
        return *s.palette;
    // When only the phase has moved, the stored ramps are reused; they already contain the blend
    // for this key, so it must not be applied again.
    std::array<FlowRamp, 2> pair =
        sameStyle && s.palette->key == key ? s.palette->ramps : ramps(style, key.hue, key.bands);
    if (!(sameStyle && s.palette->key == key) && key.fade < 1) {
        const std::array<FlowRamp, 2> old = ramps(style, key.from, key.fromBands);
        pair = {FlowRamp::blend(old[0], pair[0], key.fade), FlowRamp::blend(old[1], pair[1], key.fade)};
    }
    const Shading& tables = shading();
    const std::vector<std::uint32_t>& a = pair[0].colours();
    const std::vector<std::uint32_t>& b = pair[1].colours();
    std::vector<std::uint32_t> colours(1024);
    for (std::size_t i = 0; i < 1024; ++i) {
        const auto j = static_cast<std::size_t>(style.isLight ? tables.lightIndex[i] : tables.darkIndex[i]);
        // One phase shifts the wave by 16 entries, so 64 phases make a full 1024 and the cycle
        // wraps without a jump. The second remainder is needed because the first can be negative:
        // offset 0 at phase 1 gives -16, then 1008.
        const int k = ((tables.offset[i] - 16 * phase) % 1024 + 1024) % 1024;
        const std::size_t jj = std::min(j, std::min(a.size(), b.size()) - 1);
        colours[i] = mix(a[jj], b[jj], tables.wave[static_cast<std::size_t>(k)]);
    }
    // The returned reference points into this stored palette, so it holds only until a later call
    // replaces it; draw takes a copy of the ramp.
    s.palette = Palette{style, key, phase, pair, FlowRamp(std::move(colours), 4)};
    return *s.palette;
}

void ShadeBobsScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    FlowScene::sizeCanvas(state_.canvas, context, size);
    const FlowRamp ramp = palette(style).ramp;
    FlowScene::drawFrame(context, size, style, state_.canvas, ramp);
}

double ShadeBobsScene::glow() const
{
    return 0;
}

} // namespace modernui
