// The scene of the `spectrum` choice: one rounded bar per band of the spectrum, a small cap above
// each bar that the band or its peak pushes up and that then sinks slowly, and a faint two-step
// reflection under the row. No randomness: the factory builds it without a seed.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QRectF>
#include <QSizeF>

#include <vector>

namespace modernui {

class SpectrumScene final : public VisualizerScene {
public:
    struct State {
        // Shown height of each band as a fraction of the plot; clamped only when drawn.
        std::vector<float> levels = std::vector<float>(19, 0.0f);
        std::vector<float> caps = std::vector<float>(19, 0.0f); // height of each band's cap, same unit
    };

    // Where the bars stand in a picture of `size` points for `bands` bands.
    struct Layout {
        QRectF plot;
        double baseline = 0; // the plot's bottom edge, where every bar stands
        double barWidth = 0;
        double step = 0; // bar width plus the gap; band i starts at plot.x() + step * i
    };
    static Layout layout(QSizeF size, int bands);

    SpectrumScene();

    // Reads only the bars and peaks; bands past their ends aim at 0 and ignore the peak.
    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    State state_;
    double ratesDt_ = -1; // the step rise_ and fall_ are for; none yet
    double rise_ = 0;
    double fall_ = 0;
    // The rectangles of one draw, kept so that a tick allocates nothing for them.
    std::vector<QRectF> capsules_;
    std::vector<QRectF> near_;
    std::vector<QRectF> far_;
    std::vector<QRectF> capRects_;
};

} // namespace modernui
