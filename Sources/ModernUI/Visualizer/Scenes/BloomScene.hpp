// The scene of the `bloom` choice: a flower that keeps opening out of its centre. Each canvas step
// a ring shaped by the waveform is drawn round the middle of a feedback picture whose flow field
// has 3 to 7 petal lobes, so every ring swells into petals while older light fades. The heart
// beats with the bass, dew glints along the petals with the treble, the bloom turns slowly, the
// colour moves on every 32 kicked steps, and a drop opens a new flower with a burst of rings. In
// silence the picture freezes with one resting ring. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace modernui {

class BloomScene final : public VisualizerScene {
public:
    struct State {
        FlowCanvas canvas{1, 92, 92}; // one channel
        FlowClock clock;
        SceneRandom random{0}; // also drawn from for petal counts and dew while running
        int petals = 5;        // 3...7
        float facing = 0;      // radians: where the first petal points
        float direction = 1;   // sense of turning, +1 or -1
        FlowHues hues = FlowScene::fixedHues(0);
        double activity = 0; // 0...1, follows the sound
        double level = 0;    // smoothed input level
        double pulse = 0;    // activity x input pulse
        double calm = 0;     // smoothed breakdown
        double heart = 0;    // smoothed activity x bass
        double sparkle = 0;  // smoothed activity x treble
        float flare = 0;     // after a drop, decaying
        double opening = 0;  // seconds left in which a drop ignores the breakdown
        float dewDue = 0;    // dew streaks owed
        bool kicked = false; // a beat since the last canvas step
        bool dropped = false;
        float spin = 0;                // radians added to the ring's sample angles
        bool played = false;           // music has been heard
        bool grown = false;            // the opening flower has been grown
        bool rested = false;           // the resting ring is painted for this silence
        std::vector<FlowPoint> points; // the last ring or streak (scratch, room for 76)
    };

    explicit BloomScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // Radial and outward, fastest along the `petals` axes at facing + 2 pi k / petals.
    static FlowField field(int petals, float facing);

private:
    void canvasStep(const VisualizerInput& input, double elapsed);
    void drop();
    void burst();
    // No scope (an empty span) draws a circle.
    void ring(std::span<const float> scope, float strength, float width);
    void dew();
    void grow();

    State state_;
};

} // namespace modernui
