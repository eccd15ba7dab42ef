// The scene of the `demoscene` choice: a palette-cycled plasma, three copper bars bouncing on the
// beat and a sine scroller of the now-playing caption in a chrome-gradient type. The picture is a
// centred square of 92 x 92 units. Main thread only, like every scene.
#pragma once

#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Visualizer/Scenes/DemosceneScene_p.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modernui {

class DemosceneScene final : public VisualizerScene {
public:
    using Bar = demoscene::Bar;
    using Letter = demoscene::Letter;
    using Paints = demoscene::Paints;

    struct State {
        std::vector<std::int32_t> sine;         // 1024 entries, -64...64
        std::vector<float> across;              // per plasma column: (x - cx)^2
        std::vector<float> down;                // per plasma row: (y - cy)^2
        double orbit = 0;                       // moves the radial wave's centre
        std::vector<std::uint32_t> pixels;      // 46 x 92 backdrop words, row by row
        std::vector<std::int32_t> acrossWave;   // 46
        std::vector<std::int32_t> downWave;     // 46
        std::vector<std::int32_t> diagonalWave; // 92
        std::vector<std::uint32_t> frame;       // plasma palette, 256 packed words once built
        double paletteShade = 0;                // the calm the palette was built with
        std::optional<SceneStyle> paletteStyle;
        std::array<int, 4> steps{};         // table steps per plasma cell
        std::array<double, 4> phases{};     // table positions
        std::array<double, 4> rates{};      // table steps per second at full drive
        double cycle = 0;                   // palette rotation, 0 ..< 256
        std::optional<std::string> caption; // the text last laid out
        std::vector<Letter> letters;        // sorted by x
        std::vector<double> anchors;        // line offsets of word starts
        double period = 1;                  // text width + gap
        double scroll = 0;                  // 0 ..< period after each update
        double speed = 0;                   // units per second
        double wave = 0;                    // radians
        double amplitude = 0;               // units
        double sinceKick = 10;              // seconds
        double hop = 0;                     // units
        double burst = 0;
        double flash = 0;
        double energy = 0;
        double calm = 0;
        double lift = 0;
        std::vector<Bar> bars;
        double barTime = 0; // beats
        std::optional<Paints> paints;
        ScenePath textPath;
        int layouts = 0; // how many times a caption was laid out
        int paletteBuilds = 0;
        int paintBuilds = 0;
    };

    static constexpr const char* defaultCaption = "QUILLBOX \u00B7 NOW PLAYING \u00B7 GREETINGS TO ALL LISTENERS";
    static constexpr double gap = 28.8; // between repeats of the text

    explicit DemosceneScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    static Paints paints(const SceneStyle& style, const std::vector<Bar>& bars);
    static std::uint32_t pack(const RGB& colour);

private:
    void drawBackdrop(DrawContext& context, const SceneStyle& style);
    void blendRow(int row, const RGB& colour, double alpha);
    void layOut(const std::string& text);
    void settle(double dt);
    void drawText(DrawContext& context, const SceneStyle& style);

    State state_;
};

} // namespace modernui
