/*
 * Flies rings out of a wandering vanishing point towards the viewer, each ring carrying the
 * spectrum as it was when the ring was made or last hit by a beat. update() smooths loudness into
 * an activity that scales the motion, ages the rings by a travel from 0 to 1, removes those that
 * arrive and starts new ones on beats or at groove marks. draw() turns travel into radius, centre,
 * width and opacity and keeps no time of its own. In silence the rings stop and dim rather than
 * vanish.
 */
#include "ModernUI/Visualizer/Scenes/TunnelScene.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace modernui {

namespace {

constexpr double tunnelPi = std::numbers::pi;

// A NaN dt would poison the activity and every ring for good, a negative one fly them backwards.
double tunnelDt(double dt)
{
    return std::isfinite(dt) && dt > 0 ? dt : 0.0;
}

// Expects x within 0 to 1, where it eases at both ends. Outside it runs off, with x = 2 giving -4,
// so callers clamp first.
double tunnelSmoothstep(double x)
{
    return x * x * (3 - 2 * x);
}

// The unit circle is computed on the first call and shared afterwards, which spares draw() a sine
// and cosine per vertex.
const std::array<QPointF, TunnelScene::rimCount>& tunnelRim()
{
    static const auto rim = [] {
        std::array<QPointF, TunnelScene::rimCount> points;
        for (int j = 0; j < TunnelScene::rimCount; ++j) {
            const double t = 2 * tunnelPi * j / TunnelScene::rimCount;
            points[static_cast<std::size_t>(j)] = QPointF(std::cos(t), std::sin(t));
        }
        return points;
    }();
    return rim;
}

// The non-negative remainder of i by n.
std::int64_t tunnelWrap(std::int64_t i, std::int64_t n)
{
    // The remainder takes the sign of i in C++, so -1 by 5 gives -1 and is lifted to 4.
    const std::int64_t r = i % n;
    return r < 0 ? r + n : r;
}

} // namespace

TunnelScene::TunnelScene(std::uint64_t seed)
{
    State& s = state_;
    SceneRandom random(seed);
    s.verav = random.unit() * 2 * tunnelPi;
    s.hueStep = random.unit() < 0.5 ? 0.42 : -0.42;
    s.ringCount = random.integer(8);
    // Seeds five rings with flat outlines along the way, so the first frame already shows a
    // tunnel. The count goes up before the hue is taken, as in makeRing(), and later rings
    // continue the colour sequence.
    for (const double travel : {0.2, 0.4, 0.58, 0.74, 0.88}) {
        ++s.ringCount;
        Ring ring;
        ring.travel = travel;
        ring.shape.assign(19, 0.0);
        ring.hue = s.hueStep * static_cast<double>(s.ringCount);
        ring.weight = 0.15;
        ring.bright = 0.5;
        s.rings.push_back(std::move(ring));
    }
    s.rings.reserve(maxRings);
    s.outer.reserve(rimCount);
    s.inner.reserve(rimCount);
}

// Samples the spectrum from position 1 at index 0 down to 0 at index 18, then smooths it with
// weights 1, 4, 1 over 6. The ends count their own value again for the missing neighbour, so a
// flat spectrum stays flat. A lone 0.6 in the middle spreads to 0.1, 0.4, 0.1.
std::vector<double> TunnelScene::shape(const VisualizerInput& input)
{
    std::array<double, 19> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = input.band(1 - static_cast<double>(i) / 18);
    std::vector<double> smooth(19);
    smooth[0] = (5 * raw[0] + raw[1]) / 6;
    for (std::size_t i = 1; i < raw.size(); ++i)
        smooth[i] = (raw[i - 1] + 4 * raw[i] + raw[std::min<std::size_t>(i + 1, 18)]) / 6;
    return smooth;
}

// Treats the sparks as a ring of colours: the whole part of the hue picks one, the fraction blends
// into the next. With three sparks, hue -0.42 has floor -1, which wraps to index 2, and blends
// 0.58 towards index 0.
RGB TunnelScene::colourAt(double hue, const SceneStyle& style)
{
    const auto n = static_cast<std::int64_t>(std::max<std::size_t>(style.sparks.size(), 1));
    const double floored = std::floor(hue);
    const std::int64_t i = saturatingInt64(floored);
    const RGB a = style.spark(static_cast<int>(tunnelWrap(i, n)));
    // The index is wrapped before 1 is added, so a saturated value cannot overflow.
    const RGB b = style.spark(static_cast<int>(tunnelWrap(tunnelWrap(i, n) + 1, n)));
    RGB colour = a.mixed(b, std::clamp(hue - floored, 0.0, 1.0));
    if (style.isLight)
        colour = RGB(colour.r * 0.85, colour.g * 0.85, colour.b * 0.85);
    return colour;
}

// Appends a ring in the next colour of the sequence and restarts the clock that keeps rings apart.
void TunnelScene::makeRing(const VisualizerInput& input, double weight, double bright, double kick)
{
    State& s = state_;
    ++s.ringCount;
    Ring ring;
    ring.shape = shape(input);
    ring.hue = s.hueStep * static_cast<double>(s.ringCount);
    ring.weight = weight;
    ring.bright = bright;
    ring.kick = kick;
    s.rings.push_back(std::move(ring));
    s.sinceRing = 0;
}

void TunnelScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    dt = tunnelDt(dt);
    const double level = input.level;
    const double bass = input.bass;

    // Gates the loudness: nothing below 0.02, everything from 0.1.
    const double a = tunnelSmoothstep(std::clamp((level - 0.02) / 0.08, 0.0, 1.0));
    const double tau = a > s.activity ? 0.1 : 0.08;
    s.activity += (a - s.activity) * (1 - std::exp(-dt / tau));
    s.pulse = s.activity * static_cast<double>(input.pulse);
    s.sinceRing += dt;

    // Seconds a ring needs from far to near: five and a half beats, with the beat held between 0.3
    // and 1 s. A beat of 0.5 s gives 2.75 s, and a missing beat interval of 0 gives the shortest,
    // 1.65 s.
    const double journey = input.beatInterval <= 0.3 ? 1.65 : std::min(input.beatInterval, 1.0) * 5.5;
    // At level 0.5 with full activity and no pulse the first factor is 1, so a ring takes exactly
    // the journey time. A full pulse speeds it up by 90 percent for as long as it lasts.
    const double step = dt * (0.8 + 0.4 * level) * s.activity / journey * (1 + 0.9 * s.pulse);
    for (Ring& ring : s.rings)
        ring.travel += step;
    // By travel 1 the ring has faded out in draw(), so its removal does not show. The remaining
    // order is kept, which leaves the latest addition at the back.
    std::erase_if(s.rings, [](const Ring& ring) { return ring.travel >= 1; });
    s.verav += dt * (0.35 + 0.6 * level) * s.activity;

    const double g0 = s.lastGroove;
    const double g = input.groove;
    // Stored before the early return, so after a quiet spell the groove is compared with the
    // previous frame and not with an old value.
    s.lastGroove = g;

    // New rings need activity, and the bound keeps the list at 16 at most. The negated form also
    // stops on NaN.
    if (!(s.activity > 0.5) || s.rings.size() > 15)
        return;
    if (input.beat) {
        // A beat just after a new ring strengthens that ring instead of adding a second one almost
        // on top of it. The weight can only grow here.
        if (!s.rings.empty() && s.sinceRing < 0.15) {
            Ring& newest = s.rings.back();
            newest.kick = 1;
            newest.weight = std::max(newest.weight, bass);
            newest.shape = shape(input);
        } else {
            makeRing(input, bass, 0.55 + 0.45 * level, 1);
        }
    } else if (g < g0 - 0.5 && s.sinceRing > 0.2) {
        // A fall of more than a half, such as from 0.95 to 0.02, is the groove wrapping round. It
        // starts a weaker ring when no beat is reported, unless one was made within the last 0.2
        // s.
        makeRing(input, 0.8 * bass, 0.45 + 0.45 * level, 0);
    } else if (g0 < 0.5 && 0.5 <= g && s.sinceRing > 0.2 && level > 0.25) {
        // The middle of the groove adds a still fainter ring, and only when the music is loud
        // enough.
        makeRing(input, 0.45 * bass, 0.3 + 0.35 * level, 0);
    }
}

// Sines of unrelated speeds make a path that does not visibly repeat. The point stays within 14
// percent of the width and 11.5 percent of the height from the centre.
QPointF TunnelScene::vanishingPoint(QSizeF size) const
{
    const double w = size.width();
    const double h = size.height();
    const double v = state_.verav;
    return QPointF(w / 2 + w * (0.11 * std::sin(v) + 0.03 * std::sin(2.7 * v + 1)),
                   h / 2 + h * (0.025 * std::sin(2.1 * v) + 0.09 * std::sin(0.73 * v + 1.4)));
}

void TunnelScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const double w = size.width();
    const double h = size.height();
    if (!(w > 0) || !(h > 0))
        return;
    const QPointF vanishing = vanishingPoint(size);

    if (s.activity > 0.01) {
        RGB colour = style.ink;
        double radius = 0.2 * w;
        double alpha = s.activity * (0.07 + 0.08 * s.pulse);
        if (!style.isLight) {
            // On a dark style the light at the end takes the colour of the latest ring, half
            // whitened, so it changes as rings are born.
            colour = colourAt(s.hueStep * static_cast<double>(s.ringCount), style).mixed(RGB::white, 0.5);
            radius = w * (0.2 + 0.06 * s.pulse);
            alpha = s.activity * (0.14 + 0.26 * s.pulse);
        }
        if (radius > 0 && alpha > 0) {
            const std::array<QColor, 3> colours{sceneColor(colour.r, colour.g, colour.b, alpha),
                                                sceneColor(colour.r, colour.g, colour.b, 0.35 * alpha),
                                                sceneColor(colour.r, colour.g, colour.b, 0)};
            const std::array<double, 3> stops{0, 0.45, 1};
            if (const auto gradient = SceneGradient::make(colours, stops)) {
                // Nothing lies beyond the end circle: painting only its square saves a full fill.
                context.saveGState();
                context.clip(QRectF(vanishing.x() - radius, vanishing.y() - radius, 2 * radius, 2 * radius));
                context.drawRadialGradient(*gradient, vanishing, 0, vanishing, radius);
                context.restoreGState();
            }
        }
    }

    const auto& rim = tunnelRim();
    const double reach = 0.76 * std::max(w, h);
    const double unit = std::min(w, h) / 92;
    const double k = (0.4 + 0.6 * s.activity) * 0.5;
    // In silence the rings keep 30 percent of their opacity.
    const double m = 0.3 + 0.7 * s.activity;
    for (const Ring& ring : s.rings) {
        // Rings fade in over the first 22 percent of the way and out over the last 18 percent,
        // which hides both their birth and their removal.
        const double alpha = std::min(m * ring.bright * (1 + 0.25 * ring.kick + 0.35 * s.pulse)
                                          * tunnelSmoothstep(std::clamp(ring.travel / 0.22, 0.0, 1.0))
                                          * (1 - tunnelSmoothstep(std::clamp((ring.travel - 0.82) / 0.18, 0.0, 1.0))),
                                      1.0);
        // The power makes rings crawl in the distance and rush past near the viewer: halfway
        // along, the radius is only about 21 percent of the full reach.
        const double radius = reach * (0.012 + 0.988 * std::pow(ring.travel, 2.3));
        if (!(alpha > 0.01) || !(radius > 0.5))
            continue;
        // Far rings sit at the vanishing point and near ones at the picture's centre. At travel
        // 0.5 a quarter of the offset is left, so the tunnel appears to bend.
        const double near = (1 - ring.travel) * (1 - ring.travel);
        const QPointF centre(w / 2 + (vanishing.x() - w / 2) * near, h / 2 + (vanishing.y() - h / 2) * near);
        // The line is kept at least 1 point wide before halving, so distant rings do not break up.
        const double half = std::max(unit * (1 + 0.3 * s.pulse) * (0.25 + 1.25 * ring.travel)
                                         * (0.45 + 2.6 * std::pow(ring.weight, 1.4) + 0.8 * ring.kick),
                                     1.0)
                            * 0.5;
        const std::size_t n = ring.shape.size();
        double mean = 0;
        for (const double value : ring.shape)
            mean += value;
        mean = n > 0 ? mean / static_cast<double>(n) : 0;
        // Small rings use every second vertex, as the missing detail would not be seen.
        const int stride = radius >= 7 ? 1 : 2;
        s.outer.clear();
        s.inner.clear();
        for (int j = 0; j < rimCount; j += stride) {
            double value = 0;
            if (n >= 2) {
                // Beyond vertex 24 the count runs back, so the left and right halves mirror each
                // other and the outline closes without a step.
                const int mirrored = j <= 24 ? j : rimCount - j;
                const double q =
                    std::clamp((1 - std::cos(tunnelPi * mirrored / 24)) / 2, 0.0, 1.0) * static_cast<double>(n - 1);
                // At the bottom q reaches n - 1. Holding i at n - 2 keeps i + 1 in range, and the
                // fraction becomes 1.
                const std::size_t i = std::min(static_cast<std::size_t>(q), n - 2);
                value = ring.shape[i] + (q - static_cast<double>(i)) * (ring.shape[i + 1] - ring.shape[i]);
            } else if (n == 1) {
                value = ring.shape[0];
            }
            // Taking off 0.6 of the mean keeps loud music from merely inflating the ring, so the
            // shape of the spectrum shows rather than its volume.
            const double local = radius * (0.94 + k * (value - 0.6 * mean));
            // Vertex 0 at the top, running clockwise on screen.
            const QPointF& unitPoint = rim[static_cast<std::size_t>(j)];
            const QPointF direction(unitPoint.y(), -unitPoint.x());
            s.outer.push_back(centre + (local + half) * direction);
            s.inner.push_back(centre + (local - half) * direction);
        }
        RGB colour = colourAt(ring.hue, style);
        if (!style.isLight)
            colour = colour.mixed(RGB::white, std::min(0.3 * ring.kick, 1.0));
        // Both outlines go into one path, and the even-odd fill leaves the band between them.
        context.beginPath();
        context.addLines(s.outer);
        context.closePath();
        context.addLines(s.inner);
        context.closePath();
        context.setFillColor(sceneColor(colour.r, colour.g, colour.b, alpha));
        context.fillPath(FillRule::evenOdd);
    }
}

double TunnelScene::glow() const
{
    return 0.75;
}

} // namespace modernui
