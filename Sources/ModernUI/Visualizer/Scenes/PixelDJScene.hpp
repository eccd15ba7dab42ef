// The scene of the `pixelDJ` choice: a pixel-art club. A DJ with a seeded look works two decks and
// a mixer under a truss of sweeping lamps, corner lasers and a mirror ball; a silhouetted crowd
// bounces in front, a drop of the bass after a lull throws confetti, and now and then the mascot
// walks across the floor or surfs the crowd. Painted into a 46 x 46 PixelCanvas shown stretched
// without interpolation.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/PixelDJScene_p.hpp"
#include "ModernUI/Visualizer/Scenes/QuillCameo.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace modernui {

class PixelDJScene final : public VisualizerScene {
public:
    using Look = pixeldj::Look;
    using Speck = pixeldj::Speck;
    using Dancer = pixeldj::Dancer;
    using Confetto = pixeldj::Confetto;
    using Sprite = pixeldj::Sprite;
    using Ink = pixeldj::Ink;
    using Pose = pixeldj::Pose;
    using Point = pixeldj::Point;

    struct State {
        PixelCanvas canvas{pixeldj::side, pixeldj::side};
        SceneRandom random;
        Look look;
        std::vector<Dancer> dancers;
        std::array<Speck, 26> specks{};
        std::array<Confetto, 44> confetti{};
        Ink::Palette colors{};
        std::optional<SceneStyle> styled; // the style `colors` was built for
        QuillCameo cameo;
        double time = 0;
        double activity = 0;
        double energy = 0;
        double bass = 0;
        double groove = 0;
        std::int64_t beatIndex = 0;
        double silentFor = 10;
        std::array<double, 7> meter{};
        double runMin = 1;
        double lastBass = 0;
        double bassFloor = 0;
        double floorRef = 0;
        double lull = 0;
        double lullFloor = 1;
        double calm = 0;
        double hype = 0;
        double flash = 0;
        std::array<Point, 2> hands{Point{16, 30}, Point{30, 30}};
        std::array<double, 2> spins{0, 0};
        double blinkIn = 0;
        double blinkFor = 0;
        std::array<double, 4> beamAngles = pixeldj::restAngles;
        double ballTurn = 0;

        // Draws the look, the crowd, the specks and blinkIn, in that order.
        explicit State(std::uint64_t seed);

        bool operator==(const State&) const = default;
    };

    explicit PixelDJScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // A thick line of width x width squares, clipped to the canvas.
    static void stroke(PixelCanvas& canvas, Point from, Point to, int width, const RGB& color);

private:
    State state_;
};

// The steps of the scene, in the order update() and draw() call them; each reads and changes the
// state handed to it. Exposed for tests.
namespace pixeldj {

using DJState = PixelDJScene::State;

// One update of the scene: dt sanitised, then every step in order.
void tick(DJState& s, const VisualizerInput& input, double dt);
void detectDrop(DJState& s, const VisualizerInput& input, double dt);
void drop(DJState& s);
void updateDJ(DJState& s, const VisualizerInput& input, double dt);
void updateLights(DJState& s, double dt);
void updateCrowd(DJState& s, double dt);
void updateConfetti(DJState& s, double dt);

// The 24 slots for a style and a look.
Ink::Palette palette(const SceneStyle& style, const Look& look);
// The palette of the style, rebuilt only when the style differs member-wise.
void restyle(DJState& s, const SceneStyle& style);
// Clears the canvas and paints the whole frame into it.
void paintFrame(DJState& s, const SceneStyle& style);

void paintBackdrop(DJState& s, const SceneStyle& style);
void paintSpecks(DJState& s, const SceneStyle& style);
void paintRig(DJState& s, const SceneStyle& style);
void paintDJ(DJState& s);
void paintBooth(DJState& s, const SceneStyle& style);
void paintArms(DJState& s);
void paintCrowd(DJState& s, const SceneStyle& style);
void paintDancer(DJState& s, const Dancer& dancer, const RGB& body, const RGB& rim, double rimAlpha);
void paintConfetti(DJState& s, const SceneStyle& style);

// Programme now playing: look.programs[(beatIndex / 16) mod 4].
Rig::Program program(const DJState& s);
// The DJ's nod plus dip (0 ... 2) and its dip alone.
struct Bob {
    int nod = 0;
    int dip = 0;
    int total() const { return nod + dip; }
};
Bob bob(const DJState& s);
std::pair<Pose::Role, Pose::Role> currentRoles(const DJState& s);
// Where a hand with a role heads, and how fast (per second).
struct Aim {
    Point target;
    double rate = 0;
};
Aim aim(const DJState& s, Pose::Role role, int hand);

} // namespace pixeldj

} // namespace modernui
