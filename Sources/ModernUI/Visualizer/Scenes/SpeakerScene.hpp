// The scene of the `speaker` choice: a loudspeaker cabinet seen from the front. The woofer's cone
// is a damped spring pushed by the low bands, the beats and a drop; the tweeter glints and rings
// with the treble; a dozen dust specks on the cone hop on the beats and fly on a drop, when the
// whole cabinet shakes. The seed picks the finish, the cone, the cap and the dome.
//
// Designed in a space 92 units wide, scaled by the picture's width. The static cabinet is
// rendered once per pixel size and style. Main thread only.
#pragma once

#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class SpeakerScene final : public VisualizerScene {
public:
    static constexpr double stiffness = 799.437956488238; // (2 pi 4.5 Hz)^2
    static constexpr double damping = 16.964600329384883; // 2 x 0.3 x 2 pi 4.5 Hz

    enum class Finish { walnut, teak, blackAsh, lacquer };
    enum class Cone { paper, polypropylene, kevlar, aluminium, tinted };

    struct Speck {
        double x = 0; // fractions of the cone radius
        double y = 0;
        double homeX = 0;
        double height = 0; // units above the cone
        double rise = 0;   // units per second
        double verav = 0;  // sideways, cone radii per second
        double size = 0;
        int colour = 0;
    };

    struct Paints {
        SceneStyle style = SceneStyle::standard();
        int width = 0;
        int height = 0;
        QImage body; // null when the cabinet could not be rendered
        RGB cone;
        std::optional<SceneGradient> capShade;
        std::optional<SceneGradient> coneShade;
        std::optional<SceneGradient> dome;
        std::array<RGB, 3> specks;
        RGB shimmer;
        RGB lamp;
    };

    struct Wood {
        RGB colour;
        bool grain = false;
        RGB baffle;
    };

    struct State {
        Finish finish = Finish::walnut;
        Cone cone = Cone::paper;
        bool plainCap = false;
        bool silkDome = false;
        SceneRandom random{0};
        double excursion = 0;
        double velocity = 0;
        double thump = 0;
        double breath = 0;
        double breakdown = 0;
        double shake = 0;
        double clock = 0;
        double sparkle = 0;
        double ripple = 0;
        double treble = 0;
        double power = 0;
        double pulse = 0;
        std::vector<Speck> specks;
        std::optional<Paints> paints;
    };

    explicit SpeakerScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    static QImage body(const SceneStyle& style, Finish finish, QSizeF size, double scale, int width, int height);
    static Wood wood(Finish finish, const SceneStyle& style);
    // The cone's radius in units at an excursion.
    static double coneRadius(double excursion);

private:
    Paints makePaints(const SceneStyle& style, QSizeF size, double scale, int width, int height) const;
    void drawWoofer(DrawContext& context, const Paints& paints) const;
    void drawTweeter(DrawContext& context, const Paints& paints) const;
    void drawDust(DrawContext& context, const Paints& paints) const;

    State state_;
};

} // namespace modernui
