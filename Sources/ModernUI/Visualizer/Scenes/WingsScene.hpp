// The scene of the `wings` choice: a pair of luminous wings grows out of a vertical spine in the
// middle of the picture. What is painted near the centre line is carried sideways and lifted or
// lowered by the flow; the lift flips every four beat intervals (the wings beat) and on every
// drop. The spine is drawn from the oscilloscope samples, so the feathers are traces of the
// waveform; treble throws pairs of bright specks. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace modernui {

class WingsScene final : public VisualizerScene {
public:
    struct State {
        FlowCanvas canvas{1, 92, 92}; // one channel, field coordinates as FlowCanvas gives them
        FlowClock clock;
        float arc = 1; // sign of the field's lift: +1 lifts the wings, -1 lowers them
        FlowHues hues = FlowScene::fixedHues(0);
        double activity = 0; // 0...1, follows the sound
        double level = 0;    // smoothed input level
        double pulse = 0;    // activity x input pulse
        double calm = 0;     // smoothed breakdown
        double bass = 0;     // smoothed activity x bass
        double treble = 0;   // smoothed activity x treble
        double flap = 0;     // the drop's swell: 1 on a drop, down by 1 per 0.6 s
        double stroke = 0;   // 0...1 through the current wing stroke
        bool kicked = false; // a beat since the last canvas step
        bool dropped = false;
        bool rested = false;   // the centre spine is painted for this silence
        SceneRandom random{0}; // the specks draw from it
    };

    explicit WingsScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // The wings' outline as a function of the height: the larger lower lobe and the upper one.
    static float shape(float y);
    // Outward from the centre line on both sides, spreading vertically and lifting by -0.04 x arc
    // per unit of distance from the centre.
    static FlowField field(float arc);
    // Seconds of full activity per wing stroke: 4 beat intervals, each held to 0.3...1 s.
    static double strokePeriod(double beatInterval);
    // Half a canvas pixel in field units, the spine lines' spacing.
    float halfPixel() const;

private:
    void spineLine(std::initializer_list<float> offsets, float brightness);
    void centreSpine();
    void wave(const std::vector<float>& scope, float strength, float width, bool mirrored);

    State state_;
};

} // namespace modernui
