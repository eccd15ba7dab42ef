// The scene of the `pendulums` choice, a pendulum wave: fifteen bobs hang from a bar and swing
// towards and away from the viewer, each at its own frequency, drifting from a row into travelling
// waves and back into line every 36 seconds. Each pendulum's spectrum band sets its swing, the
// music lights the bobs, beats shake the rig sideways and a drop pulls all pendulums into step for
// a moment. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>

namespace modernui {

class PendulumScene final : public VisualizerScene {
public:
    static constexpr int count = 15;

    struct Pendulum {
        double angle = 0;  // radians; positive swings towards the viewer
        double turn = 0;   // (angle, turn) = A x (sin phase, cos phase)
        double omega = 0;  // radians per second
        double length = 0; // design units
        double x = 0;      // design units
        double level = 0;  // smoothed level of its spectrum band
    };

    struct State {
        std::array<Pendulum, count> pendulums{}; // left to right
        double energy = 0;                       // 0...1, follows whether the music is audible
        double calm = 0;                         // follows the breakdown
        double pulse = 0;                        // the input's pulse of the latest tick
        double jolt = 0;                         // sideways shift of the rig, design units
        double joltSpeed = 0;                    // design units per second
        double gather = 0;                       // seconds left of a drop's gathering
        double gatherPhase = 0;                  // the phase every pendulum is pulled to
        int hueShift = 0;                        // 0...3, the palette offset
        std::array<int, count> order{};          // painting order, rebuilt by every draw
    };

    explicit PendulumScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    void swing(const VisualizerInput& input, double t, bool audible);
    void sortOrder();

    State state_;
};

} // namespace modernui
