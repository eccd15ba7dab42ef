// The drumming cat itself: coat patterns, tail, body, head and face, arms, and the curled-up
// sleeper with its Zs.
#include "ModernUI/Visualizer/PixelFont.hpp"
#include "ModernUI/Visualizer/Scenes/DrummingCatScene.hpp"
#include "ModernUI/Visualizer/Scenes/DrummingCatScene_p.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace modernui::drummingcat {

namespace {

using Kind = Coat::Kind;

constexpr std::array<double, 12> tailCurl{0.18, 0.18, 0.18, 0.18, 0.18, 0.04, 0.04, 0.04, 0.04, 0.35, 0.35, 0.35};
// One entry per row with bit 4 as the leftmost pixel, the order in which paintZs tests them. The 2
// therefore lights only column 3.
constexpr std::array<std::uint8_t, 5> bigZ{31, 2, 4, 8, 31};
constexpr RGB pupil = bytes(20, 16, 14);

// Rows are i and columns j in catHeadColour and paintHead, so moving a letter here also means
// checking the coordinates there. Each row must keep 21 characters, because headRows reads that
// many without a bounds check.
constexpr std::array<std::string_view, 18> headText{
    "...o.............o...", "...oo...........oo...", "...opo.........opo...", "...oppo.......oppo...",
    "..oopppooooooopppoo..", ".offfffhhhhhhhfffffo.", "offfffffffffffffffffo", "offfffffffffffffffffo",
    "offfffffffffffffffffo", "offfffffffffffffffffo", "offfffffffffffffffffo", "offfffffmmmmmfffffffo",
    "offffffmmmmmmmffffffo", "offffffmmmmmmmffffffo", ".odfffffmmmmmfffffdo.", "..ooddfffmmmfffddoo..",
    "....oooddmmmddooo....", ".......ooooooo.......",
};

int catFloor(double v)
{
    // A bare cast would truncate toward zero and make the cells on both sides of 0 share one
    // number: -0.5 has to give -1, not 0.
    return static_cast<int>(std::floor(v));
}

// Halves away from zero.
int catRound(double v)
{
    return static_cast<int>(std::round(v));
}

bool catOdd(int v)
{
    // Comparing with 0 rather than 1 keeps this right for negative values, where -3 % 2 is -1.
    return v % 2 != 0;
}

// The line colour of eyes and mouth: light on dark faces.
RGB catLine(const CatState& s)
{
    const Kind k = s.coat.kind;
    if (k == Kind::black || k == Kind::tuxedo || k == Kind::siamese || k == Kind::tortoiseshell)
        return s.coat.highlight.mixed(RGB::white, 0.3);
    return s.paints.outline;
}

// Settles the materials with a fixed colour first, then lets the coat's pattern override fur,
// shade and highlight by head row i and column j. Patterns therefore never touch the outline or
// the inner ears, and they move with the head.
RGB catHeadColour(const CatState& s, Material material, int i, int j)
{
    const Coat& coat = s.coat;
    switch (material) {
    case Material::clear:
    case Material::outline:
        return s.paints.outline;
    case Material::pink:
        return coat.innerEar;
    case Material::light:
        // Black and siamese cats get no light muzzle: one keeps its fur colour there, the other
        // blends into the dark face mask below.
        return coat.kind == Kind::black ? coat.fur : (coat.kind == Kind::siamese ? coat.stripe : coat.light);
    case Material::fur:
    case Material::shade:
    case Material::highlight:
        break;
    }
    const RGB base = material == Material::fur ? coat.fur : (material == Material::shade ? coat.shade : coat.highlight);
    switch (coat.kind) {
    case Kind::siamese: {
        // The mask is an ellipse around column 10, row 12.5, with radii 6 and 4.6; q is 1 on its
        // rim.
        const double qx = (j - 10) / 6.0;
        const double qy = (i - 12.5) / 4.6;
        const double q = qx * qx + qy * qy;
        if (q <= 1)
            return coat.stripe;
        // Outline and pink have already returned, so in the head map this reaches only row 5,
        // darkening columns 2 to 5 and 15 to 18 below the ears.
        if (i <= 5 && (q <= 1.8 || j < 6 || j > 14))
            return coat.stripe;
        // A softer ring around the mask, out to about 1.34 times its radii, since the square root
        // of 1.8 is 1.34.
        if (i >= 6 && q > 1 && q <= 1.8)
            return coat.patch;
        return base;
    }
    case Kind::ginger:
    case Kind::greyTabby:
        // Three forehead marks on rows 5 and 6, the middle one reaching down to row 7, and short
        // bars on both cheeks at rows 10 and 12.
        if (((i == 5 || i == 6) && (j == 8 || j == 10 || j == 12)) || (i == 7 && j == 10)
            || ((i == 10 || i == 12) && (j < 3 || j > 17)))
            return coat.stripe;
        return base;
    case Kind::calico:
        // The sum limit cuts the patch off diagonally: row 8 is covered up to column 9, row 11
        // only up to column 6.
        if (i <= 11 && j <= 9 && i + j <= 17)
            return material == Material::shade ? scaled(coat.stripe, 0.85) : coat.stripe;
        // The diagonal j - i of 4 or 5 stays unpatched, which notches the patch at column 12 in
        // row 7 and columns 12 and 13 in row 8.
        if (i <= 8 && j >= 12)
            return (j - i == 4 || j - i == 5) ? base : coat.patch;
        return base;
    case Kind::tortoiseshell:
        // Keeps the mottling off the eyes. paintFace puts them on columns 5 to 7 and 13 to 15,
        // rows 8 to 10, so this leaves one plain pixel around each.
        if (i >= 7 && i <= 11 && ((j >= 4 && j <= 8) || (j >= 12 && j <= 16)))
            return base;
        if ((i >= 5 && i <= 9 && j == 10) || Coat::mottled(j + 1, i))
            return material == Material::highlight ? coat.patch : coat.stripe;
        return base;
    case Kind::black:
    case Kind::white:
    case Kind::tuxedo:
        return base;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind is not handled.
    return base;
}

} // namespace

const HeadRows& headRows()
{
    // Built on the first call and shared afterwards; initialisation of a local static is
    // thread-safe.
    static const HeadRows rows = [] {
        HeadRows built{};
        for (std::size_t i = 0; i < headText.size(); ++i)
            for (std::size_t j = 0; j < 21; ++j) {
                Material m = Material::clear;
                switch (headText[i][j]) {
                case 'o':
                    m = Material::outline;
                    break;
                case 'f':
                    m = Material::fur;
                    break;
                case 'd':
                    m = Material::shade;
                    break;
                case 'm':
                    m = Material::light;
                    break;
                case 'p':
                    m = Material::pink;
                    break;
                case 'h':
                    m = Material::highlight;
                    break;
                // The dots, and any letter not listed above, stay clear, and paintHead skips those
                // pixels.
                default:
                    break;
                }
                built[i][j] = m;
            }
        return built;
    }();
    return rows;
}

// Here t runs from 0 at the root to 1 at the tip; callers divide the stroke position by their
// segment count. Tabby bands come from the parity of floor(7t): t = 0.2 gives 1 and is striped, t
// = 0.3 gives 2 and is fur.
RGB Coat::tail(double t) const
{
    switch (kind) {
    case Kind::ginger:
    case Kind::greyTabby:
        return catOdd(catFloor(7 * t)) ? stripe : fur;
    case Kind::tortoiseshell:
        return catFloor(6 * t) % 3 == 1 ? stripe : fur;
    case Kind::calico:
        return t > 0.55 ? patch : stripe;
    case Kind::siamese:
        return t > 0.3 ? stripe : (t > 0.15 ? patch : fur);
    case Kind::white:
        return t > 0.85 ? highlight : fur;
    case Kind::black:
    case Kind::tuxedo:
        return fur;
    }
    return fur;
}

// Here t runs from 0 at the shoulder to 1 at the paw. The calico, tuxedo and siamese colours
// beyond 0.6 are the ones paintArm gives the paw, so arm and paw join without a seam.
RGB Coat::arm(double t) const
{
    switch (kind) {
    case Kind::ginger:
    case Kind::greyTabby:
        return catOdd(catFloor(6 * t)) ? stripe : fur;
    case Kind::calico:
        return t > 0.6 ? light : stripe;
    case Kind::tuxedo:
        return t > 0.6 ? light : fur;
    case Kind::siamese:
        return t > 0.6 ? stripe : (t > 0.4 ? patch : fur);
    case Kind::tortoiseshell:
        return (t > 0.3 && t < 0.6) ? stripe : fur;
    case Kind::black:
    case Kind::white:
        return fur;
    }
    return fur;
}

// u and v are offsets from the body's centre, with u mirrored by the caller so the markings stay
// at the same end of the cat whichever way it lies. y and top are canvas rows.
RGB Coat::sleeper(double u, double v, int y, int top) const
{
    switch (kind) {
    case Kind::ginger:
    case Kind::greyTabby: {
        // Halving v slants the bands by one column every two rows. With u = 2.5 and v = 5.2 this
        // gives 2 + 5 / 2 = 4, a stripe; the limit on y keeps the belly plain.
        const int a = catFloor(u) + catFloor(v) / 2; // int division truncates toward zero
        if (a % 4 == 0 && y < top + 10)
            return stripe;
        break;
    }
    case Kind::calico: {
        // The two ellipses overlap slightly, and testing this one first decides which colour wins
        // there.
        const double ax = (u + 2.5) / 5.5, ay = (v + 3) / 4.2;
        if (ax * ax + ay * ay <= 1)
            return stripe;
        const double bx = (u - 5.5) / 4.2, by = (v - 0.5) / 3.6;
        if (bx * bx + by * by <= 1)
            return patch;
        break;
    }
    case Kind::tuxedo:
        if (y >= top + 11)
            return light;
        break;
    case Kind::tortoiseshell:
        if (mottled(catFloor(u), y))
            return stripe;
        break;
    case Kind::black:
    case Kind::white:
    case Kind::siamese:
        break;
    }
    return y <= top + 1 ? highlight : fur;
}

void paintTail(CatState& s)
{
    const double h = s.kit.tailRight ? 1 : -1;
    // Adding the beat count keeps the phase continuous when groove wraps. One beat is half a sine
    // wave, so a full sway takes two beats, or four at the halved rate that calm blends in.
    const double a = (s.groove + static_cast<double>(s.beatIndex)) * std::numbers::pi;
    const double swing = s.activity * ((1 - s.calm) * std::sin(a) + s.calm * std::sin(a / 2));
    std::array<Point, 13> points{};
    points[0] = {23 + 12 * h, 33};
    // The first segment is laid by hand because the loop bends each later one relative to the
    // angle before it. Only x is multiplied by h, which mirrors the tail, and the sine is negated
    // because y grows downward.
    double theta = (0.12 * swing + 0.18) + 0.3;
    points[1] = {points[0].x + 1.9 * (h * std::cos(theta)), points[0].y + 1.9 * (-std::sin(theta))};
    for (std::size_t k = 1; k <= 11; ++k) {
        // Swing weighs more toward the tip, from about 0.045 at k = 1 to 0.09 at k = 11, so the
        // tail whips instead of turning as a stiff rod.
        theta += tailCurl[k] + swing * ((static_cast<double>(k) / 11) * 0.05 + 0.04);
        points[k + 1] = {points[k].x + 1.9 * (h * std::cos(theta)), points[k].y + 1.9 * (-std::sin(theta))};
    }
    stroke(s.canvas, s.mask, s.paints.outline, points, 1.25, [&](double along) { return s.coat.tail(along / 12); });
}

void paintBody(CatState& s)
{
    const Coat& coat = s.coat;
    // The body follows the head by half its sideways shift; paintArm moves the shoulders by the
    // same amount, so the arms stay attached.
    const double cx = 23 + 0.5 * headShift(s).x;
    constexpr int top = 17;
    shape(
        s.canvas, s.mask, 11, 16, 35, 35, s.paints.outline,
        [&](double px, double py) {
            // Rounds the shoulders over the first two rows. At py = 17.5 the half width is 6.4 +
            // 0.15 - 2.25 = 4.3, at 18.5 it is 6.1, and from 19 on only the slope of 0.3 per row
            // remains.
            const double r = py - top < 2 ? 1.5 * (2 - (py - top)) : 0;
            return top < py && py < 34 && std::abs(px - cx) < 6.4 + 0.3 * (py - top) - r;
        },
        [&](int x, int y) {
            // Distance inward from the sloping side, without the shoulder rounding. It gives the
            // shaded rim below 1.6 and limits the tabby stripes to the flanks.
            const double e = 6.4 + 0.3 * (y + 0.5 - top) - std::abs(x + 0.5 - cx);
            const RGB edge = e < 1.6 ? coat.shade : coat.fur;
            // Tested before any pattern, so the lowest rows are dark on every coat.
            if (y >= 31)
                return scaled(coat.shade, 0.8);
            if (coat.kind == Kind::tortoiseshell)
                return Coat::mottled(catFloor(x + 0.5 - cx), y) ? coat.stripe : edge;
            const double bx = (x + 0.5 - cx) / 3.6;
            const double by = (y + 0.5 - 25) / 5.5;
            // The light chest comes ahead of the tabby and calico tests, so their markings cannot
            // cover it.
            if (bx * bx + by * by <= 1)
                return coat.kind == Kind::black ? edge : coat.light;
            if (coat.isTabby())
                return (y % 3 == 0 && e < 3.5) ? coat.stripe : edge;
            if (coat.kind == Kind::calico) {
                if (x <= 20 && y >= 24)
                    return coat.stripe;
                if (x >= 27 && y <= 26)
                    return coat.patch;
            }
            return edge;
        });
}

void paintHead(CatState& s)
{
    const Shift shift = headShift(s);
    const int x0 = 13 + shift.x;
    const int y0 = 4 + shift.y;
    // earFor counts down from 0.24, which makes two flicks with a pause: out until 0.15, back
    // until 0.07, then out again until 0.
    const bool twitching = s.earFor > 0.15 || (0 < s.earFor && s.earFor < 0.07);
    const HeadRows& rows = headRows();
    for (int i = 0; i < 18; ++i)
        for (int j = 0; j < 21; ++j) {
            const Material material = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            if (material == Material::clear)
                continue;
            int x = x0 + j;
            int y = y0 + i;
            // Rows 0 to 3 are the ears. A lowered ear overlaps row 4, which is painted later in
            // this loop and covers the join.
            if (i <= 3) {
                const bool leftEar = j <= 9;
                if (twitching && (leftEar ? s.earSide == 0 : s.earSide == 1)) {
                    x += leftEar ? -1 : 1;
                    // When the head leans, the ear on the side it leans to drops by one pixel; a
                    // twitch takes precedence.
                    y += 1;
                } else if (shift.x != 0 && (shift.x > 0 ? !leftEar : leftEar)) {
                    y += 1;
                }
            }
            s.canvas.set(x, y, catHeadColour(s, material, i, j), 1);
        }
    paintFace(s, x0, y0);
}

void paintFace(CatState& s, int x0, int y0)
{
    PixelCanvas& canvas = s.canvas;
    const Coat& coat = s.coat;
    const RGB line = catLine(s);
    for (const int c : {x0 + 5, x0 + 13}) {
        // The order sets the priority: a meow forces the eyes wide open even during a blink, a
        // blink hides a squint, and half-closed lids show only when nothing above applies.
        if (s.meow > 0) {
            canvas.rect(c, y0 + 8, 3, 3, coat.eye, 1);
            canvas.set(c + 1, y0 + 9, pupil, 1);
            canvas.set(c + 1, y0 + 10, pupil, 1);
            canvas.set(c, y0 + 8, RGB::white, 1);
        } else if (s.blinkFor > 0) {
            canvas.rect(c, y0 + 9, 3, 1, line, 1);
        } else if (s.squint && s.calm < 0.5) {
            canvas.set(c + 1, y0 + 8, line, 1);
            canvas.set(c, y0 + 9, line, 1);
            canvas.set(c + 2, y0 + 9, line, 1);
        } else if (s.calm > 0.5) {
            canvas.rect(c, y0 + 9, 3, 1, line, 1);
            canvas.set(c, y0 + 10, coat.eye, 1);
            canvas.set(c + 1, y0 + 10, pupil, 1);
            canvas.set(c + 2, y0 + 10, coat.eye, 1);
        } else {
            canvas.rect(c, y0 + 8, 3, 3, coat.eye, 1);
            // A glance of -1, 0 or 1 keeps the pupil inside the three-pixel eye. The white glint
            // sits in the left corner and moves to the right one when the pupil takes its place.
            const int p = c + 1 + s.glance;
            canvas.rect(p, y0 + 8, 1, 3, pupil, 1);
            canvas.set(p == c ? c + 2 : c, y0 + 8, RGB::white, 1);
        }
    }
    canvas.rect(x0 + 9, y0 + 11, 3, 1, coat.nose, 1);
    if (s.meow > 0) {
        canvas.rect(x0 + 9, y0 + 12, 3, 3, s.paints.outline, 1);
        canvas.set(x0 + 10, y0 + 13, bytes(224, 87, 107), 1);
        canvas.set(x0 + 10, y0 + 14, bytes(224, 87, 107), 1);
    } else {
        // Only these two coats have a dark muzzle in catHeadColour. Tuxedo and tortoiseshell have
        // light eye lines but a light muzzle, so their mouth needs the dark outline colour.
        const RGB mouth = (coat.kind == Kind::black || coat.kind == Kind::siamese) ? line : s.paints.outline;
        canvas.set(x0 + 8, y0 + 12, mouth, 1);
        canvas.set(x0 + 10, y0 + 12, mouth, 1);
        canvas.set(x0 + 12, y0 + 12, mouth, 1);
        canvas.set(x0 + 9, y0 + 13, mouth, 1);
        canvas.set(x0 + 11, y0 + 13, mouth, 1);
    }
    const RGB& whisker = s.paints.whisker;
    // The whiskers lie just outside the 21 head columns, at -1 and -2 on one side and 21 and 22 on
    // the other, partly transparent over whatever is behind.
    canvas.set(x0 - 1, y0 + 12, whisker, 0.8);
    canvas.set(x0 - 2, y0 + 11, whisker, 0.8);
    canvas.set(x0 - 1, y0 + 14, whisker, 0.8);
    canvas.set(x0 - 2, y0 + 15, whisker, 0.6);
    canvas.set(x0 + 21, y0 + 12, whisker, 0.8);
    canvas.set(x0 + 22, y0 + 11, whisker, 0.8);
    canvas.set(x0 + 21, y0 + 14, whisker, 0.8);
    canvas.set(x0 + 22, y0 + 15, whisker, 0.6);
}

void paintArm(CatState& s, int drum)
{
    const auto i = static_cast<std::size_t>(drum & 1);
    const Coat& coat = s.coat;
    // Two points make a single segment, so the stroke position already runs from 0 to 1 and goes
    // to Coat::arm undivided.
    const std::array<Point, 2> points{
        Point{shoulders[i].x + 0.5 * headShift(s).x, shoulders[i].y},
        pawCentre(drum, s.paws[i].lift),
    };
    const Point p = points[1];
    stroke(s.canvas, s.mask, s.paints.outline, points, 1.1, [&](double along) { return coat.arm(along); });

    RGB paw = coat.fur;
    switch (coat.kind) {
    case Kind::black:
    case Kind::tortoiseshell:
        paw = coat.highlight;
        break;
    case Kind::calico:
    case Kind::tuxedo:
        paw = coat.light;
        break;
    case Kind::siamese:
        paw = coat.stripe;
        break;
    case Kind::ginger:
    case Kind::greyTabby:
    case Kind::white:
        break;
    }
    const int fx = catFloor(p.x);
    const int fy = catFloor(p.y);
    // The box leaves room around the 2.6 by 1.9 ellipse for its outline.
    shape(
        s.canvas, s.mask, fx - 4, fy - 3, fx + 4, fy + 3, s.paints.outline,
        [&](double px, double py) {
            const double ex = (px - p.x) / 2.6;
            const double ey = (py - p.y) / 1.9;
            return ex * ex + ey * ey <= 1;
        },
        [&](int, int) { return paw; });
    // Two toe lines below the paw's centre. Their 1.4 spacing keeps them on different columns: x =
    // 20.5 gives 19 and 21, x = 20 gives 19 and 20.
    s.canvas.set(catFloor(p.x - 0.7), catFloor(p.y + 1), s.paints.outline, 0.85);
    s.canvas.set(catFloor(p.x + 0.7), catFloor(p.y + 1), s.paints.outline, 0.85);
}

void paintSleeper(CatState& s)
{
    const Coat& coat = s.coat;
    const RGB& outline = s.paints.outline;
    const bool right = s.kit.tailRight;
    const double flip = right ? -1 : 1;
    // Mirrors around x = 23. The pose is written once with the head on the left and flipped when
    // the tail side is right. Pixel column x maps to 45 - x, which is how the paired box limits
    // below, such as 12 to 40 and 5 to 33, are related.
    const auto mx = [right](double x) { return right ? 46 - x : x; };

    // Breathing has two states, not a smooth curve: after 1.5 seconds of silence the sine exceeds
    // 0.5 for a third of each 3.3 second cycle.
    const double b = (s.silentFor > 1.5 && std::sin((s.silentFor - 1.5) * 1.9) > 0.5) ? 0.7 : 0;
    // The centre rises by as much as the radius grows, so the underside stays at 32.8 while the
    // back lifts by 0.7. top is 18 in both states, so markings counted from it do not jump.
    const double cy = 25.8 - 0.5 * b;
    const int top = catFloor(cy - 7);
    const double bodyX = mx(27);
    const auto coatAt = [&](int x, int y) { return coat.sleeper(flip * (x + 0.5 - bodyX), y + 0.5 - cy, y, top); };

    shape(
        s.canvas, s.mask, right ? 5 : 12, 17, right ? 33 : 40, 31, outline,
        [&](double px, double py) {
            const double ex = (px - bodyX) / 9.8;
            const double ey = (py - cy) / (7 + 0.5 * b);
            return ex * ex + ey * ey <= 1 && py < 30.8;
        },
        coatAt);

    // The haunch is a second outlined shape over the body. Sharing coatAt lets the coat pattern
    // run on across it.
    const double haunchX = mx(31.6);
    shape(
        s.canvas, s.mask, right ? 5 : 22, 20, right ? 23 : 40, 31, outline,
        [&](double px, double py) {
            const double ex = (px - haunchX) / 4.9;
            const double ey = (py - 26.6) / 4.1;
            return ex * ex + ey * ey <= 1 && py < 30;
        },
        coatAt);

    const double hx = right ? 31 : 15;
    const auto headColour = [&](int x, int y) {
        // X is mirrored like the body's u, so one-sided markings such as the calico patches keep
        // their place on the cat when it lies the other way.
        const double X = flip * (x + 0.5 - hx);
        const double E = y + 0.5 - 25;
        if (std::abs(X) < 2.6 && E > 0.6) {
            if (coat.kind == Kind::siamese)
                return E < 4.5 ? coat.stripe : ((std::abs(X) < 5.2 && -1.2 < E && E < 5) ? coat.patch : coat.fur);
            if (coat.kind != Kind::black && E < 4.5)
                return coat.light;
        }
        const RGB crown = E < -3.6 ? coat.highlight : coat.fur;
        switch (coat.kind) {
        case Kind::tortoiseshell:
            return Coat::mottled(x, y) ? coat.stripe : crown;
        case Kind::siamese:
            if (E < -5.2)
                return coat.stripe;
            return (std::abs(X) < 5.2 && -1.2 < E && E < 5) ? coat.patch : crown;
        case Kind::calico:
            if (X < -1 && E < 1)
                return coat.stripe;
            if (X > 1.5 && E < 0)
                return coat.patch;
            return crown;
        case Kind::ginger:
        case Kind::greyTabby:
            // X always ends in .5 here, and rounding halves away from zero keeps the stripes
            // symmetric: both 1.5 and -1.5 give an even number, both 0.5 and -0.5 an odd one.
            return (E < -2.5 && catRound(X) % 2 == 0) ? coat.stripe : crown;
        case Kind::black:
        case Kind::white:
        case Kind::tuxedo:
            return crown;
        }
        return crown;
    };

    const std::array<std::array<Point, 3>, 2> ears{{
        {Point{10.1, 17}, Point{8.1, 23.2}, Point{14.3, 21}},
        {Point{19.9, 17.2}, Point{15.7, 21}, Point{21.9, 23.2}},
    }};
    const auto within = [](const std::array<Point, 3>& t, double px, double py) {
        const auto cross = [&](const Point& a, const Point& b) {
            return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        };
        const double c0 = cross(t[0], t[1]);
        const double c1 = cross(t[1], t[2]);
        const double c2 = cross(t[2], t[0]);
        // Accepts either sign because mirroring the ear reverses the order in which its corners
        // run. Points on an edge count as inside.
        return (c0 >= 0 && c1 >= 0 && c2 >= 0) || (c0 <= 0 && c1 <= 0 && c2 <= 0);
    };
    for (const auto& ear : ears) {
        std::array<Point, 3> outer{};
        for (std::size_t k = 0; k < 3; ++k)
            outer[k] = {mx(ear[k].x), ear[k].y};
        const Point centroid{(outer[0].x + outer[1].x + outer[2].x) / 3, (outer[0].y + outer[1].y + outer[2].y) / 3};
        std::array<Point, 3> inner{};
        // Halves the triangle toward its centroid for the pink inner ear; the tip is then lowered
        // a little further.
        for (std::size_t k = 0; k < 3; ++k)
            inner[k] = {outer[k].x + (centroid.x - outer[k].x) / 2, outer[k].y + (centroid.y - outer[k].y) / 2};
        inner[0].y += 0.4;
        // Corner 0 is the tip and lies between the two base corners, so these two bound the width.
        // Mirroring swaps them, hence min and max.
        const double lo = std::min(outer[1].x, outer[2].x);
        const double hi = std::max(outer[1].x, outer[2].x);
        shape(
            s.canvas, s.mask, catFloor(lo) - 1, 15, catFloor(hi) + 1, 23, outline,
            [&](double px, double py) { return within(outer, px, py); },
            [&](int x, int y) { return within(inner, x + 0.5, y + 0.5) ? coat.innerEar : headColour(x, y); });
    }

    const int h = static_cast<int>(hx);
    // Painted after the ears so that the head covers their lower edge.
    shape(
        s.canvas, s.mask, h - 8, 17, h + 8, 31, outline,
        [&](double px, double py) {
            const double ex = (px - hx) / 6.6;
            const double ey = (py - 25) / 5.3;
            return ex * ex + ey * ey <= 1;
        },
        headColour);

    // Runs from the haunch along the ground to below the head, and is stroked after both so it
    // lies in front of them. Seven points make six segments, hence the division by 6.
    constexpr std::array<Point, 7> tailPoints{Point{36.2, 27.2}, Point{34.8, 29.9}, Point{29, 31},   Point{21, 31.3},
                                              Point{14, 31.1},   Point{9.6, 30.4},  Point{8.2, 28.6}};
    std::array<Point, 7> tail{};
    for (std::size_t k = 0; k < tail.size(); ++k)
        tail[k] = {mx(tailPoints[k].x), tailPoints[k].y};
    stroke(s.canvas, s.mask, outline, tail, 1.15, [&](double along) { return coat.tail(along / 6); });

    const RGB line = catLine(s);
    for (const int e : {h - 4, h + 2}) {
        s.canvas.set(e, 25, line, 1);
        s.canvas.set(e + 1, 26, line, 1);
        s.canvas.set(e + 2, 25, line, 1);
    }
    s.canvas.set(h, 27, coat.nose, 1);
}

void paintZs(CatState& s)
{
    // Holds at 0.3 for the first 1.2 seconds of silence, then advances one cycle every 2.6
    // seconds. The two Zs run half a cycle apart, so one is midway as the other starts over.
    const double d = std::max(s.silentFor - 1.2, 0.0) / 2.6 + 0.3;
    for (const double f : {0.0, 0.5}) {
        const double v = d + f;
        const double p = v - std::floor(v);
        // Fades in and out at the ends of the cycle and holds 0.9 between. At p = 0.05 it is 3 *
        // 0.156 * 0.9, about 0.42, so the jump back to the start is not seen.
        const double alpha = std::min(3 * std::sin(std::numbers::pi * p), 1.0) * 0.9;
        const int y = catRound(14 - 9 * p);
        const bool big = p > 0.55;
        const int w = big ? 5 : 3;
        // Mirroring a left edge must also subtract the glyph's width. At p = 0.5 the left version
        // starts at 19.5 and the mirrored one at 46 - 19.5 - 3 = 23.5, before rounding.
        const int x = s.kit.tailRight ? catRound(46 - (16.5 + 6 * p) - w) : catRound(16.5 + 6 * p);
        if (big) {
            for (std::size_t r = 0; r < bigZ.size(); ++r)
                for (int k = 0; k < 5; ++k)
                    if ((bigZ[r] >> (4 - k)) & 1)
                        s.canvas.set(x + k, y + static_cast<int>(r), s.paints.zee, alpha);
        } else {
            PixelFont::draw("Z", s.canvas, x, y, s.paints.zee, alpha, 1);
        }
    }
}

} // namespace modernui::drummingcat
