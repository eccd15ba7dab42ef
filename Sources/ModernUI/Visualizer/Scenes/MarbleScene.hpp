// The scene of the `marble` choice: paper marbling. Two lines of ink shaped by the waveform are
// painted every step into a feedback picture that a slow field of four to six whirls carries
// along, combing the ink into swirls. The whirls are stirred from time to time, beats send ripples
// along the lines, treble throws glints, a drop repaints five bands and scatters new whirls, and
// the palette moves on every 32 beat steps. Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class MarbleScene final : public VisualizerScene {
    // One whirl of the flow: its centre sits on a small circle about its home.
    struct Whirl {
        float homeX = 0;
        float homeY = 0;
        float sway = 0;  // radius of the circle the centre sits on
        float phase = 0; // angle on it
        float turn = 0;  // rotation strength; the sign is the sense
        float push = 0;  // outward push, often 0
        float core = 0;  // softening radius
    };

public:
    struct State {
        FlowCanvas canvas{1, 92, 92};
        FlowClock clock;
        SceneRandom random{0}; // also drawn from while running (stirs, drops, line starts, glints)
        std::vector<Whirl> whirls;
        FlowHues hues = FlowScene::fixedHues(0); // index, from, fade and the beat steps since a change
        double hueRate = 0.5;                    // cross-fade speed per second of activity
        double activity = 0;
        double level = 0;
        double pulse = 0;
        double calm = 0;
        double treble = 0;
        double surge = 0; // extra drive after a drop
        bool kicked = false;
        bool dropped = false;
        float sinceStir = 0; // flow since the last stir
        int stirs = 0;       // since the last drop
        float sinceHue = 0;  // flow since the last palette change
        float ripple = 0;
        float rippleRun = 0;
        bool rested = false;                    // the resting picture is painted for this silence
        bool played = false;                    // the flow has run
        std::vector<FlowPoint> points;          // scratch line (room for 76)
        std::optional<FlowHues::Cache> palette; // the last ramp and what it was built for
    };

    explicit MarbleScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    static std::vector<Whirl> scatter(SceneRandom& random);
    // The sum of the whirls' swirls, at most 0.05 long.
    static FlowField field(const std::vector<Whirl>& whirls);
    static std::vector<Whirl> stir(std::vector<Whirl> whirls, bool drift, SceneRandom& random);
    // Palette colour i: ink and accent in turn on a light style, spark i (a grey gives way to the
    // accent) on a dark one.
    static RGB colour(const SceneStyle& style, int index);
    // a towards b by t, round the hue circle when the hues are near.
    static RGB wheel(const RGB& a, const RGB& b, double t);
    // 256 ramp colours: `old` in the low entries, `fresh` in the high ones.
    static std::vector<std::uint32_t> colours(const RGB& fresh, const RGB& old, const SceneStyle& style);

private:
    void canvasStep(const VisualizerInput& input, double s);
    void dropBands(const std::vector<float>& scope);
    void restingPage();
    // No scope (nullptr) draws still lines and makes no draw.
    void lines(const std::vector<float>* scope, float strength, float width, FlowCanvas::Blend blend);
    void sparkle();
    FlowRamp ramp(const SceneStyle& style);

    State state_;
};

} // namespace modernui
