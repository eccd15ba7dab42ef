// The scene of the `aurora` choice: a night landscape under two aurora curtains rendered pixel by
// pixel, with stars, a far ridge lit by the aurora and a near ridge with firs and perhaps a cabin.
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class AuroraScene final : public VisualizerScene {
public:
    struct Curtain {
        double base = 0, swing = 0, height = 0, brightness = 0, phase = 0, tilt = 0, soft = 0;
    };
    struct Star {
        double x = 0, y = 0, size = 0, bright = 0, phase = 0;
    };
    struct Tree {
        double x = 0, height = 0, width = 0;
    };
    struct Wave {
        double x = 0, direction = 0, strength = 0, age = 0;
    };
    struct Column {
        float edge = 0, inverse = 0, light = 0, dip = 0;
    };
    struct Paints {
        SceneStyle style;
        int rows = 0;
        std::vector<float> sky;
        std::vector<std::uint32_t> skyPacked;
        std::vector<float> table;
        std::vector<float> rayDepth;
        std::vector<float> edge;
        RGB far, near, glowTint;
    };
    struct Hills {
        RGB colour;
        bool isLight = false;
        int width = 0;
        int height = 0; // pixel height it was built for
        ScenePath far;
        std::optional<QImage> near;
        int top = 0;
    };

    struct State {
        double activity = 0, level = 0, mid = 0, treble = 0, breakdown = 0;
        double verav = 0, shimmer = 0, twinkle = 0;
        double sinceDrop = 10;
        std::vector<Wave> waves;
        std::int64_t kicks = 0;
        std::vector<Curtain> curtains;
        bool swapped = false;
        std::vector<Star> stars;
        std::vector<double> farRidge;
        std::vector<double> nearRidge;
        std::vector<Tree> trees;
        std::optional<double> cabin;
        std::optional<Paints> paints;
        std::optional<Hills> hills;
        std::vector<std::uint32_t> pixels;
        std::vector<Column> coarse;
        std::vector<Column> fine;
        std::vector<double> starAlpha;
    };

    explicit AuroraScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // The drop glow g of the current state, 0...1.
    double dropGlow() const;
    static std::uint32_t pack(float r, float g, float b);
    static Paints makePaints(const SceneStyle& style, int rows, bool swapped);

private:
    Hills makeHills(double w, double h, double scale, const Paints& paints) const;
    double renderSky(int cols, int rows, int points, const Paints& paints);
    void drawStars(DrawContext& context, double w, double h, const SceneStyle& style, int cols, int rows);

    State state_;
};

} // namespace modernui
