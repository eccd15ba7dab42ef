// The scene of the `oscilloscope` choice: a thin centre line, the waveform as a smoothed filled
// ribbon, and behind it up to three earlier traces, fainter the older they are. No randomness: the
// factory builds it without a seed.
//
// Main thread only, like every scene; the static helpers are pure and may run anywhere.
#pragma once

#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <span>
#include <vector>

namespace modernui {

class ScopeScene final : public VisualizerScene {
public:
    static constexpr std::size_t maxTrail = 3;
    static constexpr double trailInterval = 1.0 / 30; // seconds between snapshots

    struct State {
        // The shown trace in -1...1, +1 at the top of the plot.
        std::vector<float> samples = std::vector<float>(76, 0.0f);
        std::vector<std::vector<float>> history; // earlier traces, oldest first, at most maxTrail
        double sinceTrail = 0;                   // seconds since the last trace was kept
    };

    ScopeScene();

    // Reads only the scope and the level; samples past the scope's end ease towards 0.
    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    // The rectangle the traces span in a picture of `size` points.
    static QRectF plot(QSizeF size);
    // The samples spread across `rect`: the first on its left edge, the last on its right, +1 on
    // the top edge and -1 on the bottom; a non-finite sample on the middle line. None below two.
    static std::vector<QPointF> points(std::span<const float> samples, const QRectF& rect);
    // The closed outline of a band `width` wide along the samples' points, optionally refined
    // first by one step of four-point subdivision. Empty below two samples.
    static ScenePath ribbon(std::span<const float> samples, const QRectF& rect, double width, bool smooth);

    const State& state() const { return state_; }

private:
    State state_;
};

} // namespace modernui
