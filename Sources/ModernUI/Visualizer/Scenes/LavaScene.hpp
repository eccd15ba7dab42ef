// The scene of the `lava` choice: the wax of a lava lamp. Six metaball blobs heat near the
// bottom, rise, cool near the top and sink, swaying sideways over a pool of wax along the bottom
// edge; beats make every blob wobble. The field is summed at device resolution and coloured per
// pixel; while nothing moves the last image is drawn again. Main thread only, like every scene.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class LavaScene final : public VisualizerScene {
public:
    // Positions are fractions of the area (y down), radii fractions of the width.
    struct Blob {
        double home = 0; // resting x
        double x = 0;
        double y = 0;
        double vy = 0;       // heights per second, negative rising
        double heat = 0;     // 0...1
        double lift = 0;     // buoyancy strength
        double exchange = 0; // heat exchange rate factor
        double cools = 0;    // cools while above this y
        double warms = 0;    // heats while below this y
        double radius = 0;   // visible radius
        double squash = 1;   // vertical radius over the horizontal one
        double sway = 0;     // radians
        double swaySpeed = 0;
        double wobble = 0;      // beat wobble amplitude
        double wobblePhase = 0; // radians
    };

    struct Still {
        QImage image; // null when it could not be made
        SceneStyle style;
        int width = 0;
        int height = 0;
    };

    struct Paints {
        SceneStyle style;
        RGB rimTop;
        RGB rimBottom;
        RGB coreTop;
        RGB coreBottom;
        RGB shine;
        float opacity = 1;
    };

    struct State {
        std::array<Blob, 6> blobs;
        Blob pool;                         // only x, y, radius, squash, sway, swaySpeed and the wobble count
        double energy = 0;                 // eased music energy, 0...1.4
        std::vector<float> field;          // W x H, row 0 at the top
        std::vector<std::uint32_t> pixels; // premultiplied, red in the low byte, alpha in the high
        std::optional<Still> still;
        bool moved = true; // anything moved since the last render
        std::optional<Paints> paints;
    };

    explicit LavaScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    static Paints paints(const SceneStyle& style);
    // An RGBA8888 premultiplied copy of `pixels` of that size; null when the size does not match.
    QImage image(int width, int height) const;

private:
    void render(int width, int height);

    State state_;
};

} // namespace modernui
