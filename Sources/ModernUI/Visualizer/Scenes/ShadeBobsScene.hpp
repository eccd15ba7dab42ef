// The scene of the `shadeBobs` choice, the shade-bobs demo effect: soft round bobs travel on
// looping harmonograph paths and add their light into a feedback picture wherever they pass, so
// their tracks pile up into bright bands, shown through a cycling 1024-colour palette. The music
// sets the bobs' speed, size and brightness; kicks nudge the picture round, a drop swaps the
// figures' frequencies, reverses the swirl, flashes the bobs and moves the colours on. Main thread
// only, like every scene.
#pragma once

#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class ShadeBobsScene final : public VisualizerScene {
public:
    struct Bob {
        std::array<float, 4> arms{};   // x first and second harmonic, y first and second
        std::array<float, 4> angles{}; // phases, kept in [0, 2 pi)
        std::array<float, 4> rates{};  // radians per unit of travel
        float size = 1;                // radius factor
        float weight = 1;              // brightness factor
        bool out = false;              // on stage
        float presence = 0;            // 0...1
        float broad = 0;               // how far the figure is widened

        // Draws in the scene's order: arms, angles, rates, size, weight.
        Bob(SceneRandom& random, bool out);
        FlowPoint position() const;
        void move(float t, float broad);
    };
    struct PaletteKey {
        int hue;
        int from;
        double bands;
        double fromBands;
        double fade;
        bool operator==(const PaletteKey&) const = default;
    };
    struct Palette {
        SceneStyle style;
        PaletteKey key;
        int phase; // 0...63 of the colour cycle
        std::array<FlowRamp, 2> ramps;
        FlowRamp ramp; // 1024 colours, reach 4
    };
    // The palette's tables, built once per process.
    struct Shading {
        std::array<int, 1024> darkIndex;
        std::array<int, 1024> lightIndex;
        std::array<int, 1024> offset;
        std::array<std::int32_t, 1024> wave;
        Shading();
    };

    struct State {
        FlowCanvas canvas{1, 92, 92};
        FlowClock clock;
        std::vector<Bob> bobs; // five; the first three start on stage
        float direction = 1;   // swirl and travel sense
        FlowHues hues = FlowScene::fixedHues(0);
        double fadeTime = 1.5; // seconds of full activity a colour change takes
        double bands = 3.5;    // 3.5 or 4.5
        double fromBands = 3.5;
        double activity = 0;
        double level = 0;
        double pulse = 0; // activity x input pulse x (1 - 0.7 calm)
        double calm = 0;
        double swell = 0;   // smoothed activity x bass
        double shimmer = 0; // smoothed activity x treble
        double cycle = 0;   // 0...1 phase of the palette's cycling
        bool kicked = false;
        bool dropped = false;
        bool burst = false; // the bobs flash at the next step
        bool rested = false;
        bool played = false;
        std::optional<Palette> palette;
    };

    explicit ShadeBobsScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    static FlowField field(float direction);
    static const Shading& shading();
    // The two 256-colour ramps of a colour index.
    static std::array<FlowRamp, 2> ramps(const SceneStyle& style, int index, double bands);
    // Per byte a + ((b - a) x w + 128) >> 8, w from 0 (a) to 256 (b).
    static std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::int32_t w);

private:
    void canvasStep(double e);
    void drop();
    void stamp(Bob& bob, float t, float broad, float radius, float light);
    void preRoll();
    const Palette& palette(const SceneStyle& style);

    State state_;
};

} // namespace modernui
