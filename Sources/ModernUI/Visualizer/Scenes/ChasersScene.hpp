// The scene of the `chasers` choice: points of light chasing each other along looping orbits. Each
// chaser paints its trail into its own channel of a three-channel feedback picture that drifts
// outward, turns and fades, so trails bloom into smoke; the picture is tinted one colour per
// chaser and every head is drawn on top as a glowing dot. Kicks widen the orbits, treble throws
// sparks, a drop reverses the swirl, fires starbursts, moves the colours on and calls a third
// chaser for a while. Main thread only, like every scene.
#pragma once

#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class ChasersScene final : public VisualizerScene {
    // A looping orbit: x and y are each the sum of two cosines.
    struct Orbit {
        std::array<double, 4> frequency{};
        std::array<double, 4> phase{};
        std::array<double, 4> size{};

        // The point at travel t, scaled by the swing.
        FlowPoint at(double t, float swing) const;
    };

public:
    struct Head {
        float x = 0;
        float y = 0;
        float strength = 0; // 0: no head
    };
    struct Made {
        SceneStyle style;
        int hue;
        int from;
        double fade;
    };

    struct State {
        FlowCanvas canvas{3, 92, 92}; // channel i is chaser i's trail
        FlowClock clock;
        SceneRandom random{0}; // drawn from while running (sparks, bursts)
        std::vector<Orbit> orbits;
        double travel = 0; // how far along the orbits
        float swing = 1;   // orbit scale
        float flick = 0;   // a kick's widening, decaying
        float direction = 1;
        float turning = 1; // direction, smoothed
        double activity = 0;
        double level = 0;
        double pulse = 0;
        double calm = 0;
        double treble = 0;
        bool thirdOut = false; // the third chaser is called
        float third = 0;       // its presence, 0...1
        int thirdBeats = 0;    // kicks since it was called
        bool kicked = false;
        bool dropped = false;
        FlowHues hues = FlowScene::fixedHues(0); // index, from, fade and beats of the colours
        std::array<RGB, 3> colours{};
        std::optional<Made> made; // what colours and glows were built from
        SceneStyle style = SceneStyle::standard();
        std::vector<SceneGradient> glows; // one per colour
        std::array<Head, 3> heads{};
        bool needsRest = true;         // the resting tails are still to be painted
        bool moved = false;            // a step has painted
        std::vector<FlowPoint> points; // scratch trail (room for 16)
    };

    explicit ChasersScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // The three chaser colours for a style and a hue index.
    static std::array<RGB, 3> colours(const SceneStyle& style, int hue);

private:
    void simulate(double w);
    void refreshColours(const SceneStyle& style);
    void chase(int i, double from, float swing0, float strength);
    void burst(int i);
    void rest();
    void drawHeads(DrawContext& context, QSizeF size, bool isLight) const;

    State state_;
};

} // namespace modernui
