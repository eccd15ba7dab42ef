// The scene of the `skyline` choice: a waterfront city at night. Far silhouettes, a near row of
// 7 to 10 buildings whose window grids light floor by floor with their spectrum bands, a beacon
// on the tallest mast that blinks on the beat, a moon, a few stars, a haze that breathes with the
// bass, searchlights for 7 s after a drop, and the water with rippling reflections. Drawn in a
// 92-unit square stretched over the picture. Main thread only, like every scene.
#pragma once

#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class SkylineScene final : public VisualizerScene {
public:
    struct Building {
        double x = 0; // design units
        double width = 0;
        double top = 0;      // the roof line
        double band = 0;     // the spectrum position it follows, 0...1
        int floors = 0;      // rows of windows
        int firstWindow = 0; // its windows are [firstWindow, endWindow) of State::windows
        int endWindow = 0;
    };
    struct Window {
        QRectF rect;
        int building = 0;
        int floor = 0;         // 0 = lowest row
        bool empty = false;    // not lit when its floor is reached
        bool late = false;     // lit from the start, never dimmed by the music
        bool flickers = false; // jitters while the music is loud and bright
        int tint = -1;         // -1: the lamp colour, else an index into Paints::tints
        double linger = 0;     // 0.6...1.6, scales how long it stays lit
    };
    struct Star {
        double x = 0; // whole design units
        double y = 0;
        double bright = 0; // 0.35...0.85
        double phase = 0;  // radians of the twinkle
    };
    struct Moon {
        QPointF centre;
        double radius = 0;
        bool crescent = false;
    };
    struct Paints {
        SceneStyle style;
        RGB front;
        RGB back;
        RGB lamp;
        std::array<RGB, 4> tints;
        RGB moon;
        RGB water;
        std::optional<SceneGradient> beam;
        std::optional<SceneGradient> haze; // none in a light style
    };
    struct Layer {
        QImage image; // null when none could be made
        QRectF rect;  // design units
    };
    struct Layers {
        SceneStyle style;
        double scale = 0; // device pixels per design unit
        Layer moon;
        Layer haze;
        Layer city;
    };

    struct State {
        std::vector<Building> buildings; // the near row, left to right
        std::vector<Window> windows;     // building by building, each from its lowest floor up
        std::vector<Star> stars;         // at most 12
        std::vector<double> lit;         // per window, 0...1
        std::vector<double> holding;     // per window, seconds it stays lit
        std::vector<double> reach;       // per building, floors lit (fractional)
        std::vector<double> flicker;     // per window, brightness factor
        ScenePath farRow;
        ScenePath nearRow;
        QPointF beacon;
        Moon moon;
        SceneRandom random{0}; // builds the city, then serves the window flicker
        double activity = 0;
        double treble = 0;
        double bass = 0;
        double blink = 0;
        double soft = 0;
        double searching = 0;  // seconds of searchlights left
        double sweepPhase = 0; // in beats
        double ripple = 0;     // in active seconds
        double lastGroove = 0;
        std::optional<Paints> paints;
        std::optional<Layers> layers;
        std::vector<QRectF> rects; // scratch
    };

    explicit SkylineScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    static Paints paints(const SceneStyle& style);
    // The moon, haze and city rasters at `scale` device pixels per design unit.
    Layers makeLayers(const Paints& paints, double scale) const;
    // The searchlight envelope: rises within 0.3 s of a drop, falls over the last 2 s.
    double searchlightEnvelope() const;

private:
    void buildFarRow();
    void buildNearRow();
    void addRoof(bool tallest, double x, double width, double top);
    void drawMoon(DrawContext& context, const Paints& paints, bool light) const;
    void drawSearchlights(DrawContext& context, const Paints& paints, double envelope);
    void drawWindows(DrawContext& context, const Paints& paints, bool light);
    void drawWater(DrawContext& context, const Paints& paints, bool light);

    State state_;
};

} // namespace modernui
