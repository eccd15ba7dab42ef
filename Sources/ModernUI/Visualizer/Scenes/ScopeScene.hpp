// The scene of the `oscilloscope` choice. A stand-in until the scene is built: it draws nothing and
// its glow is 0. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <vector>

namespace modernui {

class ScopeScene final : public VisualizerScene {
public:
    struct State {
        std::vector<float> samples = std::vector<float>(76, 0.0f); // the shown trace
        std::vector<std::vector<float>> history;                   // earlier traces, oldest first
        double sinceTrail = 0;                                     // seconds since the last trace was kept
    };

    ScopeScene();

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    State state_;
};

} // namespace modernui
