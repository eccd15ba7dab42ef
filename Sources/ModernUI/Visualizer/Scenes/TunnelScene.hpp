// The scene of the `tunnel` choice: a flight through glowing rings. Rings are born at a wandering
// vanishing point on beats and on the turns of the beat phase, fly towards the viewer while they
// grow, and vanish as they pass. Each ring's radius is bent by the spectrum of its birth (treble
// at the top, bass at the bottom, mirrored left and right), its thickness follows the bass and
// its colour steps through the sparks from ring to ring. Main thread only.
#pragma once

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QPointF>

#include <cstdint>
#include <vector>

namespace modernui {

class TunnelScene final : public VisualizerScene {
public:
    static constexpr int rimCount = 48;
    static constexpr std::size_t maxRings = 16;

    struct Ring {
        double travel = 0;         // 0 at the vanishing point, 1 at the viewer
        std::vector<double> shape; // 19 profile values, highest band first
        double hue = 0;
        double weight = 0;
        double bright = 0;
        double kick = 0;
    };

    struct State {
        std::vector<Ring> rings; // in order of creation
        double activity = 0;
        double pulse = 0;
        double lastGroove = 0;
        double sinceRing = 0;
        std::int64_t ringCount = 0;
        double verav = 0; // the vanishing point's wander phase
        double hueStep = 0.42;
        std::vector<QPointF> outer; // scratch outlines, capacity kept
        std::vector<QPointF> inner;
    };

    explicit TunnelScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // The 19-value profile of a ring born now.
    static std::vector<double> shape(const VisualizerInput& input);
    // The ring colour at a hue: the sparks mixed, darkened for a light style.
    static RGB colourAt(double hue, const SceneStyle& style);
    // Where the vanishing point lies in a picture of `size`.
    QPointF vanishingPoint(QSizeF size) const;

private:
    void makeRing(const VisualizerInput& input, double weight, double bright, double kick);

    State state_;
};

} // namespace modernui
