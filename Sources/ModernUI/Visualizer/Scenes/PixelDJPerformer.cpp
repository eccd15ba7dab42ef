// The DJ: the sprites its look is made of, the hand routines, platters and blinks, and the
// painting of body, face, headphones and arms.
#include "ModernUI/Visualizer/Scenes/PixelDJScene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace pixeldj {

namespace {

constexpr double djPi = std::numbers::pi;

// Paints a sprite with its top left cell at x, y. Clear cells leave what lies beneath, which is
// how hair, shades and headphones layer over the head, and slots outside the palette are skipped.
void djSprite(PixelCanvas& canvas, const Sprite& sprite, int x, int y, const Ink::Palette& colors)
{
    for (int r = 0; r < sprite.height; ++r)
        for (int c = 0; c < sprite.width; ++c) {
            const std::uint8_t slot = sprite.at(c, r);
            if (slot != Ink::clear && slot < Ink::count)
                canvas.set(x + c, y + r, colors[slot], 1);
        }
}

} // namespace

// Characters not listed, the dots of the sprites among them, become clear cells.
Ink::Slot Ink::of(char legend)
{
    switch (legend) {
    case 'o':
        return outline;
    case 's':
        return skin;
    case 'S':
        return skinShade;
    case 'h':
        return hair;
    case 'H':
        return hairLight;
    case 'p':
        return phones;
    case 'c':
        return cushion;
    case 'e':
        return eye;
    case 't':
        return shirt;
    case 'T':
        return shirtShade;
    case 'a':
        return badge;
    case 'm':
        return mouth;
    case 'g':
        return glass;
    case 'G':
        return glint;
    default:
        return clear;
    }
}

// The longest row sets the width, and shorter rows stay clear on the right because the cells are
// filled with clear first. Cells are stored row by row.
Sprite::Sprite(std::initializer_list<std::string_view> rows)
    : height(static_cast<int>(rows.size()))
{
    std::size_t widest = 0;
    for (std::string_view row : rows)
        widest = std::max(widest, row.size());
    width = static_cast<int>(widest);
    cells.assign(widest * rows.size(), Ink::clear);
    std::size_t r = 0;
    for (std::string_view row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c)
            cells[r * widest + c] = Ink::of(row[c]);
        ++r;
    }
}

const std::array<RGB, 5> Look::skins{bytes(244, 203, 166), bytes(224, 169, 131), bytes(192, 134, 96),
                                     bytes(141, 91, 62), bytes(107, 68, 48)};
const std::array<RGB, 5> Look::hairs{bytes(42, 31, 28), bytes(21, 19, 26), bytes(107, 68, 38), bytes(226, 190, 106),
                                     bytes(194, 88, 43)};

// Head, hair, shades and headphones share one grid of 12 columns and are painted at the same
// origin. The empty rows at the top leave room for tall hair, so shifting one sprite means
// shifting them all.
const Sprite& Look::headSprite()
{
    static const Sprite sprite{"............", "............", "............", "............", "...oooooo...",
                               "..osssssso..", ".osssssssso.", ".osssssssso.", ".osssssssso.", ".osssssssso.",
                               ".osssssssso.", "..oSssssSo..", "...oooooo...", "....oSSo...."};
    return sprite;
}

const Sprite& Look::torsoSprite()
{
    static const Sprite sprite{"...ottSStto...", ".otttttttttto.", "otttttttttttto", "oTttttttttttTo",
                               "oTttttaattttTo", "oTttttaattttTo", "oTttttttttttTo", "oTttttttttttTo"};
    return sprite;
}

// The sprites are built on first use and live until the program ends, so the returned reference
// stays valid.
const Sprite& Look::hairSprite(Hair style)
{
    static const Sprite shortHair{"............", "............", "............", "............", "...hHhhhh...",
                                  "..hHhhhhhh..", ".hhhhhhhhhh.", ".hh......hh.", ".h........h."};
    static const Sprite afro{"............", "...hhhhhh...", "..hHHhhhhh..", ".hHhhhhhhhh.", "hhhhhhhhhhhh",
                             "hhhhhhhhhhhh", "hhhhhhhhhhhh", "hhh......hhh", ".hh......hh."};
    static const Sprite mohawk{".....HH.....", ".....hh.....", ".....hh.....",
                               ".....hh.....", "....hhhh....", "............"};
    static const Sprite longHair{"............", "............", "............", "............", "...hHhhhh...",
                                 "..hHhhhhhh..", ".hhhhhhhhhh.", ".hhh....hhh.", ".hh......hh.", ".hh......hh.",
                                 ".hh......hh.", ".hh......hh.", ".hh......hh.", ".hh......hh."};
    static const Sprite bun{"............", "....hhhh....", "....hHhh....", "....hhhh....", "...hHhhhh...",
                            "..hHhhhhhh..", ".hhhhhhhhhh.", ".hh......hh.", ".h........h."};
    switch (style) {
    case Hair::short_:
        return shortHair;
    case Hair::afro:
        return afro;
    case Hair::mohawk:
        return mohawk;
    case Hair::long_:
        return longHair;
    case Hair::bun:
        return bun;
    }
    // Reached only by a value outside the enumeration, which gets short hair.
    return shortHair;
}

// The lenses are in rows 8 and 9, the rows where paintDJ would otherwise put the eyes.
const Sprite& Look::shadesSprite()
{
    static const Sprite sprite{"", "", "", "", "", "", "", "", "...GgggGg...", "...gg..gg..."};
    return sprite;
}

const Sprite& Look::phones()
{
    static const Sprite sprite{"............", "............", "............", "...pppppp...", "..p......p..",
                               ".p........p.", ".p........p.", "pc........cp", "pc........cp", "pc........cp"};
    return sprite;
}

// Draws the whole look from the random source in a fixed order, so one seed gives one look; a draw
// added in between changes everything after it. The ranges passed to integer for skin, hair colour
// and hair style must match the number of choices.
Look::Look(SceneRandom& random)
{
    skin = skins[static_cast<std::size_t>(random.integer(5))];
    hairStyle = static_cast<Hair>(random.integer(5));
    hairColor = hairs[static_cast<std::size_t>(random.integer(5))];
    shades = random.unit() < 0.4;
    leftHanded = random.unit() < 0.5;
    routineStart = random.integer(6);
    lightShift = random.integer(4);
    labelShift = random.integer(4);
    phonesShift = random.integer(4);
    shirtIndex = random.integer(5);
    shirtMix = 0.5 * random.unit();
    // A Fisher-Yates shuffle of the first four programs: each place from the last down swaps with
    // itself or an earlier one, so no program is lost or doubled.
    for (int i = 3; i >= 1; --i)
        std::swap(programs[static_cast<std::size_t>(i)], programs[static_cast<std::size_t>(random.integer(i + 1))]);
    head = headSprite();
    hair = hairSprite(hairStyle);
    torso = torsoSprite();
}

// Index 0 gives a shirt based on the ink with a little of spark 0; 1 to 4 give a slightly darkened
// spark.
RGB Look::shirt(const SceneStyle& style) const
{
    if (shirtIndex == 0)
        return style.ink.mixed(spark(style, 0), 0.15);
    return scaled(spark(style, shirtIndex), 0.92);
}

// Finds the elbow as the point equally far from shoulder and hand, using two segments of the same
// length. Of the two solutions, side 0 takes the one further left and any other side the one
// further right, so the elbows point outward.
Point Pose::elbow(Point shoulder, Point hand, int side)
{
    const double dx = hand.x - shoulder.x;
    const double dy = hand.y - shoulder.y;
    const double length = std::hypot(dx, dy);
    // With the hand on the shoulder there is no direction to divide by, so the arm is taken to
    // point straight down.
    Point u{0, 1};
    double distance = 1;
    double segment = 2.5;
    if (!(length < 0.001)) {
        u = Point{dx / length, dy / length};
        distance = length;
        // The segment grows with the distance, so the arm keeps its bend: a distance of 8.75 gives
        // segments of 5 and an elbow about 2.4 off the line. Beyond 11.55 the segment stays at 6.6
        // and the arm straightens.
        segment = std::clamp(length / 1.75, 2.5, 6.6);
    }
    // Keeps the reach just under two segments, so the root below stays real for a hand too far
    // away; the forearm is then drawn longer to meet it.
    const double reach = std::min(2 * segment - 0.01, distance);
    const Point foot{shoulder.x + u.x * reach / 2, shoulder.y + u.y * reach / 2};
    const double h = std::sqrt(std::max(segment * segment - (reach / 2) * (reach / 2), 0.0));
    const Point plus{foot.x - u.y * h, foot.y + u.x * h};
    const Point minus{foot.x + u.y * h, foot.y - u.x * h};
    // Level arms put both solutions at the same x, so left and right cannot decide.
    if (plus.x == minus.x)
        return minus;
    if (side == 0)
        return plus.x < minus.x ? plus : minus;
    return plus.x > minus.x ? plus : minus;
}

Bob bob(const DJState& s)
{
    Bob b;
    if (s.activity > 0.5) {
        const double g = s.groove;
        // The nod starts just before the beat, at 0.95, and lasts until 0.4 of the next one.
        b.nod = g > 0.95 || g < 0.4 ? 1 : 0;
        b.dip = s.energy > 0.45 && s.calm < 0.5 && g < 0.3 ? 1 : 0;
    }
    return b;
}

// Picks the role of each hand, hand 0 first. The checks are in order of priority: inactivity beats
// hype, hype beats calm, and the routine runs only when none applies. A left-handed look swaps the
// pair.
std::pair<Pose::Role, Pose::Role> currentRoles(const DJState& s)
{
    using Role = Pose::Role;
    if (s.activity < 0.5)
        return {Role::rest, Role::rest};
    if (s.hype > 0.55)
        return {Role::cheer, Role::cheer};
    if (s.calm > 0.5) {
        const Role a = s.lull > 5 ? Role::rise : Role::point;
        return s.look.leftHanded ? std::pair{a, Role::ride} : std::pair{Role::ride, a};
    }
    static constexpr std::array<std::pair<Role, Role>, 6> routine{
        std::pair{Role::scratch, Role::pump},  std::pair{Role::scratch, Role::point},
        std::pair{Role::ride, Role::scratch},  std::pair{Role::pump, Role::scratch},
        std::pair{Role::point, Role::scratch}, std::pair{Role::scratch, Role::ride}};
    // The division holds a pair for eight beats: beats 0 to 7 use routineStart, 8 to 15 the next
    // entry.
    const auto step = static_cast<std::size_t>(wrap(s.look.routineStart + s.beatIndex / 8, 6));
    const auto pair = routine[step];
    return s.look.leftHanded ? std::pair{pair.second, pair.first} : pair;
}

// Gives the target cell and the approach rate for a role. Targets are worked out for hand 0 and
// mirrored at the end, so a role needs only one set of numbers.
Aim aim(const DJState& s, Pose::Role role, int hand)
{
    using Role = Pose::Role;
    const double g = s.groove;
    const double i = static_cast<double>(s.beatIndex);
    const double b = bob(s).total();
    Aim a;
    switch (role) {
    case Role::rest:
        a = {{16, 30}, 11};
        break;
    case Role::scratch:
        a = {{10 + 1.2 * std::sin(2 * djPi * (g + i)), 31}, 16};
        break;
    case Role::ride:
        // Counting the beats in makes this sweep last eight beats; groove alone would restart it
        // on every beat.
        a = {{20.5 + 1.5 * std::sin(djPi * (g + i) / 4), 31}, 16};
        break;
    case Role::pump:
        a = {g > 0.92 || g < 0.22 ? Point{13, 11 + b} : Point{14.5, 19 + b}, 24};
        break;
    case Role::point:
        a = {{17.5, 17.5 + b}, 11};
        break;
    case Role::cheer:
        a = {{13 + 0.8 * std::sin(djPi * (g + i)), 10 + 0.5 * b}, 11};
        break;
    case Role::rise: {
        // currentRoles gives this role only when lull is above 5, so m starts at 0 and reaches 1
        // at 8, lifting the hand by 10 cells.
        const double m = std::min((s.lull - 5) / 3, 1.0);
        a = {{15 - 1.5 * m, 22 - 10 * m + b}, 11};
        break;
    }
    }
    if (hand == 1)
        a.target.x = 46 - a.target.x;
    return a;
}

// Eases the hands towards their targets, turns the platters and runs the blink timer.
void updateDJ(DJState& s, const VisualizerInput& input, double dt)
{
    const auto roles = currentRoles(s);
    for (int h = 0; h < 2; ++h) {
        const Pose::Role role = h == 0 ? roles.first : roles.second;
        const Aim a = aim(s, role, h);
        Point& hand = s.hands[static_cast<std::size_t>(h)];
        const double oldX = hand.x;
        // The exponential makes the approach independent of the tick length. At 1/60 s a rate of
        // 24 covers about 33 percent of the way, a rate of 11 about 17 percent.
        const double k = 1 - std::exp(-a.rate * dt);
        hand.x += k * (a.target.x - hand.x);
        hand.y += k * (a.target.y - hand.y);
        double& spin = s.spins[static_cast<std::size_t>(h)];
        // A scratching hand drags its platter by its own movement. The sign flips for hand 1
        // because its path is mirrored, so both turn the same way for the same gesture. Otherwise
        // spin grows by activity every two beats, with a floor of 0.4 s on the divisor.
        if (role == Pose::Role::scratch)
            spin += (h == 0 ? 0.12 : -0.12) * (hand.x - oldX);
        else
            spin += s.activity * dt / std::max(2 * input.beatInterval, 0.4);
    }
    // A blink lasts 0.14 s, and the wait of 2.2 to 5 s for the next one counts down only while
    // none is running.
    if (s.blinkFor > 0) {
        s.blinkFor -= dt;
    } else {
        s.blinkIn -= dt;
        if (s.blinkIn <= 0) {
            s.blinkFor = 0.14;
            s.blinkIn = 2.2 + 2.8 * s.random.unit();
        }
    }
}

// Paints from back to front: torso, head, hair, eyes or shades, mouth, then headphones over the
// hair. The torso moves with the dip alone, the head with the whole bob.
void paintDJ(DJState& s)
{
    PixelCanvas& canvas = s.canvas;
    const Ink::Palette& c = s.colors;
    const Bob b = bob(s);
    const int y = 9 + b.total();
    djSprite(canvas, s.look.torso, 16, 23 + b.dip, c);
    djSprite(canvas, s.look.head, 17, y, c);
    djSprite(canvas, s.look.hair, 17, y, c);
    if (s.look.shades) {
        // While silentFor is above 0 and up to 1.2, a running blink is not shown and the eyes stay
        // open.
        djSprite(canvas, Look::shadesSprite(), 17, y, c);
    } else if (s.blinkFor > 0 && (s.silentFor == 0 || s.silentFor > 1.2)) {
        canvas.set(21, y + 9, c[Ink::skinShade], 1);
        canvas.set(24, y + 9, c[Ink::skinShade], 1);
    } else {
        box(canvas, 21, y + 8, 1, 2, c[Ink::eye], 1);
        box(canvas, 24, y + 8, 1, 2, c[Ink::eye], 1);
    }
    // The corners sit one row above the middle, which makes a smile.
    if (s.hype > 0.3) {
        canvas.set(21, y + 10, c[Ink::mouth], 1);
        canvas.set(22, y + 11, c[Ink::mouth], 1);
        canvas.set(23, y + 11, c[Ink::mouth], 1);
        canvas.set(24, y + 10, c[Ink::mouth], 1);
    }
    djSprite(canvas, Look::phones(), 17, y, c);
}

// The sleeve goes over the first 45 percent of the upper arm, so it must follow the skin stroke.
// Each hand is painted last, over the end of its forearm.
void paintArms(DJState& s)
{
    PixelCanvas& canvas = s.canvas;
    const Ink::Palette& c = s.colors;
    const double y = 25.5 + bob(s).dip;
    for (int h = 0; h < 2; ++h) {
        const Point shoulder{h == 0 ? 18.0 : 28.0, y};
        const Point hand = s.hands[static_cast<std::size_t>(h)];
        const Point elbow = Pose::elbow(shoulder, hand, h);
        PixelDJScene::stroke(canvas, shoulder, elbow, 2, c[Ink::skin]);
        const Point sleeve{shoulder.x + 0.45 * (elbow.x - shoulder.x), shoulder.y + 0.45 * (elbow.y - shoulder.y)};
        PixelDJScene::stroke(canvas, shoulder, sleeve, 2, c[Ink::shirt]);
        PixelDJScene::stroke(canvas, elbow, hand, 2, c[Ink::skin]);
        const int x0 = roundCell(hand.x - 1);
        const int y0 = roundCell(hand.y - 1);
        box(canvas, x0, y0, 2, 1, c[Ink::skin], 1);
        box(canvas, x0, y0 + 1, 2, 1, c[Ink::skinShade], 1);
    }
}

} // namespace pixeldj

// Stamps squares centred on the line. There are at least as many steps as cells along the longer
// axis, so no gaps appear: a distance of 3.2 takes 4 steps and up to 5 stamps. The minimum of one
// step avoids dividing by zero when both ends meet.
void PixelDJScene::stroke(PixelCanvas& canvas, Point from, Point to, int width, const RGB& color)
{
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double longest = std::max(std::abs(dx), std::abs(dy));
    // Held to the canvas' scale: the arms never span more than a few dozen pixels.
    const int steps = std::max(pixeldj::cell(std::ceil(std::min(longest, 4096.0))), 1);
    bool first = true;
    int lastX = 0;
    int lastY = 0;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const int x = pixeldj::roundCell(from.x + dx * t - width / 2.0);
        const int y = pixeldj::roundCell(from.y + dy * t - width / 2.0);
        if (first || x != lastX || y != lastY)
            pixeldj::box(canvas, x, y, width, width, color, 1);
        first = false;
        lastX = x;
        lastY = y;
    }
}

} // namespace modernui
