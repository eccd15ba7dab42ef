// The scene of the `solar` choice: a glowing sun whose light a feedback picture carries outward
// and turns into a slowly rotating corona. Sparks fly out and leave glowing streaks, a wavy bar
// drawn from the oscilloscope samples turns through the sun, kicks throw bursts of sparks, and a
// drop flares the sun, throws a ring of sparks and reverses the rotation. A new scene opens with
// a sunrise. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <cstdint>
#include <vector>

namespace modernui {

class SolarScene final : public VisualizerScene {
public:
    // In field units; velocities per unit of step amount.
    struct Spark {
        float x = 0; // head
        float y = 0;
        float vx = 0;
        float vy = 0;
        float ex = 0; // where the last painted streak ended
        float ey = 0;
        float heat = 0;  // brightness factor
        float life = 1;  // 1 at birth; the spark dies at 0
        float fade = 0;  // life lost per second
        float width = 0; // streak width in 92-pixel reference pixels
        float halo = 0;  // a wide faint halo streak's light; 0 for none
    };

    struct State {
        FlowCanvas canvas{1, 92, 92}; // one channel, field coordinates as FlowCanvas gives them
        FlowClock clock;
        SceneRandom random{0};
        float direction = 1; // sense of rotation, +1 or -1
        float twist = 1;     // the rotation factor, easing towards direction
        FlowHues hues = FlowScene::fixedHues(0);
        double activity = 0; // 0...1, follows the sound
        double level = 0;    // smoothed input level
        double pulse = 0;    // activity x input pulse
        double calm = 0;     // smoothed breakdown
        double breathe = 0;  // smoothed activity x bass
        double fizz = 0;     // smoothed activity x treble
        double flare = 0;    // 1 on a drop, down by 2 a second
        double breath = 0;   // phase of the sun's slow breathing, radians
        bool kicked = false; // a beat since the last canvas step
        bool dropped = false;
        float spin = 0;                // angle of the oscilloscope bar
        std::int64_t steps = 0;        // canvas steps taken; drives the shift jitter
        bool rested = false;           // the resting sun is painted for this silence
        bool dawn = true;              // the sunrise is still to be painted
        std::uint64_t seed = 0;        // the sunrise's generator starts from it
        std::vector<Spark> sparks;     // never more than maxSparks
        std::vector<FlowPoint> points; // the bar's points (scratch, room for 76)
    };

    static constexpr std::size_t maxSparks = 160;
    // The sunrise's generator: seeded with seed ^ dawnSalt, so that it leaves random alone.
    static constexpr std::uint64_t dawnSalt = 0x501A12;

    explicit SolarScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    void ringOfSparks();
    void rest();
    void burst(std::int64_t count, float heat);
    void fly(float amount, float turn, float zoom, float elapsed);
    void sprinkle(std::int64_t count);
    void bar(const std::vector<float>& scope, float strength, float width);
    void paintDawn();
    void jitteredStep(float amount, float turn, float zoom, float wobble);
    float lineScale() const;

    State state_;
};

} // namespace modernui
