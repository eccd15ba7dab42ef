/*
 * Turns each block of scope samples into a closed-looking curve and draws it with its recent past.
 * update cleans the samples, finds a lag, smooths them and then rebuilds trace, which is copied
 * into a ring of trails about 30 times a second. The lag search has to come before the smoothing,
 * which takes its width from the lag and overwrites samples. draw changes nothing but the scratch
 * outlines: it maps figure units to the area and fills halo, trails, figure and head dot from back
 * to front. The eased quiet value links both halves, stopping the turn, melting the shape and
 * dimming the colours.
 */
#include "ModernUI/Visualizer/Scenes/LoopsScene.hpp"

#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace modernui {

namespace {

QColor loopsColor(const RGB& colour, double alpha)
{
    return sceneColor(colour.r, colour.g, colour.b, alpha);
}

// The share of the remaining gap to close in dt, so that the easing does not depend on the frame
// rate; dt equal to tau closes 63%. tau must be above zero.
double loopsEase(double dt, double tau)
{
    return 1 - std::exp(-dt / tau);
}

} // namespace

LoopsScene::LoopsScene(std::uint64_t seed)
{
    SceneRandom random(seed);
    State& s = state_;
    s.spin = random.unit() < 0.5 ? 1 : -1;
    s.angle = 2 * std::numbers::pi * random.unit();
    s.verav = 2 * std::numbers::pi * random.unit();
    s.tint = std::min(static_cast<int>(std::floor(4 * random.unit())), 3);
    s.ribbon.reserve(2 * points);
    s.back.reserve(points);
    // Fills trace before the first update, so an early draw shows the resting circle; a step of 0
    // leaves the gains alone.
    updateTrace(0, false);
}

double LoopsScene::embeddingLag(double delay, double verav)
{
    // A lag of 12 swings between 9.36 and 14.64; the clamp matters at the ends, where 20 * 1.22 =
    // 24.4 becomes 24.
    return std::clamp(delay * (1 + 0.22 * std::sin(verav)), 2.0, 24.0);
}

void LoopsScene::update(const VisualizerInput& input, double dt)
{
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0, 0.25) : 0.0;
    State& s = state_;

    double mean = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Short input is padded with zeros and non-finite samples count as zero, so that one bad
        // value cannot spread through the mean and the smoothing.
        const double v = i < input.scope.size() ? static_cast<double>(input.scope[i]) : 0.0;
        s.samples[i] = std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : 0.0;
        mean += s.samples[i];
    }
    mean /= count;
    double variance = 0;
    for (double& v : s.samples) {
        // An offset left in would keep the autocorrelation positive and hide the zero crossing
        // that firstZeroLag looks for.
        v -= mean;
        variance += v * v;
    }
    const double rms = std::sqrt(variance / count);

    s.level += loopsEase(dt, 0.15) * (static_cast<double>(input.level) - s.level);
    s.pulse = input.pulse;
    s.calm += (1 - std::exp(-2 * dt)) * (static_cast<double>(input.breakdown) - s.calm);
    s.bloom = input.drop ? 1 : s.bloom * std::exp(-dt / 0.7);

    // Both tests must pass. Without sound the lag and its phase keep their last values, and the
    // figure melts from where it stood.
    const bool sound = rms > 0.004 && input.level >= 0.02f;
    s.quiet += loopsEase(dt, 0.09) * ((sound ? 0.0 : 1.0) - s.quiet);
    if (sound) {
        s.delay = firstZeroLag();
        s.verav += dt * (0.35 + 0.25 * s.level) * (1 - 0.6 * s.calm);
    }
    smooth();
    s.angle += (1 - s.quiet) * dt * s.spin * (0.12 + 0.3 * s.level) * (1 - 0.65 * s.calm);
    updateTrace(dt, sound);

    s.sinceTrail += dt;
    if (s.sinceTrail >= 1.0 / 30) {
        s.sinceTrail = 0;
        s.trailHead = (s.trailHead + 1) % generations;
        std::copy(s.trace.begin(), s.trace.end(), s.trails.begin() + static_cast<std::ptrdiff_t>(points * s.trailHead));
        // Allows 4 trails normally and 7 in a full breakdown, which is also the size of the ring.
        // The count grows by one per copy but drops at once when less is allowed.
        const auto allowed = static_cast<int>(std::round(3.5 + 3.5 * std::clamp(s.calm, 0.0, 1.0)));
        s.trailCount = std::min(s.trailCount + 1, allowed);
    }
}

// For a sine the first zero falls near a quarter of its period, about 10 samples for a period of
// 40, and that delay opens the figure widest. If no lag from 2 to 19 reaches zero, 20 is used.
int LoopsScene::firstZeroLag() const
{
    const auto& x = state_.samples;
    for (int lag = 2; lag <= 19; ++lag) {
        double r = 0;
        for (int j = 0; j + lag < count; ++j)
            r += x[static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j + lag)];
        if (r <= 0)
            return lag;
    }
    return 20;
}

void LoopsScene::smooth()
{
    State& s = state_;
    // A lag of 12 gives sigma 4.8 and radius 10. Sigma stops at 5, so the radius never passes 10
    // and the weights fit their array.
    const double sigma = std::clamp(0.4 * s.delay, 1.3, 5.0);
    const int radius = std::min(15, static_cast<int>(std::ceil(2 * sigma)));
    double total = 0;
    for (int i = 0; i <= radius; ++i) {
        s.weights[static_cast<std::size_t>(i)] = std::exp(-(i * i) / (2 * sigma * sigma));
        total += (i == 0 ? 1 : 2) * s.weights[static_cast<std::size_t>(i)];
    }
    // The blur reads this copy, because samples is overwritten as it goes. Beyond either end the
    // end sample is repeated, and dividing by total keeps the level.
    s.raw = s.samples;
    for (int j = 0; j < count; ++j) {
        double sum = s.weights[0] * s.raw[static_cast<std::size_t>(j)];
        for (int k = 1; k <= radius; ++k)
            sum += s.weights[static_cast<std::size_t>(k)]
                   * (s.raw[static_cast<std::size_t>(std::max(j - k, 0))]
                      + s.raw[static_cast<std::size_t>(std::min(j + k, count - 1))]);
        s.samples[static_cast<std::size_t>(j)] = sum / total;
    }
}

double LoopsScene::sample(double at) const
{
    const auto& x = state_.samples;
    const double clamped = std::clamp(at, 0.0, 75.0);
    const int i = std::min(73, static_cast<int>(std::floor(clamped)));
    const double t = clamped - i;
    const double p0 = x[static_cast<std::size_t>(std::max(i - 1, 0))];
    const double p1 = x[static_cast<std::size_t>(i)];
    const double p2 = x[static_cast<std::size_t>(i + 1)];
    const double p3 = x[static_cast<std::size_t>(std::min(i + 2, 75))];
    // Catmull-Rom cubic, which passes through the samples but can overshoot them: neighbours 0, 1,
    // 1, 0 at t = 0.5 give 1.125.
    return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (p3 + 3 * (p1 - p2) - p0)));
}

void LoopsScene::updateTrace(double dt, bool sounding)
{
    State& s = state_;
    const double a = embeddingLag(s.delay, s.verav);
    const double span = 75 - a;
    double sumU = 0;
    double sumV = 0;
    for (int k = 0; k < points; ++k) {
        // e runs from a to 75, so the delayed read at e - a starts at 0, and the last point is the
        // newest.
        const double e = a + span * k / 120;
        const double f = sample(e);
        const double h = sample(e - a);
        const auto i = static_cast<std::size_t>(k);
        s.us[i] = f + h;
        s.vs[i] = f - h;
        sumU += s.us[i] * s.us[i];
        sumV += s.vs[i] * s.vs[i];
    }
    const double rmsU = std::sqrt(sumU / points);
    const double rmsV = std::sqrt(sumV / points);
    // Aims at an RMS of 0.45 on each axis. The floor of 0.035 limits the gain to about 12.9, and
    // 0.33 * rmsU keeps a nearly flat difference axis from being blown up to full width.
    const double targetU = 0.45 / std::max(rmsU, 0.035);
    const double targetV = 0.45 / std::max({rmsV, 0.33 * rmsU, 0.035});
    // After silence the gains also wait until quiet has fallen below one half, about 0.06 s of
    // sound.
    if (dt > 0 && sounding && s.quiet < 0.5) {
        // Faster when the sound grew louder.
        s.gainU += loopsEase(dt, targetU < s.gainU ? 0.04 : 0.1) * (targetU - s.gainU);
        s.gainV += loopsEase(dt, targetV < s.gainV ? 0.04 : 0.1) * (targetV - s.gainV);
    }

    const double q = s.quiet;
    const double melt = q * q * (3 - 2 * q);
    const double cosA = std::cos(s.angle);
    const double sinA = std::sin(s.angle);
    for (int k = 0; k < points; ++k) {
        const auto i = static_cast<std::size_t>(k);
        double x = s.us[i] * s.gainU;
        double y = s.vs[i] * s.gainV;
        const double d = std::sqrt(x * x + y * y);
        if (d > 0.8) {
            // Bends radii above 0.8 towards a limit of 1.05, so 1.0 becomes about 0.97. The curve
            // leaves 0.8 with slope 1, so no kink shows.
            const double limit = (0.8 + 0.25 * std::tanh(4 * (d - 0.8))) / d;
            x *= limit;
            y *= limit;
        }
        const double theta = 2 * std::numbers::pi * k / 120;
        x += melt * (0.27 * std::cos(theta) - x);
        y += melt * (0.27 * std::sin(theta) - y);
        // Turning comes last, so the circle and the figure rotate together and the radius limit
        // still holds.
        s.trace[i] = QPointF(x * cosA - y * sinA, y * cosA + x * sinA);
    }
}

void LoopsScene::fillRibbon(DrawContext& context, const QPointF* figure, int length, int step, int reach,
                            double halfWidth, QPointF centre, double scale)
{
    State& s = state_;
    s.ribbon.clear();
    s.back.clear();
    // The offset is added before scaling, so the width is divided by scale first; scale must not
    // be zero.
    const double normalLength = halfWidth / scale;
    for (int i = 0; i < length; i += step) {
        const QPointF p = figure[i];
        const QPointF tangent = figure[std::min(i + reach, length - 1)] - figure[std::max(i - reach, 0)];
        QPointF normal(-tangent.y(), tangent.x());
        const double norm = std::hypot(normal.x(), normal.y());
        // Where the neighbours coincide there is no direction; the normal stays zero and the
        // ribbon pinches instead of dividing by zero.
        if (norm > 0)
            normal *= normalLength / norm;
        s.ribbon.push_back(centre + scale * (p + normal));
        s.back.push_back(centre + scale * (p - normal));
    }
    // The second side is appended backwards to make one closed outline. With the winding rule,
    // crossings stay filled, and a translucent colour does not double up there.
    s.ribbon.insert(s.ribbon.end(), s.back.rbegin(), s.back.rend());
    context.addLines(s.ribbon);
    context.closePath();
    context.fillPath(FillRule::winding);
}

void LoopsScene::drawHalo(DrawContext& context, const SceneStyle& style, QPointF centre, double reach, double alpha)
{
    const RGB& g = style.glow;
    const RGB colour(g.r + 0.3 * (1 - g.r), g.g + 0.3 * (1 - g.g), g.b + 0.3 * (1 - g.b));
    const std::array<QColor, 3> colours{loopsColor(colour, alpha), loopsColor(colour, 0.35 * alpha),
                                        loopsColor(colour, 0)};
    const std::array<double, 3> locations{0, 0.45, 1};
    if (const auto gradient = SceneGradient::make(colours, locations))
        context.drawRadialGradient(*gradient, centre, 0, centre, reach);
}

void LoopsScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const double u = std::min(size.width(), size.height()) / 92;
    const double loud = 1 - s.quiet;
    // With pulse and bloom at 1 the scale is 36.04 u, and the largest radius of 1.05 reaches 37.8
    // u, inside the half side of 46 u.
    const double scale = 34 * u * (0.92 + 0.08 * s.pulse + 0.06 * s.bloom);
    const QPointF centre(size.width() / 2, size.height() / 2);

    RGB figure;
    const RGB spark = style.spark(s.tint);
    if (style.isLight) {
        figure = RGB(spark.r * 0.7, spark.g * 0.7, spark.b * 0.7);
    } else {
        const double alpha = 0.3 * s.pulse * loud + 0.75 * s.bloom;
        const double reach = (1 + 0.4 * s.bloom) * scale;
        if (alpha > 0.04 && reach > 0)
            drawHalo(context, style, centre, reach, alpha);
        const RGB& ink = style.ink;
        figure = RGB(spark.r + 0.25 * (ink.r - spark.r), spark.g + 0.25 * (ink.g - spark.g),
                     spark.b + 0.25 * (ink.b - spark.b));
    }

    // Trails, oldest first.
    for (int age = s.trailCount; age >= 1; --age) {
        // The added generations keeps the slot positive, since % keeps the sign: head 1 and age 3
        // give -1, then 6.
        const int slot = ((s.trailHead - age + 1) % generations + generations) % generations;
        const double r = 1 - static_cast<double>(age - 1) / s.trailCount;
        context.setFillColor(loopsColor(figure, (0.35 + 0.65 * loud) * (1 - 0.45 * s.calm) * (0.08 + 0.4 * r * r)));
        fillRibbon(context, s.trails.data() + points * slot, points, 3, 3, 0.55 * u, centre, scale);
    }

    // The figure in five parts, oldest first: faintest and closest to the spark colour.
    const double halfWidth = 0.5 * u * (1.5 + 0.7 * s.pulse * loud + 0.8 * s.bloom);
    for (int part = 0; part < 5; ++part) {
        const double f = (part + 1) / 5.0;
        const double m = std::min(0.35 + 0.65 * f, 1.0);
        const RGB& ink = style.ink;
        const RGB colour(figure.r + m * (ink.r - figure.r), figure.g + m * (ink.g - figure.g),
                         figure.b + m * (ink.b - figure.b));
        context.setFillColor(loopsColor(colour, (0.55 + 0.4 * loud) * (1 - 0.6 * loud * (1 - f))));
        // Parts start 24 points apart but take 25, so each shares its end point with the next and
        // no gap shows; the last ends at point 120.
        fillRibbon(context, s.trace.data() + 24 * part, 25, 1, 1, halfWidth, centre, scale);
    }

    if (!s.trace.empty()) {
        const QPointF head = centre + scale * s.trace.back();
        const double radius = u * (1.5 + 0.6 * loud * s.pulse);
        const RGB dot = style.isLight ? style.ink : style.ink.mixed(RGB::white, 0.5);
        context.setFillColor(loopsColor(dot, 0.95));
        context.fillEllipse(QRectF(head.x() - radius, head.y() - radius, 2 * radius, 2 * radius));
    }
}

double LoopsScene::glow() const
{
    return 1.0;
}

} // namespace modernui
