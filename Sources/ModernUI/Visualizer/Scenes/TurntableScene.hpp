// The scene of the `turntable` choice: a record deck seen from above. A metal platter with a
// strobe ring, a record whose eight groove rings light up with the spectrum, a printed label in
// one of four designs, and a tone arm that swings over once music is heard and tracks inward as
// the side plays. Silence coasts the platter to a stop and lifts the needle; a drop scratches.
//
// Geometry is in deck units, a 92nd of the picture's width. The static deck and the groove table
// are cached per pixel size (and the deck per style). Main thread only.
#pragma once

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class TurntableScene final : public VisualizerScene {
public:
    enum class Label { split, rays, band, eclipse };

    static constexpr double reach = 52.87964628272783;
    static constexpr double kinkTurn = 0.07001746393867533;
    static constexpr std::array<double, 8> ringRadii{30.2, 28.0, 25.8, 23.6, 21.4, 19.2, 17.0, 14.8};
    static constexpr double fullSpeed = 3.4906585039886595; // 33 1/3 rpm in radians per second
    static constexpr double restAngle = 1.605702911834783;  // 92 degrees

    struct Paints {
        SceneStyle style = SceneStyle::standard();
        int width = 0;
        int height = 0;
        QImage body; // null when the deck could not be rendered
        std::array<RGB, 8> glints;
        RGB labelBase;
        RGB labelSecond;
        RGB labelPrint;
        RGB cartridge;
    };

    struct Grooves {
        struct Entry {
            std::int32_t index = 0;
            std::uint8_t ring = 0;
            float radial = 0;
            float angle = 0;
        };
        int width = 0;
        int height = 0;
        std::vector<Entry> entries;
        std::vector<std::uint32_t> pixels;
    };

    struct State {
        SceneRandom random{0};
        Label label = Label::split;
        int labelColour = 0;
        std::optional<int> vinylColour;
        double labelTurn = 0;
        double angle = 0;
        double spin = 0;
        double platter = 0;
        double strobe = 0;
        std::optional<double> scratch;
        std::array<double, 8> levels{};
        double flash = 0;
        double breakdown = 0;
        double shimmer = 0;
        double nudge = 0;
        double arm = restAngle;
        double lift = 0;
        double progress = 0;
        bool played = false;
        std::optional<Paints> paints;
        Grooves grooves;
    };

    explicit TurntableScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // The arm angle that puts the stylus at the radius of this much of the side played.
    static double playAngle(double progress);
    static QImage body(const SceneStyle& style, RGB vinyl, QSizeF size, double scale, int width, int height);
    static Grooves grooveTable(QSizeF size, int width, int height);

private:
    Paints makePaints(const SceneStyle& style, QSizeF size, double scale, int width, int height) const;
    void drawGrooves(DrawContext& context, QSizeF size, int width, int height, const Paints& paints);
    void drawLabel(DrawContext& context, const Paints& paints) const;
    void drawArm(DrawContext& context, const Paints& paints) const;

    State state_;
};

} // namespace modernui
