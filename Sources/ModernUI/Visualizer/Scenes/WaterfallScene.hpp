// The scene of the `waterfall` choice: a scrolling spectrogram laid out as a floor in perspective.
// Every 1/30 s one row of 46 columns is committed to a ring of 64; the newest row lies along the
// bottom edge and older ones recede towards a vanishing line above the picture, narrowing and
// fading. The spectrum is mirrored about the vertical centre line (lowest band in the middle),
// beats tint whole rows, and after a while of silence a faint grid fades in and the spectrogram
// goes. No randomness: the factory builds it without a seed.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class WaterfallScene final : public VisualizerScene {
public:
    static constexpr int columns = 46;
    static constexpr int rows = 64;

    struct Ramp {
        SceneStyle style;                      // the style it was made for
        std::array<std::uint32_t, 256> colors; // premultiplied words, red in the low byte
        std::uint32_t beat = 0;                // the tint of a beat row
    };

    struct State {
        // The ring: row r at r * columns ..< (r + 1) * columns; the newest at (head + rows - 1) % rows.
        std::vector<float> history = std::vector<float>(rows * columns, 0.0f);
        std::vector<float> beats = std::vector<float>(rows, 0.0f);      // beat strength of each row, 0...1
        int head = 0;                                                   // where the next row goes
        std::vector<float> live = std::vector<float>(columns, 0.0f);    // highest per column since the last commit
        float liveBeat = 0;                                             // 1 when a beat came since the last commit
        std::vector<float> current = std::vector<float>(columns, 0.0f); // the latest tick's columns
        double phase = 0;   // rows gathered since the last commit, below 1 between ticks
        int emptyRows = 64; // consecutive silent committed rows, at most `rows`
        bool liveEmpty = true;
        std::vector<float> line = std::vector<float>(columns, 0.0f); // scratch row of draw
        std::vector<std::uint32_t> pixels;                           // the spectrogram, premultiplied words
        std::optional<Ramp> ramp;
    };

    WaterfallScene();

    // Commits floor(phase) rows; a tick that would commit more than a ring's worth leaves the
    // state they all would, reached in at most `rows` commits.
    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    // The 256 colours and the beat tint for a style.
    static Ramp ramp(const SceneStyle& style);

    const State& state() const { return state_; }

private:
    void measure(const VisualizerInput& input);
    void commit();
    void drawFloor(DrawContext& context, QSizeF size, const SceneStyle& style, double alpha) const;
    void renderRow(int y, int width, int height);

    State state_;
};

} // namespace modernui
