// The scene of the `quill` choice, "Dancing Quill": the mascot, a slice with arms, legs, gloves,
// shoes, a face and a topping, dances on a small lit stage in a 46 x 46 pixel canvas stretched
// over the picture. It dances a routine of six moves shuffled from the seed, one move every eight
// beats; throws crumbs on every beat; raises its arms and sways during a breakdown; jumps for two
// beats in a burst of crumbs and sparkles on a drop; and rests with hanging arms in silence.
//
// Two spaces, both y down: canvas pixels (0 ... 45) and stage units of half a pixel (0 ... 91).
// Body, limbs and crumbs live in stage units; the stage, shadow, sprite, face and topping are
// placed in pixels.
//
// The static slice() and sprite() make the mascot's outline and its cell sprite for any size;
// they touch no scene and serve the tray glyph and other scenes too. Any thread.
//
// The scene itself: main thread only, like every scene.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/Scenes/QuillSprite.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"

#include <QPainterPath>
#include <QPointF>

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace modernui {

class QuillScene final : public VisualizerScene {
public:
    // The colours and accessories chosen from the seed.
    struct Look {
        struct Seed {
            int x = 0; // sprite column, -6 ... 5
            int y = 0; // sprite row, -14 ... -3
            bool operator==(const Seed&) const = default;
        };

        RGB crust;              // outline cells are this x 0.55
        RGB quill;              // the face of the slice
        RGB middle;             // its middle
        bool wholemeal = false; // seeds show on face and middle (the fourth palette)
        bool jam = false;       // the topping is jam, else butter
        bool shades = false;    // sunglasses
        int shoeIndex = 0;      // 0 ... 3, the spark colour of the shoes in the dark
        std::vector<Seed> seeds;

        // Takes its draws from `random`, in their fixed order.
        explicit Look(SceneRandom& random);
        // The shoe colour for a style.
        RGB shoe(const SceneStyle& style) const;

        bool operator==(const Look&) const = default;
    };

    enum class Move {
        hips,
        clap,
        wave,
        disco,
        step,
        robot,
    };
    static constexpr std::array<Move, 6> allMoves{Move::hips,  Move::clap, Move::wave,
                                                  Move::disco, Move::step, Move::robot};

    struct Pose {
        // Offsets from the shoulders in stage units, x outward on each side, y down: [left, right].
        std::array<QPointF, 2> hands;
        // x the extra outward offset of a foot, y how far it is lifted: [left, right].
        std::array<QPointF, 2> feet;
        double sway = 0;   // sideways shift of the body, units, positive right
        double lean = 0;   // body rotation in radians, positive clockwise on screen
        double bob = 0;    // body raised by this many units
        double hop = 0;    // jump height in units
        double squash = 0; // width x (1 + 0.12 squash), height x (1 - 0.1 squash)
        double mouth = 0;  // 0 ... 1, how far the mouth is open

        // Arms hanging slightly outward, feet on the floor.
        static Pose rest();
        // Every field moved the fraction t (held to 0...1; NaN counts as 0) towards `other`.
        Pose mixed(const Pose& other, double t) const;

        bool operator==(const Pose&) const = default;
    };

    struct Crumb {
        double x = 0, y = 0;   // stage units
        double vx = 0, vy = 0; // units a second, vy positive falling
        double size = 0;
        double life = 0; // seconds left; fades over the last 0.4 s
        bool sparkle = false;
        int color = 0; // crumb: 0 crust, else face colour; sparkle: its spark index

        bool operator==(const Crumb&) const = default;
    };

    struct State {
        SceneRandom random;
        Look look;
        std::vector<Move> routine; // the six moves in dance order
        double activity = 0;       // 0 silence ... 1 playing, smoothed
        std::int64_t beatIndex = 0;
        double lastGroove = 0;
        double groove = 0;
        double level = 0;
        double mid = 0; // smoothed
        double pulse = 0;
        double trough = 1;        // running low of the four lowest bars
        double usualTrough = 0.6; // what the trough is while the bass plays normally
        double lowFor = 0;        // seconds the trough has stayed well below it: a breakdown
        double soundFor = 0;      // seconds of sound without a pause; the first 2 learn usualTrough
        double sinceDrop = 10;
        double calm = 0;      // weight of the calm pose during a breakdown
        double jumpBeats = 0; // beats of the drop jump still to go
        Pose pose = Pose::rest();
        double butterY = 0; // topping offset, units, negative up
        double butterVY = 0;
        double butterSpin = 0;
        double butterSpinV = 0;
        double blinkIn = 3; // seconds to the next blink
        double blinkFor = 0;
        std::vector<Crumb> crumbs;
        PixelCanvas canvas{46, 46};
        std::unordered_map<int, QuillSprite> sprites; // body sprites by squash key

        explicit State(std::uint64_t seed);
        bool operator==(const State&) const = default;
    };

    explicit QuillScene(std::uint64_t seed);

    // A dt that is not finite or is negative counts as 0; there is no cap.
    void update(const VisualizerInput& input, double dt) override;
    void draw(DrawContext& context, QSizeF size, const SceneStyle& style) override;
    double glow() const override;

    const State& state() const { return state_; }

    // The slice outline, winding fill, in outline units with y down: the straight sides at
    // x = -width / 2 and +width / 2, the flat bottom on y = 0, the two lobes of the crown near
    // y = -height.
    static QPainterPath slice(double width, double height);
    // The slice of that outline size as cells, half a unit's resolution. A point on the outline
    // counts as inside it. Sizes are held to 1 ... 512 units (not finite counts as 1).
    static QuillSprite sprite(double width, double height);

private:
    // The steps of update().
    void followInput(const VisualizerInput& input, double dt, bool quiet, double low);
    void onBeat(double low);
    void drop();
    void shakeCrumbs(int count, double speed);
    void moveTopping(double dt, bool quiet);
    void blink(double dt);
    void moveCrumbs(double dt, bool quiet);
    Pose dance() const;
    Pose moved(Move move) const;

    // The steps of draw().
    void drawStage(const SceneStyle& style, int x0);
    void drawLegs(const SceneStyle& style, QPointF centre, double sx, double sy);
    void drawBody(int x0, int y0, double sx, double sy);
    void drawArms(const SceneStyle& style, QPointF centre, double sx, double sy);
    void drawFace(int x, int y);
    void drawTopping(int x, int y);
    void drawCrumbs(const SceneStyle& style, bool sparkles);
    void line(std::span<const QPointF> points, const RGB& colour);
    const QuillSprite& cachedSprite(double sx, double sy);
    int shear(int row) const;

    State state_;
};

} // namespace modernui
