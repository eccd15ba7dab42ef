// The scene of the `rain` choice: a pond seen from above, with two or three lily pads on tinted
// water. The level switches the rain on and off, the treble sets the drizzle, beats throw heavier
// drops and a musical drop throws a big central drop and a quick burst; ripples passing a pad
// make it bob, rock and drift on damped springs. In quiet passages a faint double ring rests on
// the water. Rings and dots are rasterised by the scene itself into a pixel canvas over a cached
// water picture; the pads are cached pictures drawn on top. Main thread only, like every scene.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class RainScene final : public VisualizerScene {
public:
    // Positions are fractions of the width w; the picture is the w x w square at the top.
    struct Ripple {
        double x = 0;
        double y = 0;
        double age = 0;     // seconds since the impact
        double life = 0;    // seconds
        double reach = 0;   // front radius at the end of its life
        int rings = 0;      // concentric rings
        double spacing = 0; // base distance between rings
        double strength = 0;
        double width = 0; // ring line width in units of w / 92
        bool big = false;
        double turn = 0; // radians, orientation of the splash spray
        double hush = 1; // fade factor
    };

    struct Spring {
        double value = 0;
        double velocity = 0;
    };

    struct Pad {
        double x = 0;
        double y = 0;
        double radius = 0;
        double notch = 0; // radians, direction of the wedge cut out of the leaf
        double gap = 0;   // radians, width of that wedge
        bool flower = false;
        double tone = 0; // positive lightens, negative darkens the leaf
        Spring lift;     // bob, as a relative scale
        Spring rock;     // rotation, radians
        Spring dx;       // drift, fractions of w
        Spring dy;
    };

    // In points.
    struct Ring {
        double x = 0;
        double y = 0;
        double radius = 0;
        double width = 0;
        float alpha = 0;
    };

    struct Dot {
        double x = 0;
        double y = 0;
        double radius = 0;
        float alpha = 0;
    };

    // The colours derived from a style.
    struct Look {
        RGB water;
        RGB leaf;
        RGB petal;
        bool isLight = false;

        explicit Look(const SceneStyle& style);
        bool samePads(const Look& other) const;
    };

    struct Water {
        Look look;
        int pixels = 0;
        std::vector<std::uint32_t> image;
    };

    struct PadPictures {
        Look look;
        int pixels = 0;
        std::vector<std::optional<QImage>> images; // none where a pad is not drawn
    };

    struct RestRing {
        double x = 0;
        double y = 0;
        double radius = 0;
    };

    struct Point {
        double x = 0;
        double y = 0;
    };

    struct State {
        std::vector<Ripple> ripples; // at most 40
        std::vector<Pad> pads;       // 2 or 3, largest first
        SceneRandom random;
        double activity = 0; // smoothed loudness gate
        double treble = 0;
        double drizzle = 0;
        double nextDrizzle = 1;
        int burst = 0; // drops still to fall in the burst
        double burstClock = 0;
        Point lastBig{0.5, 0.5};
        RestRing restRing;
        double rest = 1; // opacity gate of the resting ring
        std::optional<Water> water;
        std::optional<PadPictures> padPictures;
        std::vector<std::uint32_t> canvas; // n x n, premultiplied, red in the low byte, rows from the top
        std::vector<Ring> rings;
        std::vector<Dot> dots;
    };

    explicit RainScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    static std::vector<Pad> makePads(SceneRandom& random);
    // The water picture for a look, n x n pixel words.
    static std::vector<std::uint32_t> waterPixels(const Look& look, int pixels);
    // One pad's picture at w points and pixel scale s; none outside 1...4096 pixels a side.
    static std::optional<QImage> padImage(const Pad& pad, const Look& look, double width, double scale);
    // The picture side in pixels that padImage would make.
    static std::int64_t padImageSide(const Pad& pad, double width, double scale);

    // Strikes every pad whose centre the ripple's front passed between the radii `from` and `to`.
    // Called by update; public so that a ripple can be aimed at a pad by hand.
    void nudgePads(const Ripple& ripple, double from, double to);

private:
    void addDrop(bool big, double strength, bool wide, bool central);
    void collectRings(double w, double unit);
    void rasterise(const SceneStyle& style, double scale);

    State state_;
};

} // namespace modernui
