/*
 * Paints a glowing sun at the centre of a persistent canvas, crossed by a bar shaped by the sound
 * samples and throwing out sparks. Each update smooths the input signals, then waits for the clock
 * to release a step; only then does the canvas flow outward, with the sparks, sun and bar drawn on
 * top. The sparks are moved by the same radial field, turn and zoom that are handed to the canvas,
 * so they travel with the picture. In silence the canvas stands still, after one painting of a
 * resting sun. Drawing sizes the canvas, paints the opening picture if it is still pending, and
 * shows the result.
 */
#include "ModernUI/Visualizer/Scenes/SolarScene.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

constexpr double solarTau = 2 * std::numbers::pi;

// Used by both the canvas field and the spark motion, so a change here keeps the two in agreement.
// It is a rate multiplied by the position: at r = 0.5 it gives 0.165, and from r = 1.5 outward it
// stays at 0.465.
float solarRadialSpeed(float r)
{
    return 0.015f + 0.3f * std::min(r, 1.5f);
}

} // namespace

SolarScene::SolarScene(std::uint64_t seed)
{
    State& s = state_;
    s.random = SceneRandom(seed);
    s.direction = s.random.unit() < 0.5 ? 1.0f : -1.0f;
    s.twist = s.direction;
    s.seed = seed;
    s.spin = static_cast<float>(s.random.unit() * std::numbers::pi);
    s.canvas.setField([](float x, float y) {
        const float k = solarRadialSpeed(std::sqrt(x * x + y * y));
        return FlowVector{x * k, y * k};
    });
    s.points.reserve(76);
    s.sparks.reserve(maxSparks);
}

// Line widths are given for a canvas 92 wide and grow with it: at width 184 they double. Smaller
// canvases keep the factor 1, so lines do not get thinner there.
float SolarScene::lineScale() const
{
    return std::max(static_cast<float>(state_.canvas.width()) / 92, 1.0f);
}

void SolarScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const double step = FlowScene::followInput(s, input, dt);
    s.calm = FlowScene::ease(s.calm, input.breakdown, 2, step);
    s.breathe = FlowScene::ease(s.breathe, s.activity * input.bass, 8, step);
    s.fizz = FlowScene::ease(s.fizz, s.activity * input.treble, 10, step);
    s.flare = std::max(s.flare - 2 * step, 0.0);
    s.breath += step * 2.2 * s.activity;
    s.hues.rise(step, s.activity);
    // Eases towards the direction, so after a drop flips the sign the swirl slows, passes zero and
    // then reverses. The cap at 1 prevents overshoot on a long step, and with no activity the
    // twist holds its value.
    s.twist += (s.direction - s.twist) * static_cast<float>(std::min(step * 1.5 * s.activity, 1.0));

    const std::optional<double> elapsed = s.clock.tick(step);
    // Returning here leaves the kick and drop flags set, because they are cleared only once a step
    // is released.
    if (!elapsed)
        return;
    const double e = *elapsed;

    // A drop wins over a kick of the same step.
    bool bursting = false;
    if (s.dropped) {
        s.direction = -s.direction;
        s.flare = 1;
        s.hues.shift();
        ringOfSparks();
    } else if (s.kicked) {
        s.hues.countBeat();
        bursting = true;
    }
    s.kicked = false;
    s.dropped = false;

    // How far the canvas flows in this step. With e = 1/30, full activity, level 0.5, and no pulse
    // or calm it is 1 * 0.8 = 0.8; the cap of 1.5 limits the jump after a long gap.
    const auto amount = static_cast<float>(
        std::min(e * 30 * s.activity * (0.5 + 0.6 * s.level + 0.6 * s.pulse) * (1 - 0.55 * s.calm), 1.5));
    // Written as a negated comparison so that a NaN amount also counts as silence. A kick that
    // lands here adds no sparks, while the ring of a drop is already in the list and waits for the
    // next moving step.
    if (!(amount > 0.001f)) {
        // Silence: nothing moves; the resting sun is painted once.
        if (!s.rested && !s.dawn) {
            // Once only, because the line of the resting sun is added to the canvas and would
            // brighten with each repeat. A pending dawn skips this, since its painting ends with
            // the same call.
            rest();
            s.rested = true;
        }
        return;
    }
    s.rested = false;
    s.dawn = false;
    // New sparks join before the flight so that they move within this step; the sprinkled ones
    // join after it and first move in the next.
    if (bursting)
        burst(saturatingInt64((8 * s.activity + 12) * (1 - 0.8 * s.calm)), static_cast<float>(1 - 0.35 * s.calm));

    const float turn = s.twist * static_cast<float>((0.012 + 0.02 * s.pulse) * (1 - 0.5 * s.calm));
    const auto zoom = static_cast<float>(0.03 * s.pulse * (1 - s.calm) + 0.025 * s.flare);
    // The wobble is divided by the amount so that their product stays a quarter pixel: at amount
    // 0.5 it is half a pixel. The floor of 0.05 keeps the quotient bounded when the flow almost
    // stops.
    jitteredStep(amount, turn, zoom, 0.25f / s.canvas.unit() / std::max(amount, 0.05f));
    fly(amount, turn, zoom, static_cast<float>(e));
    sprinkle(saturatingInt64(1 + 5 * s.fizz * (1 - 0.7 * s.calm)));

    // The sun: a wide glow, then the core.
    const double r =
        0.12 + 0.08 * s.breathe * (1 - 0.5 * s.calm) + 0.07 * s.flare + 0.035 * s.calm * std::sin(s.breath);
    const double k = 1.1 + 0.4 * s.pulse + 0.5 * s.flare;
    s.canvas.spot(0, 0, static_cast<float>((1.9 + 0.7 * s.calm) * r),
                  FlowLight(static_cast<float>((0.35 + 0.1 * s.calm) * k)), FlowCanvas::Blend::max);
    s.canvas.spot(0, 0, static_cast<float>(r), FlowLight(static_cast<float>(1.6 * k)), FlowCanvas::Blend::max);

    s.spin += s.direction * static_cast<float>(e * 0.25 * s.activity);
    bar(input.scope, static_cast<float>(1 + 0.2 * s.level + 0.3 * s.pulse), bursting ? 1.8f : 1.4f);
}

// One canvas step with the quarter-pixel wobble that cancels over four steps.
void SolarScene::jitteredStep(float amount, float turn, float zoom, float wobble)
{
    State& s = state_;
    s.steps += 1;
    static constexpr std::array<FlowPoint, 4> pattern{FlowPoint{1, -1}, FlowPoint{1, 1}, FlowPoint{-1, -1},
                                                      FlowPoint{-1, 1}};
    const FlowPoint sign = pattern[static_cast<std::size_t>(s.steps % 4)];
    s.canvas.step(amount, 0.94f, 0.016f, turn, zoom, FlowPoint{sign.x * wobble, sign.y * wobble});
}

void SolarScene::ringOfSparks()
{
    State& s = state_;
    const double offset = s.random.unit();
    for (int i = 0; i < 28; ++i) {
        const double j = s.random.unit();
        const double speed = s.random.unit();
        if (s.sparks.size() >= maxSparks)
            continue;
        // Each spark gets its own 1/28 of the circle and strays at most 0.3 of a slot either way,
        // so neighbours stay at least 0.4 of a slot apart.
        const double angle = solarTau * (offset + i + (0.6 * j - 0.3)) / 28;
        const double f = s.random.unit();
        const auto c = static_cast<float>(std::cos(angle));
        const auto sn = static_cast<float>(std::sin(angle));
        const auto v = static_cast<float>(0.11 + 0.05 * speed);
        Spark spark;
        spark.x = spark.ex = 0.06f * c;
        spark.y = spark.ey = 0.06f * sn;
        spark.vx = v * c;
        spark.vy = v * sn;
        spark.heat = 1.05f;
        spark.fade = static_cast<float>(0.9 + 0.5 * f);
        spark.width = 1.5f;
        spark.halo = 0.06f;
        s.sparks.push_back(spark);
    }
}

void SolarScene::burst(std::int64_t count, float heat)
{
    State& s = state_;
    for (std::int64_t i = 0; i < count; ++i) {
        const double a = s.random.unit();
        const double speed = s.random.unit();
        const double h = s.random.unit();
        const double w = s.random.unit();
        // The four draws above happen even when the list is full, the fifth only for a spark that
        // is added. Moving a draw changes the later random values for the same seed.
        if (s.sparks.size() >= maxSparks)
            continue;
        const double angle = solarTau * a;
        const double f = s.random.unit();
        const auto c = static_cast<float>(std::cos(angle));
        const auto sn = static_cast<float>(std::sin(angle));
        const auto v = static_cast<float>(0.05 + 0.07 * speed);
        Spark spark;
        spark.x = spark.ex = 0.06f * c;
        spark.y = spark.ey = 0.06f * sn;
        spark.vx = v * c;
        spark.vy = v * sn;
        spark.heat = heat * static_cast<float>(0.7 + 0.5 * h);
        spark.fade = static_cast<float>(0.9 + 0.5 * f);
        spark.width = static_cast<float>(0.9 + 0.7 * w);
        s.sparks.push_back(spark);
    }
}

void SolarScene::sprinkle(std::int64_t count)
{
    State& s = state_;
    for (std::int64_t i = 0; i < count; ++i) {
        const double a = s.random.unit();
        const double d = s.random.unit();
        const double h = s.random.unit();
        const double speed = s.random.unit();
        const double f = s.random.unit();
        if (s.sparks.size() >= maxSparks)
            continue;
        const double angle = solarTau * a;
        const auto c = static_cast<float>(std::cos(angle));
        const auto sn = static_cast<float>(std::sin(angle));
        const auto q = static_cast<float>(0.08 + 0.25 * d);
        const auto v = static_cast<float>(0.01 + 0.025 * speed);
        Spark spark;
        spark.x = spark.ex = q * c;
        spark.y = spark.ey = q * sn;
        spark.vx = v * c;
        spark.vy = v * sn;
        // Sparks born nearer the centre are hotter: the first factor falls from 1.02 at q = 0.08
        // to 0.77 at q = 0.33.
        spark.heat = (1.1f - q) * static_cast<float>(0.6 + 0.6 * h);
        spark.fade = static_cast<float>(1.5 + 1.5 * f);
        spark.width = 0.8f;
        s.sparks.push_back(spark);
    }
}

void SolarScene::fly(float amount, float turn, float zoom, float elapsed)
{
    State& s = state_;
    const float c = std::cos(amount * turn);
    const float sn = std::sin(amount * turn);
    const float grow = 1 + amount * zoom;
    const float scale = lineScale();
    const float unit = s.canvas.unit();
    // Where the step carries a point: out along the radial field, turned and zoomed.
    const auto carry = [&](float x, float y) {
        const float k = solarRadialSpeed(std::sqrt(x * x + y * y)) * amount;
        const float px = x + x * k;
        const float py = y + y * k;
        return FlowPoint{(c * px - sn * py) * grow, (sn * px + c * py) * grow};
    };
    std::size_t i = 0;
    while (i < s.sparks.size()) {
        Spark& spark = s.sparks[i];
        // The head moves by its own velocity before being carried, while the tail is only carried.
        // The gap between them is therefore the path not yet drawn.
        const FlowPoint head = carry(spark.x + spark.vx * amount, spark.y + spark.vy * amount);
        FlowPoint tail = carry(spark.ex, spark.ey);
        const float life = spark.life - elapsed * spark.fade;
        const float dx = head.x - tail.x;
        const float dy = head.y - tail.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Shorter gaps are left to grow over several steps: the tail stays behind until the streak
        // is long enough. The test also guarantees a nonzero length for the division below.
        if (length > 1.4f / unit) {
            const float reach = std::sqrt(head.x * head.x + head.y * head.y);
            // Fades the streak in as it leaves the sun: 15% of its light up to radius 0.08, 57.5%
            // at 0.23 and full from 0.38.
            const float t = std::clamp((reach - 0.08f) / 0.3f, 0.0f, 1.0f);
            const float b = spark.heat * (0.35f + 0.65f * std::max(life, 0.0f)) * (0.15f + 0.85f * t * t * (3 - 2 * t));
            // The streak starts 0.6 pixel past the tail, so consecutive streaks do not overlap.
            const float along = 0.6f / unit / length;
            const std::array<FlowPoint, 2> streak{FlowPoint{tail.x + dx * along, tail.y + dy * along}, head};
            if (spark.halo > 0)
                s.canvas.path(streak, FlowLight(spark.halo * b), false, FlowCanvas::Blend::add,
                              spark.width * 2.6f * scale);
            s.canvas.path(streak, FlowLight(0.65f * b), false, FlowCanvas::Blend::add, spark.width * scale);
            tail = head;
        }
        if (life <= 0 || head.x * head.x + head.y * head.y > 2.2f) {
            // Removed without keeping order; the moved spark is handled next.
            spark = s.sparks.back();
            s.sparks.pop_back();
            continue;
        }
        // Kept because the next velocity line needs the old value. The velocity turns by the same
        // angle as the picture, so a spark keeps its heading within the swirl.
        const float vx = spark.vx;
        spark.x = head.x;
        spark.y = head.y;
        spark.vx = c * vx - sn * spark.vy;
        spark.vy = sn * vx + c * spark.vy;
        spark.ex = tail.x;
        spark.ey = tail.y;
        spark.life = life;
        ++i;
    }
}

void SolarScene::bar(const std::vector<float>& scope, float strength, float width)
{
    State& s = state_;
    const float c = std::cos(s.spin);
    const float sn = std::sin(s.spin);
    s.points.clear();
    // Samples past the end count 0: a short scope flattens the bar towards its end.
    float m = scope.empty() ? 0 : scope[0];
    for (std::size_t i = 0; i < 76; ++i) {
        const float d = i < scope.size() ? 0.75f * scope[i] : 0;
        const float h = static_cast<float>(i) / 75 * 2 - 1;
        // A running average that settles on the scope value, since 0.25 and 0.75 add up to 1.
        // Starting from the first sample avoids a ramp at the bar's start.
        m = 0.25f * m + d;
        // The factor 1 - h * h is 0 at both ends and 1 in the middle, which pins the ends of the
        // bar to its axis.
        const float l = (1 - h * h) * 0.2f * m;
        s.points.push_back({c * 0.5f * h - sn * l, sn * 0.5f * h + c * l});
    }
    s.canvas.path(s.points, FlowLight(strength), false, FlowCanvas::Blend::max, width * lineScale());
}

// The moving sun with every signal at zero: radius 0.12, glow radius 1.9 * 0.12 = 0.228, and
// lights 0.35 * 1.1 = 0.385 and 1.6 * 1.1 = 1.76. Change these together with the formulas in
// update.
void SolarScene::rest()
{
    State& s = state_;
    s.canvas.spot(0, 0, 0.228f, FlowLight(0.385f), FlowCanvas::Blend::max);
    s.canvas.spot(0, 0, 0.12f, FlowLight(1.76f), FlowCanvas::Blend::max);
    const float x = 0.5f * std::cos(s.spin);
    const float y = 0.5f * std::sin(s.spin);
    const std::array<FlowPoint, 2> line{FlowPoint{-x, -y}, FlowPoint{x, y}};
    s.canvas.path(line, FlowLight(0.35f), false, FlowCanvas::Blend::add, lineScale());
}

void SolarScene::paintDawn()
{
    State& s = state_;
    struct Ray {
        float c;
        float s;
        float light;
        float width;
    };
    // A separate generator, so painting the dawn does not advance the random sequence used by the
    // sparks.
    SceneRandom random(s.seed ^ dawnSalt);
    const double offset = 0.3 + 0.4 * random.unit();
    std::array<Ray, 16> rays{};
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const double j = random.unit();
        const double angle = solarTau * (offset + static_cast<double>(i) + 0.5 * j - 0.25) / 16;
        const double p = random.unit();
        const double q = random.unit();
        rays[i] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)),
                   static_cast<float>(0.8 + p), static_cast<float>(0.8 + q)};
    }
    const float scale = lineScale();
    // The short rays are repainted near the centre after each step while the flow carries the
    // earlier ones outward, which builds long beams. Twelve steps are three full rounds of the
    // wobble pattern, so its offsets cancel.
    for (int n = 0; n < 12; ++n) {
        jitteredStep(1.5f, 0.01f, 0, 0.25f / s.canvas.unit() / 1.5f);
        for (const Ray& ray : rays) {
            const std::array<FlowPoint, 2> line{FlowPoint{0.07f * ray.c, 0.07f * ray.s},
                                                FlowPoint{0.17f * ray.c, 0.17f * ray.s}};
            s.canvas.path(line, FlowLight(ray.light), false, FlowCanvas::Blend::max, ray.width * scale);
        }
        s.canvas.spot(0, 0, 0.228f, FlowLight(0.385f), FlowCanvas::Blend::max);
        s.canvas.spot(0, 0, 0.12f, FlowLight(1.76f), FlowCanvas::Blend::max);
    }
    rest();
}

void SolarScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    // Must come before the dawn, whose line widths and wobble are computed from the canvas size.
    FlowScene::sizeCanvas(s.canvas, context, size);
    if (s.dawn) {
        paintDawn();
        s.rested = true;
        s.dawn = false;
    }
    FlowScene::drawFrame(context, size, style, s.canvas, s.hues.ramp(style, 0.6));
}

double SolarScene::glow() const
{
    return 0;
}

} // namespace modernui
