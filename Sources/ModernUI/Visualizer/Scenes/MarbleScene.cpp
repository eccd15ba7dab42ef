/*
 * Turns audio input into a marbled ink picture held on a feedback canvas. update smooths the input
 * on each call, but the picture changes only in canvasStep, which runs when the clock yields an
 * elapsed time. There the whirls are replaced or stirred and turned into a flow field, the canvas
 * is carried along it, and new ink lines are painted on top. These steps share one state,
 * including the scratch vector points and a single random generator, so the order of calls and of
 * random draws decides the picture. draw sizes the canvas and shows it through a cached colour
 * ramp.
 */
#include "ModernUI/Visualizer/Scenes/MarbleScene.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

constexpr int marbleLinePoints = 76;
constexpr std::array<float, 5> marbleBandRows{-0.72f, -0.46f, 0, 0.46f, 0.72f};

// Indices past the end read as zero, so callers can ask for all 76 points even when the scope is
// short or empty.
float marbleSample(const std::vector<float>& scope, int i)
{
    return static_cast<std::size_t>(i) < scope.size() ? scope[static_cast<std::size_t>(i)] : 0.0f;
}

float marbleBandX(int i)
{
    return static_cast<float>(i) * 2.04f / 75 - 1.02f;
}

} // namespace

MarbleScene::MarbleScene(std::uint64_t seed)
{
    State& s = state_;
    // The seed fixes the generator, then the hues draw from it before the whirls do. Swapping
    // these lines would change the picture that a given seed produces.
    s.random = SceneRandom(seed);
    s.hues = FlowHues(s.random);
    s.whirls = scatter(s.random);
    s.canvas.setField(field(s.whirls));
    s.points.reserve(marbleLinePoints);
}

std::vector<MarbleScene::Whirl> MarbleScene::scatter(SceneRandom& random)
{
    const int n = 4 + random.integer(3);
    const float turnSign = random.unit() < 0.5 ? 1.0f : -1.0f;
    const float rowSign = random.unit() < 0.5 ? 1.0f : -1.0f;
    const auto u = [&random] { return static_cast<float>(random.unit()); };
    std::vector<Whirl> whirls;
    for (int i = 0; i < n; ++i) {
        Whirl w;
        // Each whirl gets its own slot of width 1.6 / n and strays at most a quarter slot from its
        // middle, so homes never share a column. With n = 4, the first lands between -0.7 and
        // -0.5.
        w.homeX = (static_cast<float>(i) + 0.5f + (0.5f * u() - 0.25f)) * 1.6f / static_cast<float>(n) - 0.8f;
        w.homeY = (i % 2 == 0 ? rowSign : -rowSign) * (0.1f + 0.45f * u());
        float sense = i % 2 == 0 ? turnSign : -turnSign;
        // Only the third whirl onward may break the alternating sense, so the first two always
        // turn against each other.
        if (i >= 2 && u() < 0.2f)
            sense = -sense;
        w.turn = sense * (0.01f + 0.006f * u());
        w.push = u() < 0.3f ? 0.002f + 0.002f * u() : 0;
        w.sway = 0.08f + 0.1f * u();
        w.phase = 2 * std::numbers::pi_v<float> * u();
        w.core = 0.08f + 0.06f * u();
        whirls.push_back(w);
    }
    return whirls;
}

FlowField MarbleScene::field(const std::vector<Whirl>& whirls)
{
    struct Centre {
        float x, y, turn, push, core2;
    };
    std::vector<Centre> centres;
    for (const Whirl& w : whirls)
        centres.push_back({w.homeX + w.sway * std::cos(w.phase), w.homeY + w.sway * std::sin(w.phase), w.turn, w.push,
                           w.core * w.core});
    // The lambda holds its own copy of the centres, so later changes to the whirls do not reach a
    // field already handed to the canvas; a new field must be built and passed on.
    return [centres](float x, float y) {
        float fx = 0;
        float fy = 0;
        for (const Centre& c : centres) {
            const float dx = x - c.x;
            const float dy = y - c.y;
            // The squared core radius keeps the divisor above zero at the very centre. The swirl
            // peaks at turn / (2 * core) one core radius out: 0.01 and 0.1 give 0.05, while 0.016
            // and 0.08 would give 0.1 and are cut to 0.05 below.
            const float d = dx * dx + dy * dy + c.core2;
            fx += (c.push * dx + c.turn * -dy) / d;
            fy += (c.push * dy + c.turn * dx) / d;
        }
        const float length = std::sqrt(fx * fx + fy * fy);
        if (length > 0.05f) {
            const float k = 0.05f / length;
            fx *= k;
            fy *= k;
        }
        return FlowVector{fx, fy};
    };
}

std::vector<MarbleScene::Whirl> MarbleScene::stir(std::vector<Whirl> whirls, bool drift, SceneRandom& random)
{
    for (Whirl& w : whirls) {
        const auto jump = static_cast<float>(1.2 + 0.7 * random.unit());
        // The centre moves round its circle in the same sense as the whirl turns, by 1.2 to 1.9
        // radians. This happens before a possible flip of turn, so a flipped whirl still jumps in
        // its old sense.
        w.phase += w.turn > 0 ? jump : -jump;
        if (drift) {
            w.homeX = std::clamp(w.homeX + static_cast<float>(0.6 * random.unit() - 0.3), -0.75f, 0.75f);
            w.homeY = std::clamp(w.homeY + static_cast<float>(0.6 * random.unit() - 0.3), -0.6f, 0.6f);
            if (random.unit() < 0.15)
                w.turn = -w.turn;
        }
    }
    return whirls;
}

void MarbleScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // Must come first: the easing below uses both the returned step and the activity held in the
    // state.
    const double step = FlowScene::followInput(s, input, dt);
    s.calm = FlowScene::ease(s.calm, input.breakdown, 2, step);
    s.treble = FlowScene::ease(s.treble, s.activity * input.treble, 10, step);
    s.hues.fade = std::min(s.hues.fade + s.activity * step * s.hueRate, 1.0);
    // At full activity a surge of 1 runs out in 1.6 seconds; at lower activity it lasts longer,
    // and in silence it is held.
    s.surge = std::max(s.surge - step * s.activity / 1.6, 0.0);

    const std::optional<double> elapsed = s.clock.tick(step);
    if (elapsed)
        canvasStep(input, *elapsed);
}

void MarbleScene::canvasStep(const VisualizerInput& input, double e)
{
    State& s = state_;
    // A drop takes the place of the kick's hue count and of any stir due, and restarts both
    // counters, since the fresh whirls and hues already are the change.
    if (s.dropped) {
        s.whirls = scatter(s.random);
        s.canvas.morph(field(s.whirls), 8);
        s.hues.shift();
        s.hueRate = 1.6;
        s.sinceHue = 0;
        dropBands(input.scope);
        s.surge = 1;
        s.sinceStir = 0;
        s.stirs = 0;
    } else {
        if (s.kicked)
            s.hues.beats += 1;
        // sinceStir counts flow, not seconds, so silence does not bring a stir closer. A kick may
        // trigger one after 14 units, otherwise it comes at 36; every sixth stir since the drop
        // also moves the homes.
        if (s.sinceStir >= 36 || (s.sinceStir >= 14 && s.kicked)) {
            s.stirs += 1;
            s.whirls = stir(s.whirls, s.stirs % 6 == 0, s.random);
            s.canvas.morph(field(s.whirls), 18);
            s.sinceStir = 0;
        }
        if (s.hues.beats > 31 || s.sinceHue >= 600) {
            s.hues.shift();
            s.hueRate = 0.5;
            s.sinceHue = 0;
        }
    }
    if (s.kicked && s.calm < 0.5) {
        s.ripple = 1;
        s.rippleRun = 0;
    }
    s.kicked = false;
    s.dropped = false;

    // At level 0.5 without pulse, surge or calm the drive is 0.7, and a step of 1/30 second at
    // full activity then moves 0.7 units of flow. Full calm leaves a fifth of that, but does not
    // weaken the surge part.
    const double drive = 2 * s.surge * s.surge + (0.45 + 0.5 * s.level + 0.3 * s.pulse) * (1 - 0.8 * s.calm);
    const auto amount = static_cast<float>(e * 30 * s.activity * drive);
    if (amount > 0.001f) {
        s.rested = false;
        s.played = true;
        // A weak drive keeps the ink longer per unit of flow.
        const double p = std::max(drive, 0.55) / drive;
        // p is 1 from a drive of 0.55 upward and grows below it so that drive times p stays 0.55.
        // At 0.275 p is 2, and the factor passed is 0.985 squared, about 0.970. The amount test
        // above already rules out division by zero.
        s.canvas.step(amount, static_cast<float>(std::pow(0.985, p)), static_cast<float>(0.002 * p), 0, 0,
                      FlowPoint{0, 0});
        lines(&input.scope, static_cast<float>(s.activity * (0.9 + 0.3 * s.level + 0.4 * s.pulse) * (1 - 0.4 * s.calm)),
              1, FlowCanvas::Blend::max);
        s.sinceStir += amount;
        s.sinceHue += amount;
        // The power makes the decay depend on elapsed time, not on the number of steps: 0.82 per
        // thirtieth of a second. It follows lines, so a new ripple is first painted at full
        // height.
        s.ripple *= static_cast<float>(std::pow(0.82, 30 * e));
        s.rippleRun += static_cast<float>(30 * e);
    } else if (!s.rested) {
        // With too little flow the canvas is not stepped and the picture stands still. The rested
        // flag lets the closing lines or the opening page be painted once, not again on each
        // silent step.
        if (s.played)
            lines(nullptr, 0.85f, 1.2f, FlowCanvas::Blend::max);
        else
            restingPage();
        s.rested = true;
    }
}

void MarbleScene::dropBands(const std::vector<float>& scope)
{
    State& s = state_;
    for (std::size_t k = 0; k < marbleBandRows.size(); ++k) {
        s.points.clear();
        for (int i = 0; i < marbleLinePoints; ++i) {
            // Each band starts 11 samples after the one before and wraps at 76, so the five bands
            // show different shapes from the same scope. The last starts at sample 44 and reaches
            // sample 0 at i = 32.
            const float v = marbleSample(scope, (11 * static_cast<int>(k) + i) % marbleLinePoints);
            s.points.push_back({marbleBandX(i), marbleBandRows[k] + 0.05f * v});
        }
        s.canvas.path(s.points, FlowLight(1.5f), false, FlowCanvas::Blend::max, 1.4f);
    }
}

void MarbleScene::restingPage()
{
    // Before any music: a calm marbled page of five waved bands and the two lines.
    State& s = state_;
    for (std::size_t k = 0; k < marbleBandRows.size(); ++k) {
        s.points.clear();
        for (int j = 0; j < marbleLinePoints; ++j) {
            const float x = marbleBandX(j);
            s.points.push_back({x, marbleBandRows[k] + 0.025f * std::sin(1.9f * static_cast<float>(k) + 2.2f * x)});
        }
        s.canvas.path(s.points, FlowLight(0.5f), false, FlowCanvas::Blend::add, 1.4f);
    }
    lines(nullptr, 0.95f, 1.6f, FlowCanvas::Blend::add);
}

void MarbleScene::lines(const std::vector<float>* scope, float strength, float width, FlowCanvas::Blend blend)
{
    State& s = state_;
    const auto smoothing = static_cast<float>(0.35 + 0.5 * s.calm);
    const auto amplitude = static_cast<float>(0.16 * (1 - 0.6 * s.calm));
    // A random shift of up to one point spacing keeps the points from falling on the same columns
    // at every step.
    const float start = scope ? -1.04f + 0.0272f * static_cast<float>(s.random.unit()) : -1.04f;
    const auto sample = [scope](int i) { return scope ? marbleSample(*scope, i) : 0.0f; };
    for (const bool forward : {true, false}) {
        const float row = forward ? -0.2f : 0.2f;
        s.points.clear();
        float v = sample(forward ? 0 : marbleLinePoints - 1);
        for (int r = 0; r < marbleLinePoints; ++r) {
            const float x = start + 0.0272f * static_cast<float>(r);
            // The running average starts from the first sample read, so the line has no jump at
            // its beginning. Full calm raises the weight of the past from 0.35 to 0.85. The second
            // line reads the scope backwards.
            if (r >= 1)
                v = smoothing * v + (1 - smoothing) * sample(forward ? r : marbleLinePoints - 1 - r);
            const float y = row + amplitude * v + 0.06f * s.ripple * std::sin(9 * std::abs(x) - 0.9f * s.rippleRun);
            s.points.push_back({x, y});
        }
        s.canvas.path(s.points, FlowLight(strength), false, blend, width);
        // sparkle picks its places from points, so it has to run before the next pass clears them.
        if (scope)
            sparkle();
    }
}

void MarbleScene::sparkle()
{
    State& s = state_;
    const double a = s.treble * (1 - 0.85 * s.calm);
    if (!(a > 0.12))
        return;
    // Between 0.12 and 0.2 this rounds down to no glint at all; a strength of 0.5 gives two.
    const std::int64_t glints = saturatingInt64(std::floor(5 * a));
    for (std::int64_t k = 0; k < glints; ++k) {
        const FlowPoint p = s.points[static_cast<std::size_t>(s.random.integer(static_cast<int>(s.points.size())))];
        const auto jitter = static_cast<float>(0.1 * s.random.unit() - 0.05);
        FlowScene::deposit(s.canvas, FlowPoint{p.x, p.y + jitter}, FlowLight(static_cast<float>(a + 0.6)),
                           FlowCanvas::Blend::max);
    }
}

RGB MarbleScene::colour(const SceneStyle& style, int index)
{
    const RGB c = FlowHues::colour(style, index);
    if (style.isLight)
        return c;
    const double spread = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
    return spread < 0.15 ? style.accent : c;
}

RGB MarbleScene::wheel(const RGB& a, const RGB& b, double t)
{
    if (!(t > 0))
        return a;
    if (t >= 1)
        return b;
    const RGB::HSB ha = a.hsb();
    const RGB::HSB hb = b.hsb();
    // A grey takes the other colour's hue, so it fades in without a detour round the wheel.
    const double hueA = ha.saturation < 0.05 ? hb.hue : ha.hue;
    const double hueB = hb.saturation < 0.05 ? ha.hue : hb.hue;
    double d = hueB - hueA;
    // Hues are fractions of a full circle, so removing the nearest whole turn picks the shorter
    // way round. From 0.95 to 0.05 the difference of -0.9 becomes 0.1, and the halfway hue wraps
    // to 0.
    d -= std::round(d);
    if (std::abs(d) <= 0.3) {
        double h = hueA + t * d;
        h -= std::floor(h);
        return RGB::fromHSB(h, ha.saturation + t * (hb.saturation - ha.saturation),
                            ha.brightness + t * (hb.brightness - ha.brightness));
    }
    // Hues further apart than 0.3 are mixed channel by channel, which avoids passing through
    // unrelated hues in between.
    return RGB(a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b));
}

std::vector<std::uint32_t> MarbleScene::colours(const RGB& fresh, const RGB& old, const SceneStyle& style)
{
    const auto inked = [&style](const RGB& c) {
        const RGB m = c.mixed(style.ink, 0.45);
        return RGB(m.r * 0.85, m.g * 0.85, m.b * 0.85);
    };
    const auto vivid = [](const RGB& c) {
        const RGB::HSB h = c.hsb();
        const RGB v = RGB::fromHSB(h.hue, h.saturation * 1.25, h.brightness);
        // Scaling by the largest channel brings it to 1, so dark palette colours glow as strongly
        // as bright ones. The floor of 0.01 prevents division by zero for black.
        const double top = std::max(std::max({v.r, v.g, v.b}), 0.01);
        return RGB(v.r / top, v.g / top, v.b / top);
    };
    const RGB f = style.isLight ? inked(fresh) : vivid(fresh);
    const RGB o = style.isLight ? inked(old) : vivid(old);
    std::vector<std::uint32_t> ramp;
    ramp.reserve(256);
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        // Entries up to x = 0.2 are purely the old colour and those from 0.7 purely the fresh one,
        // with a smooth crossing that is even at 0.45.
        const double m = std::clamp((x - 0.2) / 0.5, 0.0, 1.0);
        const double n = m * m * (3 - 2 * m);
        const RGB c(o.r + (f.r - o.r) * n, o.g + (f.g - o.g) * n, o.b + (f.b - o.b) * n);
        if (style.isLight) {
            const double alpha = 0.92 * std::min(1.15 * std::pow(x, 0.75), 1.0);
            ramp.push_back(FlowCanvas::pack(static_cast<float>(c.r * alpha), static_cast<float>(c.g * alpha),
                                            static_cast<float>(c.b * alpha), static_cast<float>(alpha)));
            continue;
        }
        // Four bright bands across the ramp, whitening at the top.
        const double bright =
            (0.6 + 0.4 * (0.5 + 0.5 * std::cos(8 * std::numbers::pi * x))) * std::min(1.2 * std::pow(x, 0.75), 1.0);
        RGB lit(c.r * bright, c.g * bright, c.b * bright);
        const double w = std::min(std::max(x - 0.7, 0.0) / 0.3 * 0.6, 1.0);
        lit = RGB(lit.r + (1 - lit.r) * w, lit.g + (1 - lit.g) * w, lit.b + (1 - lit.b) * w);
        // Alpha follows the brightest channel and is never below it, so the colours are valid as
        // premultiplied without being scaled again. It is full from a channel value of about 0.45.
        const double alpha = std::min(2.2 * std::max({lit.r, lit.g, lit.b}), 1.0);
        ramp.push_back(FlowCanvas::pack(static_cast<float>(lit.r), static_cast<float>(lit.g), static_cast<float>(lit.b),
                                        static_cast<float>(alpha)));
    }
    return ramp;
}

FlowRamp MarbleScene::ramp(const SceneStyle& style)
{
    State& s = state_;
    // Rounding the fade to twentieths lets frames share a cached ramp, so a whole fade needs at
    // most 21 ramps. A fade of 0.62 uses the ramp for 0.60.
    const double q = std::round(20 * s.hues.fade) / 20;
    if (s.palette && s.palette->style.isClose(style, 0.02) && s.palette->index == s.hues.index
        && s.palette->from == s.hues.from && s.palette->fade == q)
        return s.palette->ramp;
    const RGB fresh = wheel(colour(style, s.hues.from), colour(style, s.hues.index), q);
    const RGB old = wheel(colour(style, s.hues.from + 1), colour(style, s.hues.index + 1), q);
    FlowRamp made(colours(fresh, old, style), 1);
    s.palette = FlowHues::Cache{style, s.hues.index, s.hues.from, q, made};
    return made;
}

void MarbleScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    FlowScene::sizeCanvas(state_.canvas, context, size);
    FlowScene::drawFrame(context, size, style, state_.canvas, ramp(style));
}

double MarbleScene::glow() const
{
    return 0;
}

} // namespace modernui
