// The scene of the `whirlpool` choice: a ring drawn from the oscilloscope samples in the middle of
// a feedback picture that spirals outward and fades, so every ring leaves a swirling trail. Beats
// widen the ring; a drop reverses the swirl, flashes four circles and moves the colour on; in
// silence the picture freezes with one quiet ring. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <cstdint>
#include <vector>

namespace modernui {

class WhirlpoolScene final : public VisualizerScene {
public:
    struct State {
        FlowCanvas canvas{1, 92, 92}; // one channel, field coordinates as FlowCanvas gives them
        FlowClock clock;
        float direction = 1; // sense of the swirl: +1 clockwise on screen, or -1
        FlowHues hues = FlowScene::fixedHues(0);
        double activity = 0; // 0...1, follows the sound
        double level = 0;    // smoothed input level
        double pulse = 0;    // activity x input pulse
        double calm = 0;     // smoothed breakdown
        double breathe = 0;  // smoothed activity x bass
        bool kicked = false; // a beat since the last canvas step
        bool dropped = false;
        float spin = 0;                // radians added to every ring point's angle
        bool rested = false;           // the resting ring is painted for this silence
        std::vector<FlowPoint> points; // the last ring's points (scratch, room for 76)
    };

    explicit WhirlpoolScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // Outward push growing with the distance plus a swirl strongest at the centre, clockwise on
    // screen for direction +1.
    static FlowField field(float direction);

private:
    void burst();
    void ring(const std::vector<float>& scope, float strength, float width);

    State state_;
};

} // namespace modernui
