/*
 * Sends two heads of light, and a third for a while after a drop, along looping orbits and draws
 * their trails into a flowing canvas. update eases the input and calls simulate when the clock
 * yields a tick; simulate moves the canvas first and then adds the new stretch of each trail
 * through chase, with burst on a drop. draw turns the canvas into an image and lays the heads on
 * top. Head i, light channel i and colour i belong together throughout. If nothing has moved yet,
 * draw has rest paint two still tails.
 */
#include "ModernUI/Visualizer/Scenes/ChasersScene.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <QColor>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

constexpr double chasersTau = 2 * std::numbers::pi;

FlowLight chasersLight(int channel, float value)
{
    FlowLight light;
    (channel == 0 ? light.c0 : channel == 1 ? light.c1 : light.c2) = value;
    return light;
}

double chasersLargest(const RGB& c)
{
    return std::max({c.r, c.g, c.b});
}

// Brightest channel to 1 (at least 0.01 is divided by), clamped.
RGB chasersBrightened(const RGB& c)
{
    // The floor avoids dividing by zero and lets near-black stay dark: a top of 0.005 rises only
    // to 0.5.
    const double top = std::max(chasersLargest(c), 0.01);
    return RGB(c.r / top, c.g / top, c.b / top);
}

// A dark style's colour: its hue at full brightness and a vivid saturation.
RGB chasersVivid(const RGB& c)
{
    const double top = chasersLargest(c);
    const double chroma = top - std::min({c.r, c.g, c.b});
    // Raises saturation by half within 0.75 to 1: (0.8, 0.4, 0.4) has 0.5 and gets 0.75, while
    // (0.8, 0.2, 0.2) would reach 1.125 and is capped. Black has no ratio to take, so it gets the
    // minimum.
    const double saturation = top == 0 ? 0.75 : std::min(std::max(1.5 * chroma / top, 0.75), 1.0);
    return RGB::fromHSB(c.hsb().hue, saturation, 1);
}

// Squared, without the root, so limits compared with it must be squared too.
double chasersDistance(const RGB& a, const RGB& b)
{
    const double dr = a.r - b.r;
    const double dg = a.g - b.g;
    const double db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

} // namespace

// Each axis adds two cosines, entries 0 and 1 for x and 2 and 3 for y. With the sizes drawn in the
// constructor, x reaches at most 0.31 + 0.25 = 0.56 times the swing, so even a swing of 1.6 stays
// within 0.9 of the half width.
FlowPoint ChasersScene::Orbit::at(double t, float swing) const
{
    const auto x = static_cast<float>(size[0] * std::cos(frequency[0] * t + phase[0])
                                      + size[1] * std::cos(frequency[1] * t + phase[1]));
    const auto y = static_cast<float>(size[2] * std::cos(frequency[2] * t + phase[2])
                                      + size[3] * std::cos(frequency[3] * t + phase[3]));
    return {swing * x, swing * y};
}

ChasersScene::ChasersScene(std::uint64_t seed)
{
    State& s = state_;
    s.random = SceneRandom(seed);
    s.direction = s.random.unit() < 0.5 ? 1.0f : -1.0f;
    s.turning = s.direction;
    s.hues = FlowHues(s.random);
    s.travel = 40 * s.random.unit();
    for (int i = 0; i < 3; ++i) {
        Orbit orbit;
        // The two ranges of an axis don't overlap, so its cosines can't share a frequency and
        // merge into a single plain swing.
        constexpr std::array<double, 4> low{0.9, 1.15, 1.0, 1.4};
        constexpr std::array<double, 4> high{1.1, 1.35, 1.2, 1.65};
        for (std::size_t k = 0; k < 4; ++k)
            orbit.frequency[k] = s.random.range(low[k], high[k]);
        for (std::size_t k = 0; k < 4; ++k)
            orbit.phase[k] = s.random.range(0, chasersTau);
        constexpr std::array<double, 4> smallest{0.27, 0.21, 0.26, 0.21};
        constexpr std::array<double, 4> largest{0.31, 0.25, 0.30, 0.25};
        for (std::size_t k = 0; k < 4; ++k)
            orbit.size[k] = s.random.range(smallest[k], largest[k]);
        s.orbits.push_back(orbit);
    }
    s.colours = colours(SceneStyle::standard(), s.hues.index);
    // The vectors point away from the centre and grow faster than the distance: at 0.5 the factor
    // is 0.025, at 1 it is 0.038. Beyond 1.4 the factor stays constant.
    s.canvas.setField([](float x, float y) {
        const float k = std::min(std::sqrt(x * x + y * y), 1.4f) * 0.026f + 0.012f;
        return FlowVector{x * k, y * k};
    });
    // chase needs at most 11 points, so this buffer doesn't have to grow while running.
    s.points.reserve(16);
}

// Picks the first colour by hue and then the two that stand furthest from those already chosen, so
// the trails can be told apart.
std::array<RGB, 3> ChasersScene::colours(const SceneStyle& style, int hue)
{
    std::vector<RGB> candidates;
    if (style.isLight) {
        candidates = {style.ink, style.accent};
        candidates.insert(candidates.end(), style.sparks.begin(), style.sparks.end());
    } else {
        std::vector<RGB> all{style.accent};
        all.insert(all.end(), style.sparks.begin(), style.sparks.end());
        for (const RGB& c : all) {
            const double top = chasersLargest(c);
            // Greyish colours are dropped on dark styles, because chasersVivid would give them a
            // strong hue they barely have.
            if (top > 0 && (top - std::min({c.r, c.g, c.b})) / top > 0.22)
                candidates.push_back(c);
        }
        // The list must not stay empty, as its size is the divisor below.
        if (candidates.empty())
            candidates.push_back(style.accent);
    }
    for (RGB& c : candidates)
        c = chasersBrightened(style.isLight ? c : chasersVivid(c));

    const auto count = static_cast<int>(candidates.size());
    // The second remainder handles negative values: -1 with four candidates gives 3.
    const int first = ((hue % count) + count) % count;
    std::array<RGB, 3> chosen{candidates[static_cast<std::size_t>(first)]};
    for (std::size_t n = 1; n < 3; ++n) {
        // A squared distance, so a candidate must lie about 0.14 from every chosen colour to count
        // as different.
        double best = 0.02;
        std::optional<RGB> pick;
        for (const RGB& c : candidates) {
            double nearest = chasersDistance(c, chosen[0]);
            for (std::size_t k = 1; k < n; ++k)
                nearest = std::min(nearest, chasersDistance(c, chosen[k]));
            if (nearest > best) {
                best = nearest;
                pick = c;
            }
        }
        if (pick) {
            chosen[n] = *pick;
        } else {
            // All alike: the first colour's hue moved either way.
            const RGB& c = chosen[0];
            const double top = chasersLargest(c);
            const double saturation = top == 0 ? 0 : (top - std::min({c.r, c.g, c.b})) / top;
            chosen[n] = RGB::fromHSB(c.hsb().hue + (n == 1 ? 0.12 : -0.12), saturation, top);
        }
    }
    return chosen;
}

void ChasersScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const double step = FlowScene::followInput(s, input, dt);
    s.calm = FlowScene::ease(s.calm, input.breakdown, 2, step);
    s.treble = FlowScene::ease(s.treble, s.activity * input.treble, 10, step);
    s.hues.rise(step, s.activity);

    // Not every update brings a tick, so kicked and dropped stay set until simulate takes them.
    const std::optional<double> elapsed = s.clock.tick(step);
    if (elapsed)
        simulate(*elapsed);
}

void ChasersScene::simulate(double w)
{
    State& s = state_;
    // Kept in a local because the flag is cleared below, before the bursts that need it.
    const bool drop = s.dropped;
    // A drop takes precedence: a kick arriving with it isn't counted separately.
    if (s.dropped) {
        s.direction = -s.direction;
        s.thirdOut = true;
        s.thirdBeats = 0;
        s.hues.shift();
        // Taking the larger value means a calm kick can't cut short a stronger flick still dying
        // away.
        s.flick = std::max(s.flick, static_cast<float>(1 - 0.75 * s.calm));
    } else if (s.kicked) {
        s.hues.countBeat();
        s.thirdBeats += 1;
        s.flick = std::max(s.flick, static_cast<float>(1 - 0.75 * s.calm));
    }
    s.kicked = false;
    s.dropped = false;
    // The third head leaves after more than 96 kicks since the drop, or after more than 8 once the
    // music is calm.
    if (s.thirdOut && (s.thirdBeats > 96 || (s.calm > 0.5 && s.thirdBeats > 8)))
        s.thirdOut = false;
    const bool out = s.thirdOut;

    // With activity, level and pulse at 1 and no calm this is 1.5 * 30 * w, or 0.75 for a sixtieth
    // of a second.
    const auto amount =
        static_cast<float>(s.activity * (0.45 * s.pulse + 0.5 * s.level + 0.55) * (1 - 0.45 * s.calm) * 30 * w);
    if (!(amount > 0.001f))
        return; // silence: the picture stands still, heads and all
    s.needsRest = false;
    s.moved = true;

    // Eased, so after a drop the turning slows through zero before it reverses.
    s.turning += (s.direction - s.turning) * static_cast<float>(std::min(1.5 * w, 1.0));
    s.flick *= static_cast<float>(std::exp(-2.5 * w));
    s.third += ((out ? 1.0f : 0.0f) - s.third) * static_cast<float>(std::min((out ? 1.5 : 0.8) * w, 1.0));
    refreshColours(s.style);
    // Must run before chase, which asks the canvas where this step carried the old heads.
    s.canvas.step(amount, 0.978f, 0.007f, s.turning * static_cast<float>(0.025 * s.pulse + 0.03),
                  static_cast<float>(0.01 * s.pulse), FlowPoint{0, 0});

    const double from = s.travel;
    s.travel += w * s.activity * (4 * s.level + 4 + 3 * s.pulse) * (1 - 0.6 * s.calm);
    // The swing at the start of the step, so chase can blend from it to the new one and the trail
    // doesn't jump sideways.
    const float swing0 = s.swing;
    s.swing +=
        (static_cast<float>(1 + 0.6 * s.flick - 0.15 * s.calm) - s.swing) * static_cast<float>(std::min(10 * w, 1.0));
    const auto strength = static_cast<float>(1 + 0.4 * s.level + 0.6 * s.pulse);

    for (int i = 0; i < 2; ++i) {
        chase(i, from, swing0, strength);
        if (drop)
            burst(i);
    }
    if (s.third > 0.02f) {
        chase(2, from, swing0, s.third * strength);
        if (drop)
            burst(2);
    } else {
        // Hides the head and stops the next chase from joining a new trail to the place where the
        // old one ended.
        s.heads[2].strength = 0;
    }
}

void ChasersScene::chase(int i, double from, float swing0, float strength)
{
    State& s = state_;
    const Orbit& orbit = s.orbits[static_cast<std::size_t>(i)];
    const double e = std::abs(s.travel - from);
    // About one piece for each 0.05 of travel, between 2 and 10, so fast heads still draw a smooth
    // curve without the cost growing unbounded.
    const auto n =
        static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(saturatingInt64(e / 0.05) + 1, 2), 10));
    s.points.clear();
    for (int k = 0; k <= n; ++k) {
        const double t = from + (s.travel - from) * k / n;
        const float f = static_cast<float>(k) / static_cast<float>(n);
        s.points.push_back(orbit.at(t, swing0 + (s.swing - swing0) * f));
    }
    Head& head = s.heads[static_cast<std::size_t>(i)];
    // The new piece joins where the last step carried the old head.
    if (head.strength > 0)
        s.points[0] = s.canvas.carried(FlowPoint{head.x, head.y});
    s.canvas.path(s.points, chasersLight(i, strength), false, FlowCanvas::Blend::max, s.canvas.unit() / 46 * 1.6f);
    // The stored strength serves drawHeads as brightness, and its being above zero tells the next
    // chase that there is a trail to join.
    head = Head{s.points.back().x, s.points.back().y, strength};

    // Adding a random fraction before the cut to a whole number keeps the average right. With 0.2
    // travelled and a treble of 0.65 the sum is 0.6 * 0.5 * 3 = 0.9, so one spark appears nine
    // times out of ten.
    const auto sparks = saturatingInt64(std::min(3 * e, 1.0) * std::max(s.treble - 0.15, 0.0) * 3 + s.random.unit());
    for (std::int64_t k = 0; k < sparks; ++k) {
        const double b = s.random.unit() * n;
        // The cap leaves a next point for q even if b reaches n.
        const auto j = static_cast<int>(std::min<std::int64_t>(n - 1, saturatingInt64(b)));
        const auto f = static_cast<float>(b - j);
        const FlowPoint p = s.points[static_cast<std::size_t>(j)];
        const FlowPoint q = s.points[static_cast<std::size_t>(j) + 1];
        const auto jx = static_cast<float>(0.18 * s.random.unit() - 0.09);
        const auto jy = static_cast<float>(0.18 * s.random.unit() - 0.09);
        const auto light = static_cast<float>(1.5 + 1.5 * s.random.unit());
        FlowScene::deposit(s.canvas, FlowPoint{p.x + (q.x - p.x) * f + jx, p.y + (q.y - p.y) * f + jy},
                           chasersLight(i, light), FlowCanvas::Blend::add);
    }
}

void ChasersScene::burst(int i)
{
    State& s = state_;
    const FlowPoint h = s.orbits[static_cast<std::size_t>(i)].at(s.travel, s.swing);
    const double c = s.random.unit();
    std::array<FlowPoint, 2> ray;
    for (int r = 0; r < 12; ++r) {
        // Twelve even directions, turned together by a random part of one gap so that bursts don't
        // all look alike.
        const auto a = static_cast<float>((c + r) / 12 * chasersTau);
        // Long and short rays alternate; each ends in a bright dot 0.05 beyond its tip.
        const float length = r % 2 == 0 ? 0.2f : 0.12f;
        ray[0] = {h.x + 0.03f * std::cos(a), h.y + 0.03f * std::sin(a)};
        ray[1] = {h.x + length * std::cos(a), h.y + length * std::sin(a)};
        s.canvas.path(ray, chasersLight(i, 1.4f), false, FlowCanvas::Blend::max, s.canvas.unit() / 46);
        FlowScene::deposit(s.canvas,
                           FlowPoint{h.x + (length + 0.05f) * std::cos(a), h.y + (length + 0.05f) * std::sin(a)},
                           chasersLight(i, 2.5f), FlowCanvas::Blend::add);
    }
}

void ChasersScene::rest()
{
    State& s = state_;
    std::array<FlowPoint, 2> piece;
    for (int i = 0; i < 2; ++i) {
        const Orbit& orbit = s.orbits[static_cast<std::size_t>(i)];
        // Each tail covers the last 2.6 units of travel in 40 pieces and ends at the current
        // travel, which is where the first real chase starts.
        FlowPoint p = orbit.at(s.travel - 2.6, s.swing);
        for (int k = 1; k <= 40; ++k) {
            const double m = k / 40.0;
            const FlowPoint q = orbit.at(s.travel - 2.6 * (1 - m), s.swing);
            piece = {p, q};
            // Brightening towards the head.
            s.canvas.path(piece, chasersLight(i, static_cast<float>(0.85 * m * m + 0.05)), false,
                          FlowCanvas::Blend::max, s.canvas.unit() / 46 * 1.6f);
            p = q;
        }
        // A strength above zero makes that first chase join its trail to this tail.
        s.heads[static_cast<std::size_t>(i)] = Head{p.x, p.y, 0.8f};
    }
}

void ChasersScene::refreshColours(const SceneStyle& style)
{
    State& s = state_;
    // Rounded to twentieths, so a fade causes at most 21 rebuilds instead of one on each call.
    const double fade = std::round(s.hues.fade * 20) / 20;
    if (s.made && s.made->style.isClose(style, 0.02) && s.made->hue == s.hues.index && s.made->from == s.hues.from
        && s.made->fade == fade)
        return;
    std::array<RGB, 3> result = colours(style, s.hues.index);
    if (fade < 1) {
        const std::array<RGB, 3> old = colours(style, s.hues.from);
        for (std::size_t k = 0; k < 3; ++k) {
            const RGB& p = old[k];
            const RGB& q = result[k];
            const RGB mixed(p.r + fade * (q.r - p.r), p.g + fade * (q.g - p.g), p.b + fade * (q.b - p.b));
            // Halfway between two hues the mix gets darker or duller, so it is brightened again:
            // red and green meet at (0.5, 0.5, 0), which becomes full yellow.
            result[k] = chasersBrightened(style.isLight ? mixed : chasersVivid(mixed));
        }
    }
    s.colours = result;
    s.made = Made{style, s.hues.index, s.hues.from, fade};
    s.glows.clear();
    for (const RGB& colour : s.colours) {
        const RGB c = style.isLight ? RGB(colour.r * 0.4, colour.g * 0.4, colour.b * 0.4) : colour;
        // Fades to fully transparent at the rim so that the glow has no visible edge.
        const std::array<QColor, 3> stops{sceneColor(c.r, c.g, c.b, 1), sceneColor(c.r, c.g, c.b, 0.35),
                                          sceneColor(c.r, c.g, c.b, 0)};
        const std::array<double, 3> locations{0, 0.45, 1};
        if (std::optional<SceneGradient> gradient = SceneGradient::make(stops, locations))
            s.glows.push_back(*gradient);
    }
}

void ChasersScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    FlowScene::sizeCanvas(s.canvas, context, size);
    // Kept because simulate refreshes the colours between draws and has no style of its own.
    s.style = style;
    refreshColours(style);
    if (s.needsRest && !s.moved) {
        // Something to see before any sound: two resting tails.
        rest();
        s.needsRest = false;
    }
    FlowScene::drawGround(context, size, style);
    const QImage picture = s.canvas.image(s.colours, style.isLight);
    // With no picture only the ground is shown, and the heads are left out as well.
    if (picture.isNull())
        return;
    FlowScene::drawPicture(context, size, picture);
    drawHeads(context, size, style.isLight);
}

void ChasersScene::drawHeads(DrawContext& context, QSizeF size, bool isLight) const
{
    const State& s = state_;
    const double w = size.width();
    const double h = size.height();
    for (std::size_t i = 0; i < 3; ++i) {
        const Head& head = s.heads[i];
        if (!(head.strength > 0.02f))
            continue;
        const double o = std::min(head.strength, 1.5f);
        // Both axes scale by half the width, so orbits keep their shape in any frame. In 200 by
        // 100, a head at (0.5, -0.2) lands on (150, 30).
        const QPointF centre(w / 2 + w / 2 * head.x, h / 2 + w / 2 * head.y);
        if (i < s.glows.size()) {
            // The alpha set here must not carry over to the core drawn next or to later heads.
            context.saveGState();
            context.setAlpha(std::min(o * (isLight ? 0.35 : 0.55), 1.0));
            context.drawRadialGradient(s.glows[i], centre, 0, centre, (isLight ? 4 : 5.5) * (0.8 * s.pulse + 1));
            context.restoreGState();
        }
        const RGB& c = s.colours[i];
        // The core and the glow have sizes that don't follow the frame; on a dark style the glow
        // grows from 5.5 to 9.9 as the pulse goes from 0 to 1.
        const double radius = isLight ? 1.3 : 1.2;
        // The core has to stand out from its own trail, so it goes darker on a light style and 70
        // percent of the way to white on a dark one.
        if (isLight)
            context.setFillColor(sceneColor(c.r * 0.4, c.g * 0.4, c.b * 0.4, std::min(0.9 * o, 1.0)));
        else
            context.setFillColor(sceneColor(c.r + (1 - c.r) * 0.7, c.g + (1 - c.g) * 0.7, c.b + (1 - c.b) * 0.7,
                                            std::min(0.95 * o, 1.0)));
        context.fillEllipse(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
    }
}

double ChasersScene::glow() const
{
    return 0;
}

} // namespace modernui
