/*
 * Shows the sound as a waveform ribbon that eases towards the incoming samples, over a short trail
 * of its own past. An update first stores a snapshot when one is due and only then moves the
 * trace, so the newest snapshot is the trace as it was before that tick. Drawing sends the
 * snapshots and the live trace down one path: samples become points in the plot, the live points
 * are refined, and a band is outlined around them and filled.
 */
#include "ModernUI/Visualizer/Scenes/ScopeScene.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace modernui {

namespace {

// A negative, infinite or NaN time step becomes 0, which leaves both the trace and the trail timer
// where they were.
double scopeSafeDt(double dt)
{
    return std::isfinite(dt) && dt > 0 ? dt : 0.0;
}

// One step of four-point interpolating subdivision: the given points stay, and a new one goes
// between each neighbouring pair; indices before the start or past the end read the ends.
std::vector<QPointF> scopeRefined(const std::vector<QPointF>& p)
{
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(p.size());
    const auto at = [&](std::ptrdiff_t i) {
        return p[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, n - 1))];
    };
    std::vector<QPointF> result;
    result.reserve(2 * p.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        result.push_back(p[static_cast<std::size_t>(i)]);
        // The weights keep straight runs straight: 0, 1, 2, 3 gives (9 + 18 - 0 - 3) / 16 = 1.5 in
        // the middle. Around a peak the new point can overshoot: -1, 1, 1, -1 gives 1.25, a little
        // outside the plot.
        if (i + 1 < n)
            result.push_back((9 * at(i) + 9 * at(i + 1) - at(i - 1) - at(i + 2)) / 16);
    }
    return result;
}

} // namespace

ScopeScene::ScopeScene() = default;

void ScopeScene::update(const VisualizerInput& input, double dt)
{
    dt = scopeSafeDt(dt);
    state_.sinceTrail += dt;
    if (state_.sinceTrail >= trailInterval) {
        // The surplus is dropped: at most one snapshot a tick.
        state_.sinceTrail = 0;
        if (state_.history.size() >= maxTrail) {
            // Reuse the oldest snapshot's storage for the newest.
            std::rotate(state_.history.begin(), state_.history.begin() + 1, state_.history.end());
            state_.history.back().assign(state_.samples.begin(), state_.samples.end());
        } else {
            state_.history.push_back(state_.samples);
        }
    }
    // A quiet signal is enlarged up to 1.6 times; from a level of 0.5 up the gain is 1.
    const float gain = 1 + 0.6f * (1 - std::min(2 * input.level, 1.0f));
    if (state_.samples.empty())
        return;
    // The share of the remaining distance covered in this tick: two thirds at 60 ticks a second,
    // and all of it from 25 ms up. The cap keeps a long tick from overshooting the target.
    const auto k = static_cast<float>(std::min(dt * 40, 1.0));
    for (std::size_t i = 0; i < state_.samples.size(); ++i) {
        float target = 0;
        if (i < input.scope.size()) {
            target = gain * input.scope[i];
            if (target <= -1)
                target = -1;
            else if (target > 1)
                target = 1;
        }
        state_.samples[i] += (target - state_.samples[i]) * k;
    }
}

void ScopeScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    const QRectF area = plot(size);
    const RGB& ink = style.ink;
    context.setFillColor(sceneColor(ink.r, ink.g, ink.b, 0.12));
    context.fill(QRectF(area.x(), area.center().y() - 0.3, area.width(), 0.6));
    // History runs from oldest to newest, so the opacities 0.07, 0.14 and 0.21 rise with age
    // falling, and newer traces cover older ones.
    for (std::size_t j = 0; j < state_.history.size(); ++j) {
        context.addPath(ribbon(state_.history[j], area, 1.1, false));
        context.setFillColor(sceneColor(ink.r, ink.g, ink.b, 0.07 * static_cast<double>(j) + 0.07));
        context.fillPath(FillRule::winding);
    }
    context.addPath(ribbon(state_.samples, area, 1.7, true));
    context.setFillColor(sceneColor(ink.r, ink.g, ink.b, 0.95));
    context.fillPath(FillRule::winding);
}

double ScopeScene::glow() const
{
    return 1.0;
}

QRectF ScopeScene::plot(QSizeF size)
{
    const double width = size.width();
    const double height = size.height();
    // A picture of 100 by 100 gives x from 10 to 90 and y from 24 to 80, with the middle line at
    // 52.
    return QRectF(0.1 * width, 0.24 * height, width - 0.2 * width, 0.56 * height);
}

std::vector<QPointF> ScopeScene::points(std::span<const float> samples, const QRectF& rect)
{
    std::vector<QPointF> result;
    const std::size_t n = samples.size();
    // One sample would make the divisor n - 1 below zero in effect: 0 / 0.
    if (n < 2)
        return result;
    result.reserve(n);
    const double last = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const float sample = samples[i];
        const double v = std::isfinite(sample) ? std::clamp(static_cast<double>(sample), -1.0, 1.0) : 0.0;
        result.emplace_back(rect.x() + rect.width() * static_cast<double>(i) / last,
                            rect.center().y() + v * rect.height() * -0.5);
    }
    return result;
}

ScenePath ScopeScene::ribbon(std::span<const float> samples, const QRectF& rect, double width, bool smooth)
{
    ScenePath path;
    std::vector<QPointF> list = points(samples, rect);
    if (list.size() < 2)
        return path;
    if (smooth)
        list = scopeRefined(list);
    const double half = width * 0.5;
    const std::size_t count = list.size();
    // Edge A forwards, then edge B backwards: one closed polygon.
    std::vector<QPointF> outline(2 * count);
    for (std::size_t k = 0; k < count; ++k) {
        // The direction runs from the previous point to the next, which turns the band gradually
        // at bends; at either end the missing neighbour is replaced by the point itself.
        const QPointF direction = list[std::min(k + 1, count - 1)] - list[k == 0 ? 0 : k - 1];
        QPointF normal(-direction.y(), direction.x());
        const double length = std::hypot(direction.x(), direction.y());
        // Coinciding neighbours have no direction; the normal then stays zero and the band narrows
        // to a point there instead of becoming NaN.
        if (length != 0)
            normal /= length;
        outline[k] = list[k] + half * normal;
        // Filling edge B from the back makes the outline run round the band: with 3 points, A
        // takes slots 0 to 2 and B slots 5 to 3, so slot 2 joins slot 3 at the far end and closing
        // joins 5 to 0.
        outline[2 * count - 1 - k] = list[k] - half * normal;
    }
    path.addLines(outline);
    path.closeSubpath();
    return path;
}

} // namespace modernui
