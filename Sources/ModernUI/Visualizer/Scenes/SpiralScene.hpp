// The scene of the `spiral` choice: a ride through a long cylindrical hall tiled with hexagonal
// cells, some holding lamps, with one glowing helical strand winding round the hall near the
// camera. The ride speeds up with the music and stops in silence; beats send coloured glows along
// the strand, a drop a white one with a zoom punch and a jolt of the camera.
//
// Shaded per pixel at up to 1.5 pixels a point into an image drawn scaled and shaken over the
// picture. The per-pixel geometry (view rays, wall coordinates, strand approaches) is traced once
// per grid size (SpiralGeometry.cpp) and kept packed for shading; each frame only offsets it. The
// shading runs in up to four row bands, on the calling thread and the free threads of Qt's global
// pool, and is joined before the draw; everything else is main thread only.
#pragma once

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class SpiralScene final : public VisualizerScene {
public:
    struct Glow {
        double along = 0;
        double strength = 0;
        double hue = 0; // negative: white
        double age = 0;
    };

    struct Shade {
        float r = 0;
        float g = 0;
        float b = 0;
    };

    struct Hall {
        Shade c0, c1, c2, c3;
    };

    struct Paints {
        SceneStyle style = SceneStyle::standard();
        Shade glass;
        Shade rim;
        Hall hall;
        float cell = 0;
        float line = 0;
        Shade lamp;
        Shade abyss;
        bool light = false;
    };

    // The traced grid: 37 floats a pixel, row by row from the top.
    struct Geometry {
        int cols = 0;
        int rows = 0;
        std::vector<float> data;
    };
    static constexpr int blockSize = 37;

    // The traced grid as the shading reads it: each pixel's wall values (a block's first four and
    // two terms the shading derives from its footprint) and pass count, and the passes of all
    // pixels in one list, pixel by pixel and far to near within a pixel, with the terms each frame
    // would otherwise derive again. About a fifth of the bytes of the blocks.
    struct PackedWall {
        float u = 0;         // column coordinate
        float v = 0;         // row coordinate
        float foot = 0;      // footprint
        float light = 0;     // 0: no wall
        float edgeWidth = 0; // footprint + 0.06
        float sharp = 0;     // min(0.12 / edgeWidth, 1)
    };
    struct PackedPass {
        float along = 0;
        float alongNoise = 0;     // 25.46479 along
        float stripeNoise = 0;    // 37 stripe index
        std::uint32_t glowAt = 0; // the pass's first float in the glow table
        float attenuation = 0;
        float cover = 0;
        float rim = 0;
        float outline = 0;
        float stripe = 0;
        float footprint = 0;
    };
    struct PackedGeometry {
        int cols = 0;
        int rows = 0;
        std::vector<PackedWall> walls;
        std::vector<std::uint8_t> passCounts;
        std::vector<PackedPass> passes;
        std::vector<std::uint32_t> rowPasses; // rows + 1 entries: where each row's passes begin
    };
    static PackedGeometry pack(const Geometry& geometry);

    // Close approaches of a ray to the strand: ray parameter, distance in tube radii, phase offset.
    struct Passes {
        int count = 0;
        std::array<std::array<float, 3>, 4> entries{};
    };

    // A view ray in the form the strand search needs.
    struct Ray {
        float A = 0;
        float B = 0;
        float C = 0;
        float D = 0.9025f;
        float E = 0;
        float F = 0.42105263f;
        float G = -0.15915494f;

        static Ray from(float dx, float dy, float dz);
        float rho2(float t) const;
        float theta(float t) const;
        float phase(float t) const;
        void passes(float from, float to, float near, float tube, float lean, float pitch, Passes& into) const;
    };

    // The unit direction of the view ray of pixel (column, row) and its spread per unit of
    // distance.
    struct PixelRay {
        float dx = 0;
        float dy = 0;
        float dz = 0;
        float spread = 0;
    };
    static PixelRay pixelRay(int cols, int rows, int column, int row);
    static Geometry makeGeometry(int cols, int rows);
    // The approximations that enter the traced values.
    static float atan2Approx(float y, float x);
    static float asinApprox(float v);

    static constexpr int glowTableSize = 1759;

    struct State {
        double along = 0;
        double speed = 0;
        double activity = 0;
        double pulse = 0;
        double calm = 0;
        double sinceDrop = 10;
        double treble = 0;
        double frameTime = 1.0 / 60;
        double rumble = 0;
        double sinceJolt = 10;
        double jolt = 0;
        double joltSide = 1;
        double lean = 0;
        double lastSpeed = 0;
        std::vector<Glow> glows;
        std::int64_t glowCount = 0;
        double hueStep = 0.38;
        std::uint32_t lightSeed = 0;
        std::vector<float> flow;
        std::optional<Paints> paints;
        std::vector<std::uint32_t> pixels;
        std::vector<float> glowTable = std::vector<float>(3 * glowTableSize, 0.0f);
        std::optional<PackedGeometry> geometry;
    };

    explicit SpiralScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;
    int framesPerSecond() const override { return 60; }

    const State& state() const { return state_; }

    static Paints paints(const SceneStyle& style);
    static RGB colourAt(double hue, const SceneStyle& style);
    // The number of row bands a grid of `rows` is shaded in.
    static int bandsFor(int rows);
    // The speed boost a drop gives, `sinceDrop` seconds after it (0 on the drop's tick).
    static double dropBoost(double sinceDrop);
    // The zoom punch of a drop at this activity, before the shake's margin.
    static double dropZoom(double activity, double sinceDrop);

    // Test seam: shade in this many bands (0: the computed count).
    void setBandCountForTesting(int bands) { bandOverride_ = bands; }
    // Shades the grid into state().pixels as a frame would, without drawing.
    void renderForTesting(int cols, int rows, const SceneStyle& style);

private:
    struct Shook {
        double x = 0;
        double y = 0;
        double roll = 0;
        double reach = 0;
        double tilt = 0;
    };

    void prepareGlows(const SceneStyle& style);
    void render(int cols, int rows, const Paints& paints);
    void renderRows(int from, int to, const Paints& paints);
    Shook shake(double unit) const;

    State state_;
    int bandOverride_ = 0;
};

} // namespace modernui
