// The scene of the `leds` choice, "Retro LEDs": a dot-matrix spectrum of 12 columns of 14 LEDs,
// green (cyan on some dark styles) at the bottom, amber in the middle and red at the top, with a
// falling peak LED per column and a short afterglow on LEDs that just went dark. It takes no seed:
// two scenes fed the same inputs draw the same frames.
//
// Nothing is drawn per LED per frame: the whole grid is pre-rendered once per size, device scale
// and style, unlit and lit, and a frame is the unlit image with the lit one drawn through clip
// rectangles over the LEDs that shine.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>
#include <vector>

namespace modernui {

class LEDScene final : public VisualizerScene {
    // The grid's geometry in points. Row 0 is the bottom row, column 0 the leftmost.
    struct LEDLayout {
        QPointF origin; // top-left corner of the LED in column 0, row 13
        QSizeF pitch;   // from one LED to the next: across columns, across rows
        QSizeF led;     // one LED

        explicit LEDLayout(QSizeF size);
        QRectF ledRect(int column, int row) const;
        // The LED grown by half the gap on each side, so that cells tile the grid.
        QRectF cell(int column, int row) const;
        // The cells of rows from ..< to of one column; callers keep 0 <= from < to <= 14.
        QRectF run(int column, int from, int to) const;
    };

    // Both pictures of the whole grid at device resolution, built for one style, size and scale.
    struct LEDArt {
        SceneStyle style;
        QSizeF size;
        double scale = 1;
        LEDLayout layout;
        QImage unlit; // null when no bitmap could be made
        QImage lit;

        LEDArt(const SceneStyle& style, QSizeF size, double scale);
    };

public:
    static constexpr int columns = 12;
    static constexpr int rows = 14;

    struct State {
        std::vector<float> light = std::vector<float>(columns * rows, 0.0f); // column x 14 + row; 1 is lit
        std::vector<float> peaks = std::vector<float>(columns, 0.0f);        // in LEDs, 0...14
        std::vector<double> holds = std::vector<double>(columns, 0.0);       // seconds of hold left
        std::vector<float> falls = std::vector<float>(columns, 0.0f);        // LEDs per second
        std::optional<LEDArt> art;
        std::vector<QRectF> lit;                   // clips of the fully lit LEDs, rebuilt each draw
        std::array<std::vector<QRectF>, 3> fading; // afterglow clips: dim, medium, bright
    };

    LEDScene();

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    // The colour of a grid row (0 the bottom) in a style.
    static RGB rowColour(const SceneStyle& style, int row);

    const State& state() const { return state_; }

private:
    void collectClips();

    State state_;
};

} // namespace modernui
