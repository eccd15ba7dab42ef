// The scene of the `synthwave` choice: a retro sunset with a striped sun, a mirrored mountain
// range whose peaks follow the spectrum under a neon ridge, and a floor grid running in step with
// the beat. A drop flashes and throws the grid forward; a breakdown softens it and halves the
// grid's tempo. Drawn in a 92-unit square stretched over the picture. Main thread only.
#pragma once

#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <array>
#include <optional>
#include <vector>

namespace modernui {

class SynthwaveScene final : public VisualizerScene {
public:
    struct Ridge {
        enum class Kind { peak, valley, shoulder };
        Kind kind = Kind::peak;
        double x = 0;     // design units
        double band = 0;  // a peak's spectrum position, 0...1
        double tall = 0;  // a peak's full height
        double share = 0; // a valley's or shoulder's height fraction
    };
    struct Star {
        double x = 0;
        double y = 0;
        double bright = 0; // 0.35...0.8
        double phase = 0;  // radians of the twinkle
    };
    struct Paints {
        SceneStyle style;
        RGB sunTop;
        RGB sunFoot;
        std::optional<SceneGradient> sun;
        RGB halo;
        RGB neon;
        std::optional<SceneGradient> sky;
        std::optional<SceneGradient> floor;
        std::optional<SceneGradient> haze;
        RGB mountain;
        RGB star;
    };
    struct Backdrop {
        SceneStyle style;
        int pixels = 0;
        QImage image; // null when none could be made
    };

    // The grid's fans never move: their coverage is drawn once per size, then tinted each frame.
    struct FanRaster {
        int pixels = 0;
        QImage coverage; // white, premultiplied, rows from the horizon down; null when none
        QImage tinted;   // reused for each frame's colour
    };

    struct State {
        std::vector<Ridge> ridge; // the left half, left to right; the right half mirrors it
        std::vector<double> levels;
        std::vector<Star> stars; // at most 11
        double gapSpacing = 4;
        double stripes = 0; // sun gap phase, 0 <= p < 1
        double scroll = 0;  // grid phase, 0 <= p < 1
        double surge = 1;   // grid throw after a drop; 1 at rest
        double flash = 0;
        double activity = 0;
        double pulse = 0;
        double soft = 0;
        double halfTime = 0;
        double treble = 0;
        std::optional<Paints> paints;
        std::optional<Backdrop> backdrop;
        std::array<FanRaster, 2> fans; // the glow pass, then the line pass
        std::vector<QRectF> rects;     // scratch
    };

    explicit SynthwaveScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    static Paints paints(const SceneStyle& style);
    // The static sky, halo and floor at N x N pixels; null outside 1...4096.
    static QImage backdrop(const Paints& paints, int pixels);
    // The fans of half width `w` over rows from the horizon down of an N x N picture; null
    // outside 1...4096.
    static QImage fanCoverage(double w, int pixels);
    // Heights of the ridge entries for the current levels.
    std::vector<double> heights() const;

private:
    void drawSun(DrawContext& context, const Paints& paints, double cx, double cy, double radius, bool light);
    void drawMountains(DrawContext& context, const Paints& paints, bool light);
    void drawGrid(DrawContext& context, const Paints& paints, bool light);

    State state_;
};

} // namespace modernui
