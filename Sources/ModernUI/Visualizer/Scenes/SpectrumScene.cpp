/*
 * Eases a row of bar heights toward the input on each tick and paints them with caps and
 * reflections. The update step keeps levels and caps as fractions of the plot; the draw step turns
 * them into points through the layout without changing them, so a repaint alone never moves the
 * picture. An empty level list makes both steps return at once. The rectangle lists are scratch
 * space that each draw refills.
 */
#include "ModernUI/Visualizer/Scenes/SpectrumScene.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace modernui {

namespace {

double spectrumSafeDt(double dt)
{
    // A step that is negative, infinite or not a number becomes 0, which makes both easing factors
    // 1 and leaves every level still.
    return std::isfinite(dt) && dt > 0 ? dt : 0.0;
}

QColor spectrumColor(const RGB& colour, double alpha)
{
    return sceneColor(colour.r, colour.g, colour.b, alpha);
}

} // namespace

SpectrumScene::SpectrumScene() = default;

SpectrumScene::Layout SpectrumScene::layout(QSizeF size, int bands)
{
    const double width = size.width();
    const double height = size.height();
    const double inset = 0.12 * width;
    Layout result;
    result.plot = QRectF(inset, 0.36 * height, width - 2 * inset, 0.64 * height - 0.95 * inset);
    result.baseline = result.plot.y() + result.plot.height();
    const double n = std::max(bands, 1);
    // The gap is 34 % of a band's share and only n - 1 gaps are taken out, so the last bar ends on
    // the plot's right edge. At width 100 with 19 bands the plot is 76 wide, the gap 1.36, the bar
    // about 2.71 and the step about 4.07.
    const double gap = (result.plot.width() / n) * 0.34;
    result.barWidth = std::max((result.plot.width() - gap * (n - 1)) / n, 1.0);
    result.step = result.barWidth + gap;
    return result;
}

void SpectrumScene::update(const VisualizerInput& input, double dt)
{
    if (state_.levels.empty())
        return;
    dt = spectrumSafeDt(dt);
    // Rates per thirtieth of a second: a rising band closes 70 % of its distance, a falling one 35 %.
    // Kept from tick to tick while the step stays.
    if (ratesDt_ != dt) {
        // The stored step starts at -1 and a cleaned step is never negative, so the first update
        // always computes the powers.
        ratesDt_ = dt;
        rise_ = std::pow(0.3, dt * 30);
        fall_ = std::pow(0.65, dt * 30);
    }
    const double rise = rise_;
    const double fall = fall_;
    const float capDrop = static_cast<float>(dt) * 0.9f;
    for (std::size_t i = 0; i < state_.levels.size(); ++i) {
        float& level = state_.levels[i];
        const float target = i < input.bars.size() ? input.bars[i] : 0.0f;
        const double k = level < target ? rise : fall;
        // k is the share of the distance that remains. At 1/60 s it is about 0.55 for a rising
        // band, so a level of 0 aiming at 1 moves to about 0.45.
        level = level + (target - level) * static_cast<float>(1 - k);
        const float top = i < input.peaks.size() ? std::max(level, input.peaks[i]) : level;
        float& cap = state_.caps[i];
        cap = std::max(cap - capDrop, top);
    }
}

void SpectrumScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    const std::size_t n = state_.levels.size();
    if (n == 0)
        return;
    const Layout geometry = layout(size, static_cast<int>(n));
    const double height = size.height();
    const double bar = geometry.barWidth;

    // Each kept list holds a rectangle for every band; a draw fills the first ones it needs.
    capsules_.resize(n);
    near_.resize(n);
    far_.resize(n);
    capRects_.resize(n);
    std::size_t reflections = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = geometry.plot.x() + geometry.step * static_cast<double>(i);
        const double level = state_.levels[i];
        const double h = geometry.plot.height() * (level > 0 ? std::min(level, 1.0) : 0.0);
        // A silent band keeps a height equal to its width, which the corner radius of half a bar
        // turns into a dot.
        const double barHeight = std::max(h, bar);
        capsules_[i] = QRectF(x, geometry.baseline - barHeight, bar, barHeight);
        const double reflection = std::min(height - geometry.baseline - 1, barHeight * 0.22);
        if (reflection > 0.5) {
            const double half = reflection / 2;
            near_[reflections] = QRectF(x, geometry.baseline + 1.2, bar, half);
            far_[reflections] = QRectF(x, geometry.baseline + 1.2 + half, bar, half);
            ++reflections;
        }
    }

    context.setFillColor(spectrumColor(style.ink, style.isLight ? 0.92 : 0.9));
    context.fillRoundedRects(capsules_, bar / 2, bar / 2);
    context.setFillColor(spectrumColor(style.ink, 0.18));
    context.fill(std::span<const QRectF>(near_).first(reflections));
    context.setFillColor(spectrumColor(style.ink, 0.07));
    context.fill(std::span<const QRectF>(far_).first(reflections));

    const double capHeight = std::max(bar * 0.45, 1.0);
    std::size_t caps = 0;
    for (std::size_t i = 0; i < state_.caps.size() && i < n; ++i) {
        // A cap resting on its bar is left out; it appears once it stands more than 4 % of the
        // plot above it.
        if (!(state_.caps[i] > state_.levels[i] + 0.04f))
            continue;
        const double c = std::min(state_.caps[i], 1.0f);
        const double x = geometry.plot.x() + geometry.step * static_cast<double>(i);
        capRects_[caps++] = QRectF(x, geometry.baseline - geometry.plot.height() * c - 2, bar, capHeight);
    }
    const RGB capColour =
        style.isLight ? style.ink
                      : RGB(style.accent.r + (1 - style.accent.r) * 0.5, style.accent.g + (1 - style.accent.g) * 0.5,
                            style.accent.b + (1 - style.accent.b) * 0.5);
    context.setFillColor(spectrumColor(capColour, 0.95));
    context.fill(std::span<const QRectF>(capRects_).first(caps));
}

double SpectrumScene::glow() const
{
    return 1.0;
}

} // namespace modernui
