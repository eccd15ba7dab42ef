// The scene of the `campfire` choice: a pixel-art fire on a 46 x 46 canvas, fed by a small heat
// simulation, with crossed logs, coals, stones, sparks on beats, a flare on a drop and smoke after
// some silence. Main thread only, like every scene.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class CampfireScene final : public VisualizerScene {
public:
    static constexpr int side = 46;      // canvas pixels
    static constexpr int heatWidth = 28; // heat columns, drawn at canvas x 9...36
    static constexpr int heatRows = 34;  // rows 0...31 are flames, 32 and 33 the bed
    static constexpr int noiseRows = 64;
    static constexpr int maxSparks = 60;

    struct Wood {
        RGB bark, barkShade, barkLight, mark, end, ring;
        bool birch = false;
        bool operator==(const Wood&) const = default;
    };
    struct Stone {
        double x = 0, y = 0, rx = 0, ry = 0, tone = 0;
    };
    struct Ember {
        int x = 0, y = 0;
        double heat = 0, phase = 0, speed = 0;
    };
    struct Lick {
        int x = 0, height = 0, lean = 0;
        double phase = 0, speed = 0;
    };
    struct Spark {
        double x = 0, y = 0, vx = 0, vy = 0, life = 0;
        double span = 0, wobble = 0;
        int color = 0;
    };
    struct RampEntry {
        RGB color;
        double alpha = 0;
    };
    struct Paints {
        RGB outline = RGB::fromHex(0x1A1210);
        RGB glow = RGB::fromHex(0xFF8A2A);
        RGB shadow = RGB::fromHex(0x000000);
        RGB stone = RGB::fromHex(0x7A7880);
        RGB smoke = RGB::fromHex(0xFFFFFF);
        bool operator==(const Paints&) const = default;
    };

    struct State {
        PixelCanvas canvas{side, side};
        std::vector<bool> mask = std::vector<bool>(side * side, false);
        SceneRandom random;
        std::vector<float> heat = std::vector<float>(heatWidth * heatRows, 0.0f);
        std::vector<float> coolNoise;
        std::vector<float> edgeCool;
        std::vector<float> heightCool;
        int scroll = 0;
        double clock = 0;
        Wood wood;
        std::vector<Stone> stones;
        std::vector<Ember> embers;
        std::vector<Lick> licks;
        std::vector<Spark> sparks;
        std::vector<RampEntry> ramp;
        Paints paints;
        std::optional<SceneStyle> styled;
        double fuel = 0;
        std::vector<float> bars = std::vector<float>(19, 0.0f);
        double calm = 0;
        double pulse = 0;
        double whoosh = 0;
        double silentFor = 10;
        double time = 0;

        explicit State(std::uint64_t seed)
            : random(seed)
        {
        }
    };

    explicit CampfireScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // The 64-entry ramp from cold (entry 0) to hot (entry 63) for a style.
    static std::vector<RampEntry> makeRamp(const SceneStyle& style);
    // The props colours of a style.
    static Paints makePaints(const SceneStyle& style);
    // The colour of the wood at a pixel, `across` being the signed distance across the log.
    static RGB bark(const Wood& wood, double across, int x, int y);

private:
    void step(bool silent);
    void launchSpark(double speed, double spread);
    float barLevel(double x) const;

    // CampfireScenePainters.cpp
    template <typename Inside, typename Fill>
    void shape(int x0, int y0, int x1, int y1, const RGB& outline, const Inside& inside, const Fill& fill);
    void paintGlow(const SceneStyle& style, double light);
    void paintFire();
    void paintLogs(const SceneStyle& style, double light);
    void paintEmbers();
    void paintStone(const Stone& stone, const SceneStyle& style, double light);
    void paintSmoke();
    void paintSparks(const SceneStyle& style);

    State state_;
};

} // namespace modernui
