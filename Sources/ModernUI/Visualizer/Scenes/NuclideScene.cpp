/*
 * Paints particle tracks flung from a waveform ring onto a feedback canvas whose flow swirls round
 * the centre. update smooths the input and, when the clock yields an elapsed time, canvasStep
 * moves the canvas, flies the particles, paints the ring and then adds new splits and sparks.
 * Particles live in one bounded list, kept oldest first, and leave their trails as rows of spots
 * drawn by beads. Until music has played, draw shows an opening picture made by develop, which
 * runs the same machinery with its own random sequence.
 */
#include "ModernUI/Visualizer/Scenes/NuclideScene.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

constexpr float nuclideTau = 2 * std::numbers::pi_v<float>;
constexpr int nuclideRingPoints = 76;

// Reads zero past the end, so an empty span is a valid scope and makes core draw a plain circle of
// radius 0.1.
float nuclideSample(std::span<const float> scope, int i)
{
    return static_cast<std::size_t>(i) < scope.size() ? scope[static_cast<std::size_t>(i)] : 0.0f;
}

} // namespace

NuclideScene::NuclideScene(std::uint64_t seed)
{
    State& s = state_;
    // The seed is kept because develop derives its own generator from it. The draws that follow
    // run in a fixed order, so a given seed always gives the same direction, hues, eye and twist.
    s.seed = seed;
    s.random = SceneRandom(seed);
    s.direction = s.random.unit() < 0.5 ? 1.0f : -1.0f;
    s.hues = FlowHues(s.random);
    s.spin = nuclideTau * static_cast<float>(s.random.unit());
    s.eye = 0.13f + 0.04f * static_cast<float>(s.random.unit());
    s.twist = 0.8f + 0.45f * static_cast<float>(s.random.unit());
    s.field = field(s.direction, s.eye, s.twist);
    s.canvas.setField(s.field);
    // addParticle never lets the list exceed this limit, so the vector does not reallocate while
    // running.
    s.particles.reserve(particleLimit);
    s.points.reserve(nuclideRingPoints);
}

FlowField NuclideScene::field(float direction, float eye, float twist)
{
    return [direction, eye, twist](float x, float y) {
        const float r = std::sqrt(x * x + y * y);
        // Leaves the centre still and avoids dividing by a radius of zero below.
        if (r <= 0.0001f)
            return FlowVector{0, 0};
        const float q = std::min(r, 1.5f);
        // The radial part is zero at the eye radius, negative inside it and positive outside, so
        // ink within the eye is drawn to the centre and the rest is driven outward. With an eye of
        // 0.15 it is 0.0272 at radius 1.
        const float g = q < eye ? -0.05f * q * (eye - q) / eye : 0.016f * (q + 1) * (q - eye);
        // The turning rate falls with distance, from 0.046 at the centre to about 0.0127 at radius
        // 1 before twist, so outward streaks are wound into spirals.
        const float s = direction * twist * (0.04f / (5 * q + 1) + 0.006f);
        return FlowVector{x * g / q - y * s, y * g / q + x * s};
    };
}

// Spot sizes are tuned for a canvas 92 wide, where this is 1; at 184 it is 2.
float NuclideScene::widthScale() const
{
    return static_cast<float>(state_.canvas.width()) / 92;
}

void NuclideScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const double step = FlowScene::followInput(s, input, dt);
    s.calm = FlowScene::ease(s.calm, input.breakdown, 2, step);
    s.bass = FlowScene::ease(s.bass, s.activity * input.bass, 8, step);
    s.treble = FlowScene::ease(s.treble, s.activity * input.treble, 10, step);
    if (input.beat)
        s.beats = input.beats;
    s.hues.rise(step, s.activity);

    const std::optional<double> elapsed = s.clock.tick(step);
    if (elapsed)
        canvasStep(input, *elapsed);
}

void NuclideScene::canvasStep(const VisualizerInput& input, double e)
{
    State& s = state_;
    const bool kick = s.kicked;
    const bool drop = s.dropped;
    // Both flags are cleared before the early return, so a kick or drop that arrives in silence is
    // discarded and does not go off when the sound comes back.
    s.kicked = false;
    s.dropped = false;

    const auto amount =
        static_cast<float>(e * 30 * s.activity * (0.55 + 0.6 * s.level + 0.6 * s.pulse) * (1 - 0.55 * s.calm));
    if (!(amount > 0.001f)) {
        // This happens once per silence. If nothing has played yet, the opening picture is left
        // untouched.
        if (s.played && !s.rested) {
            // Into silence: the particles fly out, then one faint ring rests.
            finish();
            core({}, 0.3f);
            s.rested = true;
        }
        return;
    }
    s.played = true;
    s.rested = false;

    if (drop) {
        // The new field is also kept in the state because fly samples it for the particles, while
        // the canvas gets it through morph.
        s.direction = -s.direction;
        s.field = field(s.direction, s.eye, s.twist);
        s.canvas.morph(s.field, 20);
        s.hues.shift();
    } else if (kick) {
        s.hues.countBeat();
    }
    const float turn = s.direction * static_cast<float>(0.012 * s.pulse);
    // The canvas and the particles receive the same amount and turn, so the particles keep pace
    // with the ink they have already laid down. Splits come later in the step, so new particles
    // first move in the next one.
    s.canvas.step(amount, 0.975f, 0.005f, turn, 0, FlowPoint{0, 0});
    fly(amount, turn, true);
    if (input.level < 0.02f) {
        // The sound is fading: extra passes send the particles off sooner.
        const std::int64_t passes = saturatingInt64((1 - s.activity) * 12);
        for (std::int64_t i = 0; i < passes && !s.particles.empty(); ++i)
            fly(1, 0, false);
    }
    s.spin += s.direction * static_cast<float>(e * 0.4 * s.activity);
    core(input.scope, static_cast<float>(s.activity) * static_cast<float>(0.35 + 0.3 * s.level));

    if (drop) {
        crystals();
        split(7, 0.34f, 0.07f, 1.15f);
    } else if (kick) {
        kickSplit();
    }

    // Fractions of a spark are saved between steps: at amount 0.85 and treble 0.8 each step adds
    // 0.612, so the second reaches 1.224, releases one and keeps 0.224. At most three leave per
    // step, and the cap below stops a backlog from building up.
    s.sparkle += amount * static_cast<float>(s.treble) * 0.9f;
    for (int i = 0; i < 3 && s.sparkle >= 1; ++i) {
        s.sparkle -= 1;
        spark();
    }
    s.sparkle = std::min(s.sparkle, 1.0f);
}

void NuclideScene::kickSplit()
{
    State& s = state_;
    const auto c = static_cast<float>(s.calm);
    // Without calm practically every kick splits; at full calm only about four in ten do.
    if (!(static_cast<float>(s.random.unit()) < 1 - 0.6f * c))
        return;
    const auto v = static_cast<float>(s.random.unit());
    const float extra = s.beats % 4 == 0 ? 1.5f : 0;
    // At level 0.5 with v = 0.5 and no calm this is 5, and every fourth beat adds 1.5. Full calm
    // brings the 5 down to 2, which the clamp lifts to 3.
    const float raw = (1 - 0.6f * c) * (extra + 4 * static_cast<float>(s.level) + 3 + 1.6f * v - 0.8f);
    const auto count = static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::round(raw)), 3, 7));
    const auto w = static_cast<float>(s.random.unit());
    const float radius = std::min(0.16f + 0.22f * static_cast<float>(s.bass) + 0.12f * w, 0.5f);
    const float energy = (1 - 0.25f * c) * (0.045f + 0.04f * static_cast<float>(s.level));
    split(count, radius, energy, 1 - 0.15f * c);
}

void NuclideScene::beads(FlowPoint a, FlowPoint b, float radius, float light)
{
    FlowCanvas& canvas = state_.canvas;
    const float unit = canvas.unit();
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float d = std::sqrt(dx * dx + dy * dy) * unit;
    // Drops segments that are not finite or are very long, which also bounds the number of spots
    // painted below.
    if (!std::isfinite(d) || d >= 400)
        return;
    // Spots sit about 0.35 of a radius apart, close enough to merge into a line. A segment of no
    // length still gets one spot. The count starts at 1, so the start point is left to the
    // previous segment or to the caller.
    const std::int64_t m = std::max<std::int64_t>(saturatingInt64(d / (0.35f * radius)), 1);
    for (std::int64_t j = 1; j <= m; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(m);
        canvas.spot(a.x + dx * t, a.y + dy * t, radius / unit, FlowLight(light), FlowCanvas::Blend::max);
    }
}

void NuclideScene::core(std::span<const float> scope, float strength)
{
    State& s = state_;
    s.points.clear();
    const float first = nuclideSample(scope, 0);
    float b = first;
    for (int i = 0; i < nuclideRingPoints; ++i) {
        float v = nuclideSample(scope, i);
        if (i >= 62) {
            // The last samples lead back to the first, so the ring closes smoothly.
            const float c = static_cast<float>(i - 62) / 14;
            v = (1 - c) * v + c * first;
        }
        // Three quarters of each new sample and a quarter of the running value take the sharpest
        // corners off the ring.
        b = 0.25f * b + 0.75f * v;
        const float r = 0.1f + 0.1f * b;
        const float a = nuclideTau * static_cast<float>(i) / nuclideRingPoints + s.spin;
        s.points.push_back({r * std::cos(a), r * std::sin(a)});
    }
    // The first point is joined to the last one, which closes the ring.
    const float radius = 0.6f + 0.4f * widthScale();
    for (std::size_t i = 0; i < s.points.size(); ++i)
        beads(s.points[i == 0 ? s.points.size() - 1 : i - 1], s.points[i], radius, strength);
}

void NuclideScene::fly(float amount, float turn, bool carried)
{
    State& s = state_;
    const float c = std::cos(amount * turn);
    const float sn = std::sin(amount * turn);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < s.particles.size(); ++i) {
        Particle p = s.particles[i];
        // w is the share of life left after this move; it also dims the trail, down to 35 percent
        // near the end. Age is counted in flow, not in seconds.
        const float w = 1 - (amount + p.age) / p.life;
        if (!(w > 0))
            continue;
        const FlowVector f = carried && s.field ? s.field(p.x, p.y) : FlowVector{};
        const float px = p.x + amount * f.dx;
        const float py = p.y + amount * f.dy;
        // The trail starts at the carried and rotated position, because the canvas step has
        // already moved the end of the previous trail there. Starting at the old position would
        // leave gaps.
        const FlowPoint from{c * px - sn * py, sn * px + c * py};
        const float k = amount * p.curl;
        // Raising drag to the power of amount makes the slowdown independent of how the flow is
        // cut into steps: 0.94 over two units gives 0.8836 either way.
        const float keep = std::pow(p.drag, amount);
        const float vx = keep * (p.vx * std::cos(k) - p.vy * std::sin(k));
        const float vy = keep * (p.vy * std::cos(k) + p.vx * std::sin(k));
        const FlowPoint to{from.x + amount * vx, from.y + amount * vy};
        beads(from, to, p.radius, p.strength * (0.35f + 0.65f * w));
        // Tested after the trail is painted, so a particle that leaves the picture or becomes too
        // slow still shows its last stretch.
        if (!(std::abs(to.x) < 1.2f && to.y > -1.2f && to.y < 1.2f && std::sqrt(vx * vx + vy * vy) > 0.0015f))
            continue;
        p.x = to.x;
        p.y = to.y;
        p.vx = vx;
        p.vy = vy;
        p.age += amount;
        // Survivors are packed to the front in their old order. kept never passes i, so no unread
        // particle is overwritten, and addParticle can rely on the oldest being first.
        s.particles[kept++] = p;
    }
    s.particles.resize(kept);
}

void NuclideScene::finish()
{
    State& s = state_;
    // The longest life given to a particle here is 70 units, so 80 passes of one unit are enough
    // for all of them to end.
    for (int i = 0; i < 80 && !s.particles.empty(); ++i)
        fly(1, 0, false);
    s.particles.clear();
}

void NuclideScene::addParticle(const Particle& particle)
{
    std::vector<Particle>& particles = state_.particles;
    // A full list loses its oldest particle to make room for the new one.
    if (particles.size() >= particleLimit)
        particles.erase(particles.begin());
    particles.push_back(particle);
}

void NuclideScene::split(int count, float radius, float energy, float strength)
{
    State& s = state_;
    const auto u = [&s] { return static_cast<float>(s.random.unit()); };
    const float phi = nuclideTau * u();
    const float dot = 1 + 0.8f * widthScale();
    const float light = 1.1f * strength;
    for (int c = 0; c < count; ++c) {
        // Origins are spread evenly round the circle, each shifted by at most a fifth of the
        // spacing. With five of them the spacing is 72 degrees and the shift up to 14.4.
        const float t = nuclideTau * (static_cast<float>(c) + 0.4f * u() - 0.2f) / static_cast<float>(count) + phi;
        const float q = radius + 0.08f * u() - 0.04f;
        const FlowPoint o{q * std::cos(t), q * std::sin(t)};
        s.canvas.spot(o.x, o.y, 0.08f, FlowLight(light), FlowCanvas::Blend::max);
        const float sign = u() < 0.5f ? 1.0f : -1.0f;
        const float h = t + 1.4f * u() - 0.7f;
        const float k = u();
        if (k < 0.3f) {
            // One fast particle.
            const float f = u();
            const float j = u();
            const float l = u();
            const float speed = energy * (1.1f + 0.4f * f);
            addParticle({o.x, o.y, speed * std::cos(h), speed * std::sin(h), sign * (0.008f + 0.032f * j),
                         0.975f + 0.01f * l, light, dot, 60, 0});
            continue;
        }
        // Of the origins, about 30 percent throw one fast, nearly straight particle, 35 percent
        // one slower curling one, and 35 percent a pair that leaves 0.35 radians either side of
        // the heading and curls in opposite senses.
        const int pieces = k > 0.65f ? 2 : 1;
        for (int n = 0; n < pieces; ++n) {
            const float m = n == 0 ? sign : -sign;
            const float heading = h + (k > 0.65f ? 0.35f * m : 0.0f);
            const float f = u();
            const float j = u();
            const float l = u();
            const float speed = energy * (0.6f + 0.7f * f);
            addParticle({o.x, o.y, speed * std::cos(heading), speed * std::sin(heading), m * (0.1f + 0.22f * j),
                         0.94f + 0.025f * l, light, dot, 70, 0});
        }
    }
}

void NuclideScene::crystals()
{
    State& s = state_;
    const auto u = [&s] { return static_cast<float>(s.random.unit()); };
    const float dot = 0.7f + 0.6f * widthScale();
    const int spokes = 6 + s.random.integer(3);
    const float offset = nuclideTau * u();
    for (int i = 0; i < spokes; ++i) {
        const float a = nuclideTau * static_cast<float>(i) / static_cast<float>(spokes) + offset;
        beads({0, 0}, {0.3f * std::cos(a), 0.3f * std::sin(a)}, dot, 1.1f);
    }
    // beads skips its start point, so the centre where the spokes meet needs a spot of its own;
    // the stars below get one for the same reason.
    s.canvas.spot(0, 0, 0.035f, FlowLight(1.32f), FlowCanvas::Blend::max);
    const int stars = 6 + s.random.integer(4);
    const float start = nuclideTau * u();
    for (int i = 0; i < stars; ++i) {
        const float t = nuclideTau * static_cast<float>(i) / static_cast<float>(stars) + start + 0.5f * u() - 0.25f;
        const float distance = 0.35f + 0.37f * u();
        const FlowPoint centre{distance * std::cos(t), distance * std::sin(t)};
        // Gives three to seven arms; the limit of 4 matters only if u() comes out as 1.
        const int arms = static_cast<int>(std::min<std::int64_t>(saturatingInt64(5 * u()), 4)) + 3;
        const float length = 0.07f + 0.1f * u();
        const float rotation = nuclideTau * u();
        for (int j = 0; j < arms; ++j) {
            const float a = nuclideTau * static_cast<float>(j) / static_cast<float>(arms) + rotation;
            beads(centre, {centre.x + length * std::cos(a), centre.y + length * std::sin(a)}, dot, 0.95f);
        }
        s.canvas.spot(centre.x, centre.y, 0.035f, FlowLight(1.14f), FlowCanvas::Blend::max);
    }
}

void NuclideScene::spark()
{
    State& s = state_;
    FlowPoint origin;
    if (!s.particles.empty()) {
        const Particle& p =
            s.particles[static_cast<std::size_t>(s.random.integer(static_cast<int>(s.particles.size())))];
        // The position is copied because addParticle may erase from the list and shift its
        // elements.
        origin = {p.x, p.y};
    } else {
        const float a = nuclideTau * static_cast<float>(s.random.unit());
        origin = {0.12f * std::cos(a), 0.12f * std::sin(a)};
    }
    FlowScene::deposit(s.canvas, origin, FlowLight(1.1f), FlowCanvas::Blend::max);
    const auto g = static_cast<float>(s.random.unit());
    const auto k = static_cast<float>(s.random.unit());
    const auto a = static_cast<float>(s.random.unit());
    const auto v = static_cast<float>(s.random.unit());
    const float speed = 0.018f + 0.012f * v;
    addParticle({origin.x, origin.y, speed * std::cos(nuclideTau * a), speed * std::sin(nuclideTau * a),
                 (g < 0.5f ? 1.0f : -1.0f) * (0.5f + 0.4f * k), 0.88f, 1, 0.6f + 0.5f * widthScale(), 18, 0});
}

void NuclideScene::develop()
{
    // The opening picture draws from a generator of its own, so the scene's own draws stay put.
    State& s = state_;
    // The generator is saved here and put back at the end, so a repeat after a resize gives the
    // same random choices and leaves the draws of the live scene unchanged.
    const SceneRandom saved = s.random;
    s.random = SceneRandom(s.seed ^ developSalt);
    s.canvas.dim(0);
    s.particles.clear();
    split(5, 0.3f, 0.045f, 1);
    for (int pass = 1; pass <= 30; ++pass) {
        s.canvas.step(1, 0.975f, 0.005f, 0, 0, FlowPoint{0, 0});
        fly(1, 0, true);
        core({}, 0.28f);
        if (pass == 14)
            split(4, 0.36f, 0.04f, 1);
    }
    // Lets the remaining tracks run out, so no particle from the opening picture is carried into
    // the music.
    finish();
    s.random = saved;
}

void NuclideScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    FlowScene::sizeCanvas(s.canvas, context, size);
    const CanvasSize canvasSize{s.canvas.width(), s.canvas.height()};
    // The canvas has to be sized before this test. A new size before any music calls for a new
    // opening picture; once music has played, a resize no longer triggers one.
    if (!s.played && s.developed != canvasSize) {
        develop();
        s.developed = canvasSize;
    }
    FlowScene::drawFrame(context, size, style, s.canvas, s.hues.ramp(style));
}

double NuclideScene::glow() const
{
    return 0;
}

} // namespace modernui
