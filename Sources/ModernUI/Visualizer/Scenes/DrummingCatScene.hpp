// The scene of the `drummingCat` choice: a pixel-art cat behind two hand drums under a lamp. The
// beat strikes the big drum, treble bursts the small one, a drop sets off a roll with a shower of
// notes and a meow, breakdowns make it sway and play softly, and in silence it curls up asleep
// under rising Zs. Painted into a 46 x 46 PixelCanvas shown stretched without interpolation.
//
// Main thread only, like every scene.
#pragma once

#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/DrummingCatScene_p.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

class DrummingCatScene final : public VisualizerScene {
public:
    struct State {
        PixelCanvas canvas{drummingcat::side, drummingcat::side}; // cleared at the start of every draw
        drummingcat::Mask mask{};                                 // scratch coverage of shape()
        SceneRandom random;
        drummingcat::Coat coat; // constant
        drummingcat::Kit kit;   // constant
        drummingcat::Paints paints;
        std::optional<SceneStyle> styled; // the style `paints` was built for
        double activity = 0;
        double level = 0; // smoothed input level
        double groove = 0;
        std::int64_t beatIndex = 0; // groove wraps counted
        double calm = 0;
        double pulse = 0;
        double silentFor = 10; // asleep while above 0.12
        bool squint = false;
        double lastTreble = 0;
        double trebleFloor = 0;
        double sinceKick = 1;
        double sinceTreble = 1;
        double trebleGap = 0.48;
        std::array<drummingcat::Paw, 2> paws{};
        std::array<double, 2> squash{0, 0};
        std::vector<drummingcat::Mark> marks;
        std::vector<drummingcat::Note> notes; // at most 16
        double flurry = 0;                    // seconds left of the roll
        std::int64_t flurryStep = 0;
        int burst = 0; // roll notes still to launch
        double meow = 0;
        std::int64_t kicks = 0;
        double blinkIn;
        double blinkFor = 0;
        double earIn;
        double earFor = 0;
        int earSide = 0;
        int glance = 0;
        double glanceFor = 0;

        // Draws coat, kit, blinkIn and earIn in that order.
        explicit State(std::uint64_t seed);

        bool asleep() const { return silentFor > 0.12; }
    };

    static constexpr std::size_t maximumNotes = 16;

    explicit DrummingCatScene(std::uint64_t seed);

    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

private:
    bool hearTreble(const VisualizerInput& input, double dt);
    void settle();
    void hit(int drum);
    void launchNote(int drum, bool burst);
    void movePaws(double dt);
    void moveFace(double dt);

    State state_;
};

// The drawing steps of the scene, in the order draw() calls them; each writes into the state's
// canvas and reads the rest of the state. Exposed for tests.
namespace drummingcat {

using CatState = DrummingCatScene::State;

struct Shift {
    int x = 0;
    int y = 0;
    bool operator==(const Shift&) const = default;
};
// The head's bob on the beat and its sway in breakdowns.
Shift headShift(const CatState& s);

void paintBackdrop(CatState& s, const SceneStyle& style);
void paintDrum(CatState& s, int drum);
void paintMarks(CatState& s);
void paintNotes(CatState& s);

void paintTail(CatState& s);
void paintBody(CatState& s);
void paintHead(CatState& s); // ends with paintFace
void paintFace(CatState& s, int x0, int y0);
void paintArm(CatState& s, int drum);
void paintSleeper(CatState& s);
void paintZs(CatState& s);

} // namespace drummingcat

} // namespace modernui
