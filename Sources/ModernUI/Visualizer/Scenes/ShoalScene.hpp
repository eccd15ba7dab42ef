// The scene of the `shoal` choice. A stand-in until the scene is built: it draws nothing and
// its glow is 0. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <cstdint>

namespace modernui {

class ShoalScene final : public VisualizerScene {
public:
    struct State {
        SceneRandom random; // every random choice of the scene
    };

    explicit ShoalScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    State state_;
};

} // namespace modernui
