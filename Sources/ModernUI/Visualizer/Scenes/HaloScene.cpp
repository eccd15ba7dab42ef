/*
 * Draws a ring with mirrored spectrum bars around it, falling caps above the bars, a glowing disc
 * inside and waves that spread on beats. Each update turns the input into smoothed lengths, cap
 * heights, a slow rotation and wave ages; draw only reads those and converts them to points, so
 * all motion over time belongs in update. The colours and the disc gradient are cached with the
 * style they were made from.
 */
#include "ModernUI/Visualizer/Scenes/HaloScene.hpp"

#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace modernui {

namespace {

QColor haloColor(const RGB& colour, double alpha)
{
    return sceneColor(colour.r, colour.g, colour.b, alpha);
}

RGB haloTowardWhite(const RGB& colour, double f)
{
    return RGB(colour.r + (1 - colour.r) * f, colour.g + (1 - colour.g) * f, colour.b + (1 - colour.b) * f);
}

QRectF haloCircle(QPointF centre, double radius)
{
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

} // namespace

HaloScene::HaloScene(std::uint64_t seed)
{
    SceneRandom random(seed);
    // The angle is drawn before the direction; swapping the two would change the picture a given
    // seed produces.
    state_.angle = 0.8 * random.unit() - 0.4;
    state_.spin = random.unit() < 0.5 ? 1 : -1;
    // A bar adds two points to each list on each of its two sides, hence four per bar, and drawing
    // never has to grow the lists.
    state_.roots.reserve(4 * bars);
    state_.tips.reserve(4 * bars);
}

double HaloScene::position(int bar)
{
    // Bars sit at the middle of steps of 1/30, counted from the top of the band range: bar 0 is at
    // 0.983 and bar 29 at 0.017.
    return 1 - (bar + 0.5) / 30;
}

void HaloScene::update(const VisualizerInput& input, double dt)
{
    // The renderer passes dt on unchecked; a NaN or negative one would poison the lengths for good.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    State& s = state_;
    const double k = 60 * dt;
    // Powers of the elapsed time make the smoothing independent of the tick rate. At 60 ticks a
    // second a bar covers 65% of the gap when rising and 14% when falling, and two half ticks
    // equal one whole.
    const auto rise = static_cast<float>(1 - std::pow(0.35, k));
    const auto fall = static_cast<float>(1 - std::pow(0.86, k));
    const auto fdt = static_cast<float>(dt);
    for (int i = 0; i < bars; ++i) {
        const auto b = static_cast<std::size_t>(i);
        const double p = position(i);
        // Blends in the band values half a bar to either side, which softens jumps between
        // neighbours.
        const float sampled =
            0.5f * input.band(p) + 0.25f * input.band(p - 1.0 / 60) + 0.25f * input.band(p + 1.0 / 60);
        // Takes off a noise floor that is slightly lower for high positions, then stretches the
        // rest. A sample of 0.5 at position 0.5 gives 0.4 / 0.82, about 0.49.
        const float target = (0.08f * static_cast<float>(p) + sampled - 0.14f) / 0.82f;
        // A bar that is not finite counts as silent.
        s.targets[b] = std::isfinite(target) ? std::clamp(target, 0.0f, 1.0f) : 0.0f;

        float& length = s.lengths[b];
        length += (length < s.targets[b] ? rise : fall) * (s.targets[b] - length);
        // A bar that reaches its cap carries it along and resets its fall speed. Otherwise the cap
        // accelerates downwards, to 0.8 lengths a second after half a second, but never drops
        // below the bar.
        if (length >= s.caps[b]) {
            s.caps[b] = length;
            s.capFalls[b] = 0;
        } else {
            s.capFalls[b] += 1.6f * fdt;
            s.caps[b] = std::max(length, s.caps[b] - s.capFalls[b] * fdt);
        }
    }

    const auto f = static_cast<float>(1 - std::pow(0.8, k));
    s.bass += f * (input.bass - s.bass);
    s.level += f * (input.level - s.level);
    s.pulse = input.pulse;

    // Turns only while there is sound, at most 0.35 rad/s.
    const double level = std::clamp(static_cast<double>(s.level), 0.0, 1.0);
    // The last factor grows from 0 to 1 as the level reaches 1/12; without it the base speed of
    // 0.05 would keep the ring turning in silence.
    s.angle += dt * s.spin * (0.05 + 0.3 * level) * std::min(12 * level, 1.0);

    // Ageing comes before the new wave is added, so that one is first drawn at age 0. Removing
    // waves at 0.75 s keeps the fading powers in draw from getting a negative base.
    for (double& age : s.waves)
        age += dt;
    std::erase_if(s.waves, [](double age) { return age >= 0.75; });
    if (input.beat)
        s.waves.push_back(0);
}

std::optional<SceneGradient> HaloScene::disc(const SceneStyle& style)
{
    const RGB c = style.isLight ? style.accent : haloTowardWhite(style.accent, 0.3);
    const double a0 = style.isLight ? 0.22 : 0.5;
    const double a1 = style.isLight ? 0.1 : 0.2;
    const std::array<QColor, 3> colours{haloColor(c, a0), haloColor(c, a1), haloColor(c, 0)};
    const std::array<double, 3> locations{0, 0.6, 1};
    return SceneGradient::make(colours, locations);
}

void HaloScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    // The gradient and colours depend on the style alone, so they are rebuilt only when it differs
    // from the stored copy.
    if (!s.paints || !(s.paints->style == style)) {
        const RGB& spark = style.spark(0);
        const RGB tip = style.isLight
                            ? style.accent
                            : RGB(spark.r + (style.ink.r - spark.r) * 0.15, spark.g + (style.ink.g - spark.g) * 0.15,
                                  spark.b + (style.ink.b - spark.b) * 0.15);
        s.paints = Paints{style, disc(style), style.ink, tip};
    }
    const Paints& paints = *s.paints;

    const double u = size.width() / 92;
    const QPointF centre(size.width() / 2, size.height() / 2);
    // Angle 0 points up and angles grow clockwise, because y runs downwards.
    const auto at = [&](double r, double theta) {
        return QPointF(centre.x() + r * std::sin(theta), centre.y() - r * std::cos(theta));
    };
    const double pulse = s.pulse;
    // Ranges from 13.5 u to 18.6 u for bass and pulse within 0 to 1. A full bar with its cap dot
    // then ends at about 44.4 u, inside the half width of 46 u.
    const double radius = u * (13.5 + 3.5 * static_cast<double>(s.bass) + 1.6 * pulse);
    const double g = std::min(8 * static_cast<double>(s.level), 1.0);

    if (paints.disc && g > 0) {
        context.saveGState();
        context.setAlpha((0.45 + 0.4 * pulse) * g);
        context.drawRadialGradient(*paints.disc, centre, 0, centre, 1.05 * radius);
        context.restoreGState();
    }

    s.roots.clear();
    s.tips.clear();
    ScenePath capDots;
    const double foot = radius + 2.6 * u;
    const double full = 21 * u;
    for (int i = 0; i < bars; ++i) {
        const auto b = static_cast<std::size_t>(i);
        const double length = full * static_cast<double>(s.lengths[b]);
        const double cap = full * static_cast<double>(s.caps[b]);
        for (const double side : {1.0, -1.0}) {
            // Each bar appears on both sides of the turning axis: bar 0 at 3 degrees either way,
            // bar 29 at 177, which spaces the spokes 6 degrees apart.
            const double theta = s.angle + (i + 0.5) * side * std::numbers::pi / 30;
            if (length > 0.6 * u) {
                // Root and tip share this point at 58% of the length. With butt caps the two
                // translucent strokes meet there without overlapping.
                const QPointF joint = at(foot + 0.58 * length, theta);
                s.roots.push_back(at(foot, theta));
                s.roots.push_back(joint);
                s.tips.push_back(joint);
                s.tips.push_back(at(foot + length, theta));
            }
            // A cap may stand above a bar too short to draw.
            if (cap > length + 1.5 * u)
                capDots.addEllipse(haloCircle(at(foot + cap + 1.3 * u, theta), 0.85 * u));
        }
    }

    if (!s.roots.empty()) {
        context.saveGState();
        context.setLineCap(LineCap::butt);
        context.setStrokeColor(haloColor(paints.root, 0.92));
        context.setLineWidth(1.1 * u);
        context.strokeLineSegments(s.roots);
        context.setStrokeColor(haloColor(paints.tip, 0.9));
        context.setLineWidth(1.5 * u);
        context.strokeLineSegments(s.tips);
        context.restoreGState();
    }

    if (!capDots.isEmpty()) {
        context.addPath(capDots);
        context.setFillColor(haloColor(style.isLight ? style.ink : haloTowardWhite(style.accent, 0.4), 0.9));
        context.fillPath(FillRule::winding);
    }

    const RGB waveColour = style.isLight ? style.ink : haloTowardWhite(style.accent, 0.3);
    for (const double age : s.waves) {
        const double q = age / 0.75;
        // The wave starts on the ring and slows as it spreads: at half its life it has covered
        // 87.5% of the 27.6 u, with alpha near 0.25.
        const double r = radius + 27.6 * u * (1 - std::pow(1 - q, 3));
        context.setStrokeColor(haloColor(waveColour, 0.75 * std::pow(1 - q, 1.6)));
        context.setLineWidth(u * (2.4 - 1.4 * q));
        context.strokeEllipse(haloCircle(centre, r));
    }

    // Drawn last so that the ring lies over the disc and waves; in silence it remains as a thin,
    // dimmer line.
    context.setStrokeColor(haloColor(style.ink, 0.55 + 0.4 * g));
    context.setLineWidth(u * (1.1 + 0.7 * g + pulse));
    context.strokeEllipse(haloCircle(centre, radius));
}

double HaloScene::glow() const
{
    return 0.8;
}

} // namespace modernui
