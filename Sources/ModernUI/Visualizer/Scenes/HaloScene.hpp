// The scene of the `halo` choice: the spectrum as a ring of 60 radial bars, 30 a side as mirror
// images, round a glowing disc, treble at the top of the ring's axis before it turns and bass at
// the bottom. Each bar carries a falling cap dot, the ring turns slowly with the loudness, the disc
// swells with the bass and the pulse, and every beat sends a ring outward from the disc's edge. The
// seed picks the start angle and the direction of turning.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class HaloScene final : public VisualizerScene {
public:
    static constexpr int bars = 30; // a side

    // The colours of one style.
    struct Paints {
        SceneStyle style;
        std::optional<SceneGradient> disc; // none when it could not be made
        RGB root;                          // inner part of every bar
        RGB tip;                           // outer part
    };

    struct State {
        std::vector<float> lengths = std::vector<float>(bars, 0.0f);  // eased, 0...1
        std::vector<float> targets = std::vector<float>(bars, 0.0f);  // this frame's, 0...1
        std::vector<float> caps = std::vector<float>(bars, 0.0f);     // never below the bar
        std::vector<float> capFalls = std::vector<float>(bars, 0.0f); // per second
        double angle = 0;                                             // radians, unwrapped
        double spin = 1;                                              // +1 or -1
        float bass = 0;                                               // eased
        float level = 0;                                              // eased
        float pulse = 0;                                              // the last input's
        std::vector<double> waves;                                    // ages in seconds, oldest first
        std::optional<Paints> paints;
        std::vector<QPointF> roots; // segment pairs of the inner bar parts, rebuilt each draw
        std::vector<QPointF> tips;  // segment pairs of the outer bar parts
    };

    explicit HaloScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    // The spectrum position of bar i: 1 - (i + 0.5) / 30, treble first.
    static double position(int bar);

    const State& state() const { return state_; }

private:
    static std::optional<SceneGradient> disc(const SceneStyle& style);

    State state_;
};

} // namespace modernui
