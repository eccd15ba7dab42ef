/*
 * Animates a dancing figure from the audio input and paints it on a small pixel canvas. update
 * smooths the input, counts beats, recognises a drop after a breakdown, and eases the current pose
 * toward the target that dance composes; the topping, blink and crumbs run on their own timers.
 * draw then paints that state from back to front. Poses and crumbs are kept in stage units, two to
 * a canvas pixel with y growing downward, and are halved when painted. One generator in the shared
 * state feeds the look, the routine and all later chances, so the order of draws matters.
 */
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"

#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace modernui {

namespace {

constexpr double quillPi = std::numbers::pi;

// Positions far off the 46-pixel canvas all behave alike; holding them keeps every walk short.
int quillHeld(double value)
{
    // The clamp works on 64 bits before the narrowing, so the cast to int cannot overflow.
    return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(value), -4096, 4096));
}

int quillFloor(double value)
{
    // Rounding down, not toward zero, keeps pixels left of the origin even: -0.5 lands on pixel
    // -1, not on 0.
    return quillHeld(std::floor(value));
}

// Halves away from zero.
int quillRound(double value)
{
    return quillHeld(std::round(value));
}

constexpr RGB quillColour(int red, int green, int blue)
{
    return RGB(red / 255.0, green / 255.0, blue / 255.0);
}

// Each channel moved the fraction t of the way to `to`, through the clamping initialiser.
RGB quillToward(const RGB& colour, const RGB& to, double t)
{
    return RGB(colour.r + (to.r - colour.r) * t, colour.g + (to.g - colour.g) * t, colour.b + (to.b - colour.b) * t);
}

double quillLength(QPointF v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

// The normal a two-segment limb bends along: down for a limb held nearly sideways, else outward
// on its side.
QPointF quillBendNormal(QPointF v, double side)
{
    // The lower limit avoids a division by zero. A zero v then yields a zero normal, and the joint
    // falls on the limb's start.
    const double length = std::max(quillLength(v), 0.001);
    QPointF normal(-v.y() / length, v.x() / length);
    // For v = (10, 0) the normal is (0, 1), which points down the stage. For v = (0, 16) it is
    // (-1, 0), which the other branch flips for side +1.
    if (std::abs(normal.x()) < 0.2) {
        if (normal.y() < 0)
            normal = -normal;
    } else if (side * normal.x() < 0) {
        normal = -normal;
    }
    return normal;
}

// The joint of a limb from `from` along v whose two segments are `segment` long.
QPointF quillJoint(QPointF from, QPointF v, double side, double segment)
{
    // Half the span and the reach are the legs of a right triangle whose hypotenuse is one
    // segment: segments of 9.5 over a span of 16 give sqrt(90.25 - 64), about 5.1. The limit at 0
    // puts the joint on the midpoint when the span is longer than both segments, where the root
    // would otherwise be NaN.
    const double reach = std::sqrt(std::max(segment * segment - (v.x() * v.x() + v.y() * v.y()) / 4, 0.0));
    return from + v / 2 + quillBendNormal(v, side) * reach;
}

struct QuillPalette {
    RGB crust, quill, middle;
};

// Each row holds the crust, quill and middle colours as three byte triples. Look treats row 3 as
// wholemeal, so the order of the rows matters.
constexpr std::array<std::array<int, 9>, 4> quillPalettes{{
    {201, 138, 61, 242, 213, 142, 248, 231, 181},
    {181, 101, 29, 232, 176, 75, 243, 207, 122},
    {122, 66, 20, 196, 127, 46, 217, 154, 71},
    {138, 90, 43, 201, 149, 96, 217, 174, 124},
}};

QuillPalette quillPalette(int index)
{
    // The index is not checked here; it must be 0 to 3.
    const auto& p = quillPalettes[static_cast<std::size_t>(index)];
    return {quillColour(p[0], p[1], p[2]), quillColour(p[3], p[4], p[5]), quillColour(p[6], p[7], p[8])};
}

constexpr RGB quillLimb = quillColour(74, 42, 18);
constexpr RGB quillEye = quillColour(42, 22, 10);
constexpr RGB quillMouth = quillColour(90, 30, 18);

} // namespace

// ---- looks, poses ----

QuillScene::Look::Look(SceneRandom& random)
{
    const int palette = random.integer(4);
    const QuillPalette colours = quillPalette(palette);
    crust = colours.crust;
    quill = colours.quill;
    middle = colours.middle;
    wholemeal = palette == 3;
    jam = random.unit() < 0.4;
    shades = random.unit() < 0.34;
    shoeIndex = random.integer(4);
    for (int i = 0; i < 7; ++i) {
        Seed seed;
        // Seeds are sprite cells, x from -6 to 5 and y from -14 to -3, with y = 0 at the foot of
        // the body. A draw of 0.5 gives x = 0 or y = -9. Two seeds may share a cell, which then
        // shows as one.
        seed.x = std::min(static_cast<int>(std::floor(12 * random.unit())), 11) - 6;
        seed.y = -3 - std::min(static_cast<int>(std::floor(12 * random.unit())), 11);
        seeds.push_back(seed);
    }
}

RGB QuillScene::Look::shoe(const SceneStyle& style) const
{
    if (style.isLight)
        return style.ink;
    return quillToward(style.spark(shoeIndex), quillColour(226, 59, 59), 0.35);
}

QuillScene::Pose QuillScene::Pose::rest()
{
    Pose pose;
    // Hands are offsets from the shoulder with x pointing outward on both sides and y downward;
    // feet have x outward but y upward. The drawing code mirrors x for the left side, so equal
    // entries make a symmetrical pose.
    pose.hands = {QPointF(2, 16), QPointF(2, 16)};
    pose.feet = {QPointF(0, 0), QPointF(0, 0)};
    return pose;
}

QuillScene::Pose QuillScene::Pose::mixed(const Pose& other, double t) const
{
    // Written as a negation so that a NaN fraction also counts as 0 and cannot spread into the
    // pose.
    if (!(t > 0))
        t = 0;
    else if (t > 1)
        t = 1;
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    const auto mixPoint = [&](QPointF a, QPointF b) { return QPointF(mix(a.x(), b.x()), mix(a.y(), b.y())); };
    Pose pose;
    for (std::size_t i = 0; i < 2; ++i) {
        pose.hands[i] = mixPoint(hands[i], other.hands[i]);
        pose.feet[i] = mixPoint(feet[i], other.feet[i]);
    }
    pose.sway = mix(sway, other.sway);
    pose.lean = mix(lean, other.lean);
    pose.bob = mix(bob, other.bob);
    pose.hop = mix(hop, other.hop);
    pose.squash = mix(squash, other.squash);
    pose.mouth = mix(mouth, other.mouth);
    return pose;
}

// The look draws from random, so random has to be initialised first; C++ follows the order of
// declaration in the class, not the order of this list.
QuillScene::State::State(std::uint64_t seed)
    : random(seed)
    , look(random)
    , routine(allMoves.begin(), allMoves.end())
{
    // A Fisher-Yates shuffle from the last of the six moves down. At k = 5 a draw of 0.5 gives j =
    // 3 and swaps entries 5 and 3; j equal to k leaves the entry in place.
    for (std::size_t k = 5; k >= 1; --k) {
        const auto j = static_cast<std::size_t>(random.unit() * static_cast<double>(k + 1));
        if (j < k)
            std::swap(routine[k], routine[j]);
    }
    blinkIn = 2 + 2 * random.unit();
}

QuillScene::QuillScene(std::uint64_t seed)
    : state_(seed)
{
}

double QuillScene::glow() const
{
    return 0;
}

// ---- update ----

void QuillScene::update(const VisualizerInput& input, double dt)
{
    // A broken time step counts as no time, since a NaN would stay in the springs and smoothed
    // values for good.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    State& s = state_;
    const bool quiet = input.level < 0.02f;
    const double low = AudioFeatures::mean(input.bars, 0, 4);
    // Must run before onBeat, which judges a drop by the breakdown timer, groove and trough of
    // this tick.
    followInput(input, dt, quiet, low);
    s.sinceDrop += dt;
    if (input.beat && !quiet)
        onBeat(low);
    // Eases toward the calm pose once the bass has been low for over a second. The cap at 1 in
    // this and the other smoothing steps keeps a long frame from overshooting its goal.
    s.calm += ((s.lowFor > 1 ? 1.0 : 0.0) - s.calm) * std::min(dt * 2.5, 1.0);
    // Counted in beats, not seconds: with 0.5 seconds between beats, the two beats of a drop last
    // one second. The limit of 0.3 guards against a zero or tiny interval.
    if (s.jumpBeats > 0)
        s.jumpBeats = std::max(s.jumpBeats - dt / std::max(input.beatInterval, 0.3), 0.0);
    // Activity scales the whole dance, so silence brings the figure back to rest. The step below
    // then smooths jumps between moves: at 60 frames a second it closes about 27 percent of the
    // gap per frame.
    const Pose target = Pose::rest().mixed(dance(), s.activity);
    s.pose = s.pose.mixed(target, std::min(dt * 16, 1.0));
    moveTopping(dt, quiet);
    blink(dt);
    moveCrumbs(dt, quiet);
}

// Activity, the copied and smoothed inputs, the beat count and the breakdown timer.
void QuillScene::followInput(const VisualizerInput& input, double dt, bool quiet, double low)
{
    State& s = state_;
    // Fades out three times as fast as it fades in.
    s.activity += ((quiet ? 0.0 : 1.0) - s.activity) * std::min(dt * (quiet ? 9.0 : 3.0), 1.0);
    s.level = input.level;
    s.mid += (input.mid - s.mid) * std::min(dt * 10, 1.0);
    s.pulse = input.pulse;
    s.groove = input.groove;
    // Groove runs from 0 to 1 within a beat, so a fall of more than a half, say from 0.95 to 0.03,
    // is the start of the next beat. Smaller steps back are not counted.
    if (!quiet && s.groove < s.lastGroove - 0.5)
        ++s.beatIndex;
    s.lastGroove = s.groove;

    // Follows a fall in the bass at once but climbs by at most 0.5 a second, so single kicks
    // hardly lift it.
    s.trough = std::min(s.trough + dt * 0.5, low);
    s.soundFor = quiet ? 0 : s.soundFor + dt;
    if (quiet) {
        s.lowFor = 0;
    } else if (s.soundFor < 2) {
        // The first two seconds of sound learn the usual trough, as the audio features do:
        // without this, steady music whose bass dips below 0.48 between kicks reads as a breakdown.
        s.usualTrough += (s.trough - s.usualTrough) * std::min(dt * 3, 1.0);
        s.lowFor = 0;
    } else if (s.trough < s.usualTrough - 0.12) {
        // With a usual trough of 0.5, anything below 0.38 counts as low. usualTrough is left alone
        // in this branch, so a long breakdown does not become the new normal.
        s.lowFor += dt;
    } else {
        // The tick that ends a dip of half a second or more teaches nothing; learning resumes on
        // the next one, since lowFor is back at 0.
        if (s.lowFor < 0.5)
            s.usualTrough += (s.trough - s.usualTrough) * std::min(dt * 0.4, 1.0);
        s.lowFor = 0;
    }
}

void QuillScene::onBeat(double low)
{
    State& s = state_;
    // A drop needs over 1.5 seconds of low bass, a beat near the groove's wrap, bass above its
    // usual trough and more than 8 seconds since the last drop. The returning bass does not clear
    // lowFor beforehand, because the trough climbs too slowly to reach its usual value in one
    // ordinary frame.
    if (s.lowFor > 1.5 && (s.groove < 0.25 || s.groove > 0.75) && low > s.usualTrough && s.sinceDrop > 8) {
        s.sinceDrop = 0;
        drop();
        s.lowFor = 0;
        // Lifts the trough to the present bass at once. Left to climb slowly, it would still read
        // as low and start the breakdown timer again.
        s.trough = low;
    }
    // Comes after the drop, so a drop beat gets this shake and kick as well. Negative velocities
    // point up.
    shakeCrumbs(2 + s.random.integer(3), 1);
    s.butterVY += -26 * s.pulse;
}

void QuillScene::drop()
{
    State& s = state_;
    // update counts this down to 0, and dance turns it into two hops.
    s.jumpBeats = 2;
    s.butterVY = -70;
    s.butterSpinV = 30;
    shakeCrumbs(10, 1.6);
    // The sparkles come whatever the number of crumbs.
    for (int i = 0; i < 8; ++i) {
        // Eight directions 45 degrees apart, each turned by up to 0.3 radians either way; the -30
        // below lifts the whole burst.
        const double angle = i * 2 * quillPi / 8 + (0.6 * s.random.unit() - 0.3);
        const double speed = 40 + 30 * s.random.unit();
        Crumb crumb;
        crumb.x = 46;
        crumb.y = 46;
        crumb.vx = std::cos(angle) * speed;
        crumb.vy = std::sin(angle) * speed - 30;
        crumb.size = 2 + 1.2 * s.random.unit();
        crumb.life = 0.7 + 0.4 * s.random.unit();
        crumb.sparkle = true;
        crumb.color = i;
        // Added without the size test of shakeCrumbs, so the list can pass 48 for a while, and
        // ordinary crumbs wait until it has shrunk.
        s.crumbs.push_back(crumb);
    }
}

void QuillScene::shakeCrumbs(int count, double speed)
{
    State& s = state_;
    for (int i = 0; i < count; ++i) {
        if (s.crumbs.size() > 47)
            continue; // a full sky takes no draws
        Crumb crumb;
        const double side = s.random.unit() < 0.5 ? -1 : 1;
        // Starts 10 to 17 units beside the swaying body and flies outward on the same side. At
        // speed 1.6 with draws of 0.5, vx is 48 and vy is -68.
        crumb.x = 46 + s.pose.sway + side * (10 + 7 * s.random.unit());
        crumb.y = 46 + 16 * s.random.unit();
        crumb.vx = speed * side * (15 + 30 * s.random.unit());
        crumb.vy = -speed * (25 + 35 * s.random.unit());
        crumb.size = 1.3 + s.random.unit();
        crumb.life = 0.6 + 0.4 * s.random.unit();
        // 0 stands for the crust colour and 1 for the quill colour in drawCrumbs; for sparkles the
        // same field is a spark index.
        crumb.color = std::min(static_cast<int>(std::floor(2 * s.random.unit())), 1);
        crumb.sparkle = false;
        s.crumbs.push_back(crumb);
    }
}

// Springs stepped velocity first; in silence the topping settles.
void QuillScene::moveTopping(double dt, bool quiet)
{
    State& s = state_;
    s.butterVY += dt * (-160 * s.butterY - 9 * s.butterVY);
    s.butterY += dt * s.butterVY;
    s.butterSpinV += dt * (-140 * s.butterSpin - 10 * s.butterSpinV);
    s.butterSpin += dt * s.butterSpinV;
    if (quiet) {
        // Shrinks the offsets on top of the springs' own damping. The limit at 0 stops a frame
        // longer than 0.1 seconds from flipping their sign.
        const double k = std::max(1 - 10 * dt, 0.0);
        s.butterY *= k;
        s.butterSpin *= k;
    }
}

void QuillScene::blink(double dt)
{
    State& s = state_;
    // Two timers take turns: blinkFor runs while the eyes are shut, and blinkIn counts to the next
    // blink just while the figure is fairly active.
    if (s.blinkFor > 0) {
        s.blinkFor -= dt;
    } else if (s.activity > 0.5) {
        s.blinkIn -= dt;
        if (s.blinkIn <= 0) {
            s.blinkFor = 0.13;
            s.blinkIn = 2.2 + 2.8 * s.random.unit();
        }
    }
    // Opens the eyes at once when the dance has nearly stopped, cutting a running blink short.
    if (s.activity < 0.2)
        s.blinkFor = 0;
}

// Falling, bouncing on the stage floor at y = 82, fading (three times faster in silence).
void QuillScene::moveCrumbs(double dt, bool quiet)
{
    for (Crumb& crumb : state_.crumbs) {
        crumb.vy += 150 * dt;
        crumb.x += crumb.vx * dt;
        crumb.y += crumb.vy * dt;
        crumb.life -= dt * (quiet ? 3 : 1);
        // The test for downward speed lets a crumb that has just bounced leave the floor. One
        // landing at 60 rises again at 18 and keeps 60 percent of its sideways speed.
        if (crumb.y > 82 && crumb.vy > 0) {
            crumb.y = 82;
            crumb.vy *= -0.3;
            crumb.vx *= 0.6;
        }
    }
    // Removal waits until the loop is over, because erasing inside it would invalidate the
    // iteration.
    std::erase_if(state_.crumbs, [](const Crumb& crumb) { return crumb.life <= 0; });
}

// ---- the dance ----

// The target pose of this tick: the move of the current eight beats, the calm pose of a
// breakdown mixed in, then the drop jump; the mouth follows the pulse and the mids.
QuillScene::Pose QuillScene::dance() const
{
    const State& s = state_;
    const double g = s.groove;
    // One full swing takes four beats: 0, 1, 0 and -1 at the start of beats 0 to 3.
    const double sway4 = std::sin(quillPi * (g + static_cast<double>(s.beatIndex)) / 2);
    // Beat 17 gives 17 / 8 = 2, the third entry of the shuffled routine. All six moves take 48
    // beats, then the same order repeats.
    const Move move = s.routine[static_cast<std::size_t>((s.beatIndex / 8) % 6)];
    Pose pose = moved(move);
    // Strongest on the beat and gone after its first quarter; even without a pulse it starts at
    // 0.5.
    pose.squash = std::max(1 - 4 * g, 0.0) * (0.5 * s.pulse + 0.5);

    if (s.calm > 0.01) {
        Pose calm = Pose::rest();
        // Both arms are raised. Since x points outward on either side, the opposite signs make the
        // two hands swing the same way across the stage.
        calm.hands = {QPointF(5 - 6 * sway4, -17), QPointF(5 + 6 * sway4, -17)};
        calm.sway = 4 * sway4;
        calm.lean = 0.1 * sway4;
        calm.bob = 0;
        pose = pose.mixed(calm, s.calm);
    }
    if (s.jumpBeats > 0) {
        // Runs from 0 to 2 as jumpBeats falls from 2 to 0, giving one sine arc per beat: at 1.5
        // beats left, a is 1 and the hop is at its full 11. The last half beat blends back into
        // the dance.
        const double x = 2 - s.jumpBeats;
        const double a = std::sin(quillPi * (x - std::floor(x)));
        Pose jump = Pose::rest();
        jump.hands = {QPointF(10, -16), QPointF(10, -16)};
        jump.feet = {QPointF(2, 3 * a), QPointF(2, 3 * a)};
        jump.hop = 11 * a;
        jump.squash = -0.25 * a;
        pose = pose.mixed(jump, std::min(2 * s.jumpBeats, 1.0));
    }
    // Set after the blends, which would otherwise dilute it with the mouths of the calm and jump
    // poses. A pulse of 0.5 with mids at 0.35 gives 0.35, the half-open mouth in drawFace.
    pose.mouth = std::clamp(0.7 * s.pulse + 1.6 * (s.mid - 0.35), 0.0, 1.0);
    return pose;
}

// One move's hands, feet, sway, lean and bob for the current groove and beat.
QuillScene::Pose QuillScene::moved(Move move) const
{
    const State& s = state_;
    const double g = s.groove;
    const std::int64_t n = s.beatIndex;
    const bool odd = n % 2 != 0;
    const double b = std::sin(quillPi * g);
    // Changes sign from beat to beat, so a swing takes two beats. b is positive in every beat and
    // 0 at both ends, so moves that swap sides with odd meet without a jump.
    const double e = std::sin(quillPi * (g + static_cast<double>(n % 2)));
    const double sway4 = std::sin(quillPi * (g + static_cast<double>(n)) / 2);
    const double f = std::max(1 - 4 * g, 0.0);

    Pose pose = Pose::rest();
    // Positive bob raises the body: at full level it stands 1.4 up on the beat and sinks to 2.2
    // below its rest height halfway through.
    pose.bob = (1.4 * f - 2.2 * b) * (0.4 * s.level + 0.6);
    switch (move) {
    case Move::hips:
        pose.hands = {QPointF(-3, 11), QPointF(-3, 11)};
        pose.sway = 3 * e;
        pose.lean = 0.1 * e;
        break;
    case Move::clap: {
        // The eighth power makes a sharp peak at both ends of the beat: 1 at g = 0 but 0.0625 at g
        // = 0.25. At the peak the hands reach 15 units inward and almost meet.
        const double k = std::pow(std::cos(quillPi * g), 8);
        pose.hands = {QPointF(-2 - 13 * k, 7 - 4 * k), QPointF(-2 - 13 * k, 7 - 4 * k)};
        pose.feet = odd ? std::array{QPointF(1, 0), QPointF(1, 3 * b)} : std::array{QPointF(1, 3 * b), QPointF(1, 0)};
        break;
    }
    case Move::wave:
        pose.hands = {QPointF(4 - 7 * sway4, -17), QPointF(4 + 7 * sway4, -17)};
        pose.sway = 2 * sway4;
        pose.lean = 0.12 * sway4;
        break;
    case Move::disco: {
        // The point goes up for two beats and down for two, and the pointing arm changes every
        // four, so the pattern lasts eight beats.
        const bool pointUp = (n / 2) % 2 == 0;
        const QPointF point = pointUp ? QPointF(13, -14) : QPointF(-5, 15);
        const bool leftPoints = (n / 4) % 2 != 0;
        const double sigma = leftPoints ? -1 : 1;
        pose.hands = leftPoints ? std::array{point, QPointF(-3, 11)} : std::array{QPointF(-3, 11), point};
        pose.sway = 2.5 * e;
        // The body leans toward the pointing arm when it points up and slightly away when it
        // points down.
        pose.lean = pointUp ? sigma * 0.14 : sigma * -0.08;
        break;
    }
    case Move::step:
        pose.hands = odd ? std::array{QPointF(5, 12), QPointF(3, 15 - 12 * b)}
                         : std::array{QPointF(3, 15 - 12 * b), QPointF(5, 12)};
        pose.feet =
            odd ? std::array{QPointF(-1, 0), QPointF(3, 4.5 * b)} : std::array{QPointF(3, 4.5 * b), QPointF(-1, 0)};
        pose.sway = odd ? -2.5 * b : 2.5 * b;
        break;
    case Move::robot: {
        static constexpr std::array<QPointF, 4> left{QPointF(13, -4), QPointF(13, 7), QPointF(7, -11), QPointF(13, 7)};
        static constexpr std::array<QPointF, 4> right{QPointF(13, 7), QPointF(13, -4), QPointF(13, 7), QPointF(7, -11)};
        static constexpr std::array<double, 4> leans{0, 0.06, 0, -0.06};
        // Counts half beats: n = 1 with g = 0.6 gives 3. The right arm runs through the left arm's
        // positions half a beat later.
        const auto q = static_cast<std::size_t>((2 * n + (g >= 0.5 ? 1 : 0)) % 4);
        pose.hands = {left[q], right[q]};
        pose.lean = leans[q];
        pose.bob = -0.8 * f;
        break;
    }
    }
    return pose;
}

// ---- drawing ----

void QuillScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    s.canvas.clear();
    // The foot of the body in stage units, and the origin for the sprite and limbs. At rest it is
    // (46, 72), canvas pixel (23, 36).
    const QPointF centre(46 + s.pose.sway, 72 - s.pose.bob - s.pose.hop);
    const int x0 = quillFloor(centre.x() / 2);
    const int y0 = quillFloor(centre.y() / 2);
    // A squash of 1 makes the body 12 percent wider and 10 percent lower; the negative squash of a
    // jump stretches it instead.
    const double sx = 1 + 0.12 * s.pose.squash;
    const double sy = 1 - 0.1 * s.pose.squash;

    // The order sets the depth: the legs go behind the body, the arms in front of it, ordinary
    // crumbs behind the figure and sparkles over everything.
    drawStage(style, x0);
    drawCrumbs(style, false);
    drawLegs(style, centre, sx, sy);
    drawBody(x0, y0, sx, sy);
    drawArms(style, centre, sx, sy);
    drawCrumbs(style, true);
    s.canvas.draw(context, QRectF(0, 0, size.width(), size.height()));
}

// The spotlight cone, the light pool on the floor and the mascot's shadow.
void QuillScene::drawStage(const SceneStyle& style, int x0)
{
    State& s = state_;
    PixelCanvas& canvas = s.canvas;
    const bool light = style.isLight;
    const RGB beam = light ? style.accent : quillToward(style.accent, RGB::white, 0.35);
    const double k = (light ? 0.07 : 0.1) + s.pulse * 0.08 * s.activity;
    for (int row = 0; row <= 40; ++row) {
        // The half-width grows from 2 at the top to almost 13 at row 40. Pixels within 45 percent
        // of it get 1.6 times the strength, a brighter core.
        const double w = 2 + 11.0 * row / 41;
        for (int x = quillRound(23 - w); x <= quillRound(23 + w); ++x)
            canvas.set(x, row, beam, std::abs(x - 23) <= 0.45 * w ? 1.6 * k : k);
    }

    const double pool = light ? 0.13 : 0.2;
    canvas.rect(12, 40, 22, 1, beam, pool);
    canvas.rect(8, 41, 30, 1, beam, pool);
    canvas.rect(12, 42, 22, 1, beam, pool);
    canvas.rect(17, 43, 12, 1, beam, pool);

    // The shadow narrows as the figure rises: a hop of 11 gives 8 - 4 = 4, half its width at rest.
    // The limit of 4 keeps the second, shorter row at least 4 pixels wide.
    const int w = std::max(8 - quillRound(s.pose.hop / 3), 4);
    const RGB shadow = light ? style.ink : RGB::black;
    canvas.rect(x0 - w, 41, 2 * w, 1, shadow, light ? 0.2 : 0.4);
    canvas.rect(x0 - w + 2, 42, 2 * w - 4, 1, shadow, light ? 0.12 : 0.25);
}

void QuillScene::drawLegs(const SceneStyle& style, QPointF centre, double sx, double sy)
{
    State& s = state_;
    const double c = std::cos(s.pose.lean), si = std::sin(s.pose.lean);
    const auto body = [&](double x, double y) {
        return centre + QPointF(sx * x * c - sy * y * si, sx * x * si + sy * y * c);
    };
    const RGB shoe = s.look.shoe(style);
    for (int i = 0; i < 2; ++i) {
        const double side = i == 0 ? -1 : 1;
        const QPointF f = s.pose.feet[static_cast<std::size_t>(i)];
        const QPointF hip = body(side * 6.8, -1);
        // The foot hangs from the floor height, not from the body, so bobbing bends the knees
        // while the feet stay down. It takes on 0.4 of a hop, leaving the legs stretched in the
        // air.
        const QPointF foot(centre.x() + side * (f.x() + 6.8), 80 - f.y() - 0.4 * s.pose.hop);
        QPointF v = foot - hip;
        // Just under the 12 units of two segments, so the knee keeps a slight bend. Only the knee
        // uses the shortened v; the line still ends at the real foot.
        if (const double length = quillLength(v); length > 11.76)
            v = v * 11.76 / length;
        const std::array points{hip, quillJoint(hip, v, side, 6), foot};
        line(points, quillLimb);

        // Shoes are three pixels wide with the toes outward, so the left one starts two pixels
        // further left.
        const int fx = quillFloor(foot.x() / 2) - (i == 0 ? 2 : 0);
        const int fy = quillFloor(foot.y() / 2);
        s.canvas.rect(fx, fy - 1, 3, 1, shoe, 1);
        s.canvas.rect(fx, fy, 3, 1, RGB::white, 0.9);
    }
}

// The sprite with its rows sheared by the lean, the face and the topping.
void QuillScene::drawBody(int x0, int y0, double sx, double sy)
{
    State& s = state_;
    const QuillSprite& sprite = cachedSprite(sx, sy);
    const Look& look = s.look;
    const RGB outline(look.crust.r * 0.55, look.crust.g * 0.55, look.crust.b * 0.55);
    for (int y = sprite.rows.lowerBound; y <= sprite.rows.upperBound; ++y) {
        // The face and topping below ask shear for their own rows too, so they move with the part
        // of the body they sit on.
        const int shift = shear(y);
        for (int x = sprite.columns.lowerBound; x <= sprite.columns.upperBound; ++x) {
            const std::uint8_t cell = sprite(x, y);
            if (cell == QuillSprite::empty)
                continue;
            const RGB* colour = &look.middle;
            if (cell == QuillSprite::outline)
                colour = &outline;
            else if (cell == QuillSprite::crust)
                colour = &look.crust;
            else if (cell == QuillSprite::face)
                colour = &look.quill;
            // Seeds belong to the unshifted sprite, so they lean and move with it. The cell test
            // keeps them off outline and crust cells.
            if (look.wholemeal && cell >= QuillSprite::face
                && std::ranges::find(look.seeds, Look::Seed{x, y}) != look.seeds.end())
                colour = &look.crust;
            s.canvas.set(x0 + x + shift, y0 + y, *colour, 1);
        }
    }
    // The face sits at 56 percent of the 36-unit body height, halved into pixels: 10 rows above
    // the foot at normal size.
    const int m = quillRound(sy * 36 * 0.56 * 0.5);
    drawFace(x0 + shear(-m), y0 - m);
    drawTopping(x0 + shear(sprite.crown), y0 + sprite.crown + quillRound(s.butterY / 2));
}

void QuillScene::drawArms(const SceneStyle& style, QPointF centre, double sx, double sy)
{
    State& s = state_;
    const double c = std::cos(s.pose.lean), si = std::sin(s.pose.lean);
    const auto body = [&](double x, double y) {
        return centre + QPointF(sx * x * c - sy * y * si, sx * x * si + sy * y * c);
    };
    for (int i = 0; i < 2; ++i) {
        const double side = i == 0 ? -1 : 1;
        const QPointF hand = s.pose.hands[static_cast<std::size_t>(i)];
        const QPointF shoulder = body(side * 16.5, -18);
        QPointF v(side * hand.x(), hand.y());
        // Unlike the legs, the hand itself is pulled in as well: the disco point (13, -14) is 19.1
        // long and is cut to 18.62, just under two segments of 9.5.
        if (const double length = quillLength(v); length > 18.62)
            v = v * 18.62 / length;
        const QPointF end = shoulder + v;
        const std::array points{shoulder, quillJoint(shoulder, v, side, 9.5), end};
        line(points, quillLimb);

        const int gx = quillFloor(end.x() / 2) - (i == 0 ? 1 : 0);
        const int gy = quillFloor(end.y() / 2) - 1;
        // On a light background two crossed dark bars extend one pixel past the white glove on its
        // four sides and so outline it.
        if (style.isLight) {
            s.canvas.rect(gx - 1, gy, 4, 2, quillLimb, 1);
            s.canvas.rect(gx, gy - 1, 2, 4, quillLimb, 1);
        }
        s.canvas.rect(gx, gy, 2, 2, RGB::white, 1);
    }
}

void QuillScene::drawFace(int x, int y)
{
    State& s = state_;
    PixelCanvas& canvas = s.canvas;
    // Shades replace the eyes altogether, so a blink does not show behind them.
    if (s.look.shades) {
        const RGB glass = quillColour(21, 21, 26);
        canvas.rect(x - 6, y, 4, 2, glass, 1);
        canvas.rect(x + 2, y, 4, 2, glass, 1);
        canvas.rect(x - 2, y, 4, 1, glass, 1);
        canvas.set(x - 6, y, RGB::white, 0.7);
        canvas.set(x + 2, y, RGB::white, 0.7);
    } else if (s.blinkFor > 0) {
        canvas.rect(x - 5, y + 1, 2, 1, quillEye, 1);
        canvas.rect(x + 3, y + 1, 2, 1, quillEye, 1);
    } else {
        canvas.rect(x - 5, y, 2, 2, quillEye, 1);
        canvas.rect(x + 3, y, 2, 2, quillEye, 1);
        canvas.set(x - 5, y, RGB::white, 1);
        canvas.set(x + 3, y, RGB::white, 1);
    }

    const RGB cheek = quillColour(255, 111, 127);
    canvas.rect(x - 7, y + 2, 2, 1, cheek, 0.7);
    canvas.rect(x + 5, y + 2, 2, 1, cheek, 0.7);

    if (s.pose.mouth > 0.55) {
        canvas.rect(x - 2, y + 3, 4, 3, quillMouth, 1);
        canvas.rect(x - 1, y + 5, 2, 1, quillColour(240, 113, 126), 1);
    } else if (s.pose.mouth > 0.18) {
        canvas.rect(x - 1, y + 3, 2, 2, quillMouth, 1);
    } else {
        // The closed mouth is a smile: its corners sit one row above the middle.
        canvas.set(x - 3, y + 3, quillEye, 1);
        canvas.rect(x - 2, y + 4, 4, 1, quillEye, 1);
        canvas.set(x + 2, y + 3, quillEye, 1);
    }
}

void QuillScene::drawTopping(int x, int y)
{
    State& s = state_;
    PixelCanvas& canvas = s.canvas;
    // The topping rocks with its own spring and against the body's lean. Beyond 0.25 either way
    // one half of its top row rises a pixel: a spin of 4 with no lean gives 0.32 and lifts the
    // right half.
    const double tilt = 0.08 * s.butterSpin - 0.6 * s.pose.lean;
    const int left = tilt < -0.25 ? -1 : 0;
    const int right = tilt > 0.25 ? -1 : 0;
    if (s.look.jam) {
        const RGB jam = quillColour(200, 16, 46);
        canvas.rect(x - 2, y - 2 + left, 3, 1, jam, 1);
        canvas.rect(x - 3, y - 1, 6, 1, jam, 1);
        canvas.rect(x + 1, y - 2 + right, 1, 1, jam, 1);
        canvas.set(x - 2, y - 2 + left, RGB::white, 0.7);
    } else {
        const RGB top = quillColour(255, 240, 168);
        canvas.rect(x - 3, y - 2 + left, 3, 1, top, 1);
        canvas.rect(x, y - 2 + right, 3, 1, top, 1);
        canvas.rect(x - 3, y - 1, 6, 1, quillColour(247, 214, 96), 1);
    }
}

void QuillScene::drawCrumbs(const SceneStyle& style, bool sparkles)
{
    State& s = state_;
    for (const Crumb& crumb : s.crumbs) {
        if (crumb.sparkle != sparkles)
            continue;
        const int x = quillFloor(crumb.x / 2);
        const int y = quillFloor(crumb.y / 2);
        // Opaque until 0.4 seconds are left, then fading evenly to nothing.
        const double a = std::min(crumb.life * 2.5, 1.0);
        if (!crumb.sparkle) {
            s.canvas.set(x, y, crumb.color != 0 ? s.look.quill : s.look.crust, a);
            continue;
        }
        const RGB spark = style.spark(crumb.color);
        s.canvas.set(x, y, quillToward(spark, RGB::white, 0.5), a);
        // A sparkle is a cross while it has over 0.35 seconds left, then shrinks to its centre
        // pixel.
        if (crumb.life > 0.35) {
            const double around = std::min(0.8 * a, 1.0);
            s.canvas.set(x + 1, y, spark, around);
            s.canvas.set(x - 1, y, spark, around);
            s.canvas.set(x, y + 1, spark, around);
            s.canvas.set(x, y - 1, spark, around);
        }
    }
}

// Bresenham between the pixels of consecutive stage points, both ends painted opaque.
void QuillScene::line(std::span<const QPointF> points, const RGB& colour)
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        int x = quillFloor(points[i - 1].x() / 2), y = quillFloor(points[i - 1].y() / 2);
        const int x1 = quillFloor(points[i].x() / 2), y1 = quillFloor(points[i].y() / 2);
        const int dx = std::abs(x1 - x), dy = std::abs(y1 - y);
        const int stepX = x < x1 ? 1 : -1, stepY = y < y1 ? 1 : -1;
        int err = dx - dy;
        while (true) {
            state_.canvas.set(x, y, colour, 1);
            // Tested after painting, so a segment whose ends share a pixel still paints it.
            if (x == x1 && y == y1)
                break;
            // Doubled once before both tests, so one pass can step in x and y together. From (0,
            // 0) to (2, 1) the line goes through (1, 1).
            const int e2 = 2 * err;
            if (e2 >= -dy) {
                err -= dy;
                x += stepX;
            }
            if (e2 <= dx) {
                err += dx;
                y += stepY;
            }
        }
    }
}

// Built once per rounded squash pair, from the rounded factors, so that a frame never depends on
// which squash filled the cache first. Entries stay.
const QuillSprite& QuillScene::cachedSprite(double sx, double sy)
{
    // Rounds both factors to steps of 0.02, which limits how many sprites are built. A full squash
    // of 1.12 by 0.9 gives 56 and 45, hence key 56045.
    const int roundedX = quillRound(50 * sx), roundedY = quillRound(50 * sy);
    const int key = roundedX * 1000 + roundedY;
    auto found = state_.sprites.find(key);
    if (found == state_.sprites.end())
        found = state_.sprites.emplace(key, sprite(34 * (roundedX / 50.0), 36 * (roundedY / 50.0))).first;
    return found->second;
}

// Rows above the origin shift sideways with the lean, at most two pixels.
int QuillScene::shear(int row) const
{
    // Row -10 at a lean of 0.12 gives 1.08, a shift of one pixel to the right; row 0 stays put.
    return std::clamp(quillRound(-0.9 * state_.pose.lean * row), -2, 2);
}

} // namespace modernui
