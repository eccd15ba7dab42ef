// The scene of the `spectrum` choice. A stand-in until the scene is built: it draws nothing and
// its glow is 0. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <vector>

namespace modernui {

class SpectrumScene final : public VisualizerScene {
public:
    struct State {
        std::vector<float> levels = std::vector<float>(19, 0.0f); // shown height of each band
        std::vector<float> caps = std::vector<float>(19, 0.0f);   // height of each band's cap
    };

    SpectrumScene();

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    State state_;
};

} // namespace modernui
