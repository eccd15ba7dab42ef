// The scene of the `ripples` choice: a figure traced from the oscilloscope samples against a
// delayed copy of themselves, in the middle of a feedback picture whose outward flow rises and
// falls in rings, so the figure's trails spread as concentric ripples. Beats brighten the figure,
// treble roughens it and scatters glints, a drop sends out a bright ring, reverses the slow turn
// and changes the ripple spacing; breakdowns settle the figure towards a calm ring. Before any
// music the scene shows still rings. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace modernui {

class RipplesScene final : public VisualizerScene {
public:
    struct State {
        FlowCanvas canvas{1, 92, 92}; // one channel, field coordinates as FlowCanvas gives them
        FlowClock clock;
        SceneRandom random{0}; // after the creation draws; the glints draw from it
        float direction = 1;   // sense of the slow turn, +1 or -1
        int spacing = 0;       // index into spacings
        FlowHues hues = FlowScene::fixedHues(0);
        double activity = 0; // 0...1, follows the sound
        double level = 0;    // smoothed input level
        double pulse = 0;    // activity x input pulse
        double calm = 0;     // smoothed breakdown
        double treble = 0;   // smoothed activity x treble
        bool kicked = false; // a beat since the last canvas step
        bool dropped = false;
        float spin = 0;                // rotation of the figure, radians
        float spreadU = 0.15f;         // running RMS size along the figure's sum axis
        float spreadV = 0.08f;         // ... and along its difference axis
        std::vector<float> smooth;     // the last measure's smoothed, centred samples
        std::vector<float> detail;     // what the smoothing took out
        float delay = 10;              // samples between the figure's two coordinates
        bool rested = false;           // the resting ring is painted for this silence
        bool played = false;           // a canvas step has happened
        std::vector<FlowPoint> points; // the points last painted (room for 76)
    };

    // The ripple wave numbers k; the rings bunch at radii ((2 pi i + pi / 2) / k)^2.
    static constexpr std::array<float, 4> spacings{26, 34, 22, 30};

    explicit RipplesScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // Radial, outward at (0.045 + 0.02 r) x (1 - 0.45 sin(k sqrt r)).
    static FlowField field(float spacing);
    // The line width unit for the current canvas, in canvas pixels.
    float lineUnit() const;

private:
    void ring(float radius, float strength, float width);
    void figure(const std::vector<float>& samples, float radius, float strength, float width, float jag, float settle);
    void shimmer(float amount);
    void measure(const std::vector<float>& samples);
    void rest();

    State state_;
};

} // namespace modernui
