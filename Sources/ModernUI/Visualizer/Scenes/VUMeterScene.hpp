// The scene of the `vuMeters` choice: two analogue moving-needle meters, one above the other. The
// upper one, printed "LOW", follows the lowest bands, the lower one, "HIGH", the upper bands. Each
// has a printed scale from 20 to +3 with a red zone above 0, a needle on a damped spring that
// overshoots and bounces off its stops, a red peak lamp and a hub dome over the needle's root. The
// dials dim when the music stops and flash on a drop. The seed picks the paper tint and whether
// the bezels are brushed metal.
//
// The static artwork is rendered once into a device-resolution backdrop that lasts until the
// size, the display scale or the style (beyond 0.02 a channel) changes; each frame draws only the
// veil, the lamps, the needles and the hub domes over it.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace modernui {

class VUMeterScene final : public VisualizerScene {
public:
    struct Needle {
        // The 0 dB mark: 10^(-3/20), since +3 dB is the right end of the scale.
        static inline const double zero = std::pow(10.0, -3.0 / 20);

        double x = 0;        // 0 is the left end of the printed arc, 1 the right; stops at -0.01 and 1.07
        double velocity = 0; // of x, per second
        double lamp = 0;     // peak lamp brightness, 0...1
        double hold = 0;     // seconds the lamp stays full after the needle was last past 0 dB

        // Moves the needle `dt` seconds towards `target` in substeps of at most 1/240 s and updates
        // the lamp. A dt that is not finite or is negative counts as 0, one above 0.25 s as 0.25 s.
        void step(double target, double dt);

        bool operator==(const Needle&) const = default;
    };

    // One meter's geometry, in points.
    struct Dial {
        QRectF bezel;      // the housing plate
        QRectF face;       // the paper window
        QPointF pivot;     // the needle's centre of rotation, below the face
        double radius = 0; // of the printed arc
    };

    // What the backdrop was built for, and the paths drawn every frame.
    struct Paint {
        QSizeF size;
        double scale = 1; // device pixels per point
        SceneStyle style;
        std::array<Dial, 2> dials;
        ScenePath faces;    // both face outlines
        ScenePath housings; // the hub domes
        RGB housingColour;
        QImage backdrop; // the static artwork at device resolution; null when no bitmap was made
    };

    struct State {
        std::array<Needle, 2> needles{};             // 0 the upper LOW meter, 1 the lower HIGH meter
        std::array<double, 2> reference{0.75, 0.42}; // the band level each meter treats as normal
        double slam = 0;                             // drop boost, 10 dB a unit on both meters
        double slamHold = 0;                         // seconds before the boost starts to decay
        double flash = 0;                            // drop flash of the faces, 0...1
        double light = 0;                            // dial illumination, 1 while music plays
        RGB tint;                                    // paper colour before the style's accent is mixed in
        double tinge = 0;                            // how much of the accent goes into the paper
        bool metal = false;                          // brushed-metal bezels instead of the housing colour
        std::optional<Paint> paint;
    };

    explicit VUMeterScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    // The needle position of a reading in dB: 10^(dB/20) / 10^(3/20), so +3 dB is 1.
    static double position(double decibels);
    // The meters' geometry for a picture `width` points wide (the height does not matter).
    static std::array<Dial, 2> dials(double width);
    // The centre of a meter's peak lamp, near the face's top right corner; u is width / 92.
    static QPointF lampCentre(const Dial& dial, double u);

    const State& state() const { return state_; }

private:
    Paint makePaint(QSizeF size, double scale, const SceneStyle& style) const;
    void drawBackdrop(DrawContext& context, const Paint& paint, const ScenePath& bezels, const ScenePath& ink,
                      const ScenePath& red, const ScenePath& holes) const;
    void drawLamps(DrawContext& context, const Paint& paint, double u) const;
    void drawNeedles(DrawContext& context, const Paint& paint, double u) const;

    State state_;
};

} // namespace modernui
