// The scene of the `leds` choice. A stand-in until the scene is built: it draws nothing and
// its glow is 0. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/VisualizerScene.hpp"

namespace modernui {

class LEDScene final : public VisualizerScene {
public:
    struct State { };

    LEDScene();

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    State state_;
};

} // namespace modernui
