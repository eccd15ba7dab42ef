// The breakfast band's four players: the egg on drums, the croissant on keys, the mug on bass and
// the quill slice singing. They only write canvas pixels and draw no random numbers.
#include "ModernUI/Visualizer/Scenes/BreakfastBandScene.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace modernui {

namespace {

// Nearest integer, halves away from zero, held to a small range.
int bandRound(double v)
{
    // Saturating first keeps a huge value from overflowing the integer conversion; the clamp then
    // leaves room for adding offsets.
    return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::round(v)), -1000, 1000));
}

// n / 2 toward zero.
int bandHalf(int n)
{
    // Used to let feet follow only half of the body's movement: a shift of 1 leaves them in place,
    // 2 or 3 moves them by 1, equally to both sides.
    return n / 2;
}

// Also within 0 to 1 for negative values: -0.25 gives 0.75.
double bandFrac(double v)
{
    return v - std::floor(v);
}

// A player's sway at phase phi.
double bandSway(const BreakfastBandScene::State& s, double phi)
{
    const double pi = std::numbers::pi;
    // Without calm this is sin(pi phi), one swing in two beats. At full calm the two fast terms
    // cancel and leave 1.5 sin(pi phi / 2), wider and half as fast. In silence activity brings it
    // to 0.
    return (1 + s.calm / 2) * s.activity
           * (std::sin(pi * phi) + s.calm * (std::sin(pi * phi / 2) - std::sin(pi * phi)));
}

// Counts on across beats, so the sway does not restart on each one. Each player passes another
// offset (mug 0, singer 0.25, croissant 0.5, egg 1) and so they do not move as one.
double bandPhase(const BreakfastBandScene::State& s, double offset)
{
    return s.groove + static_cast<double>(s.beatIndex) + offset;
}

// Every cell v >= 1 as palette[v - 1]; cells beyond the list are skipped. Rows up to `shiftRows`
// are moved `shift` pixels right.
void bandSprite(PixelCanvas& canvas, const breakfastband::BandSprite& sprite, std::span<const RGB> palette, int x,
                int y, int shiftRows = -1, int shift = 0)
{
    for (int row = 0; row < sprite.height; ++row) {
        // The default of -1 lies above row 0, so no row moves.
        const int dx = row <= shiftRows ? shift : 0;
        for (int column = 0; column < sprite.width; ++column) {
            const int v = sprite(column, row);
            if (v >= 1 && static_cast<std::size_t>(v) <= palette.size())
                canvas.set(x + column + dx, y + row, palette[static_cast<std::size_t>(v - 1)], 1);
        }
    }
}

// The outline ring of a glove is a cross of two rectangles.
void bandRing(PixelCanvas& canvas, const RGB& outline, int x0, int y0, int w0, int h0, int x1, int y1, int w1, int h1)
{
    // For a 2 by 1 glove the 4 by 1 and 2 by 3 bars leave a one-pixel border without corners. The
    // glove must be painted afterwards, as the bars cover its place too.
    canvas.rect(x0, y0, w0, h0, outline, 1);
    canvas.rect(x1, y1, w1, h1, outline, 1);
}

} // namespace

// Paints from back to front: stands, crash cymbal, egg, kick, toms, hi-hat, then the arms. The
// order is what hides the egg's lower half behind the drums and lays the hands over them.
void BreakfastBandScene::paintDrums(const Paints& p)
{
    const State& s = state_;
    PixelCanvas& c = state_.canvas;
    const bool rings = p.style.isLight;
    const int h = hop(2);
    // The extra factor of calm keeps the egg upright during normal playing; it sways only in a
    // breakdown.
    const int x = 15 + bandRound(s.calm * bandSway(s, bandPhase(s, 1)));
    // A strong kick pushes the egg down one pixel, while a hop lifts it.
    const int y = (s.activity > 0.5 && s.boom > 0.45 ? 4 : 3) - h;

    c.rect(11, 19, 1, 8, p.metal, 1);
    c.set(10, 26, p.metal, 1);
    c.set(12, 26, p.metal, 1);
    c.rect(36, 9, 1, 18, p.metal, 1);

    const RGB& cymbal = s.crash > 0.3 ? p.brassLight : p.brass;
    int yL = 8;
    int yR = 7;
    // At rest the cymbal is tilted, left half on row 8 and right half on row 7. While the crash
    // rings, both halves jump together between the two rows each time steam advances by 1/30.
    if (s.crash > 0.08) {
        const bool odd = saturatingInt64(std::floor(30 * s.steam)) % 2 != 0;
        yL = yR = odd ? 7 : 8;
    }
    c.rect(32, yL, 4, 1, cymbal, 1);
    c.rect(36, yR, 4, 1, cymbal, 1);
    c.set(36, 7, p.brassLight, 1);
    if (s.crash > 0.3)
        c.set(34, 7, RGB::white, s.crash);

    bandSprite(c, s.look.egg, p.egg, x, y);
    if (s.look.sweatband) {
        for (int dx = 4; dx <= 10; ++dx)
            c.set(x + dx, y + 2, p.sweatband, 1);
        c.set(x + 11, y + 3, p.sweatband, 1);
        c.set(x + 12, y + 3, p.sweatband, 1);
    }
    for (const auto& [dx, dy] : s.look.pepper)
        c.set(x + dx, y + dy, p.pepper, 1);
    paintEggFace(p, x, y);

    bandSprite(c, breakfastband::Art::kick(), p.kick, 18, 16);
    if (s.boom > 0.05) {
        // The two bars overlap, so the middle of the drum head flashes more strongly than its
        // border. They come before the emblem, which stays readable on top.
        c.rect(21, 18, 5, 7, p.kickFlash, 0.6 * s.boom);
        c.rect(20, 19, 7, 5, p.kickFlash, 0.6 * s.boom);
    }
    // These bars build a heart, narrowing from row 20 to row 23, with one lighter pixel as its
    // shine.
    c.rect(21, 20, 2, 1, p.emblem, 1);
    c.rect(24, 20, 2, 1, p.emblem, 1);
    c.rect(21, 21, 5, 1, p.emblem, 1);
    c.rect(22, 22, 3, 1, p.emblem, 1);
    c.set(23, 23, p.emblem, 1);
    c.set(21, 20, breakfastband::lighten(p.emblem, 0.5), 1);
    bandSprite(c, breakfastband::Art::tom(), p.tom, 15, 14);
    bandSprite(c, breakfastband::Art::tom(), p.tom, 26, 14);

    // Open leaves row 17 free between the cymbals; closed lets the upper one rest on the lower at
    // row 18.
    const bool open = s.activity > 0.5 && s.hat < 0.5;
    c.rect(8, 18, 7, 1, p.brass, 1);
    c.rect(8, open ? 16 : 17, 7, 1, s.hat > 0.5 ? p.brassLight : p.brass, 1);
    c.set(11, open ? 15 : 16, p.brass, 1);

    // Left arm on the hi-hat.
    const double t = (1 - s.hat) * s.activity * (1 - 0.55 * s.calm);
    int hx = 12;
    int hy = bandRound(13 - 3 * t);
    int tx = bandRound(9 + t);
    int ty = bandRound(16 - 10 * t);
    // The shoulder moves with the egg while the hand stays at stage positions, so the arm
    // stretches instead of missing the hi-hat.
    line(x + 2, y + 9, hx, hy, p.limb, 1);
    line(hx, hy, tx, ty, p.stick, 1);
    c.set(tx, ty, p.stickTip, 1);
    // Only light styles get the dark border round the gloves.
    if (rings)
        bandRing(c, p.outline, hx - 1, hy, 4, 1, hx, hy - 1, 2, 3);
    c.rect(hx, hy, 2, 1, p.glove, 1);

    // Right arm on the toms and the crash.
    double e = 0;
    if (s.activity > 0.5 && s.calm < 0.5) {
        // One stroke spans two beats and starts on an odd beat. The lift grows to 1 by phase 0.2,
        // holds, and falls from phase 0.75 back to 0 as the next odd beat arrives.
        const double phase = s.beatIndex % 2 == 0 ? (s.groove + 1) / 2 : s.groove / 2;
        e = std::min(5 * phase, 1.0) * std::min(4 * (1 - phase), 1.0);
    }
    const double o = s.activity * (1 - s.calm) * e;
    hx = bandRound(32 + o);
    hy = bandRound(12 - 3 * o);
    // At o = 0 the tip rests at (29, 14) on the right tom; at o = 1 it is raised to (32, 5).
    tx = bandRound(29 + 3 * o);
    ty = bandRound(14 - 9 * o);
    // A high jump overrides the stroke and puts the tip at (35, 7), on the left half of the crash
    // cymbal.
    if (s.jump > 1) {
        hx = 32;
        hy = 5;
        tx = 35;
        ty = 7;
    }
    line(x + 14, y + 9, hx, hy, p.limb, 1);
    line(hx, hy, tx, ty, p.stick, 1);
    c.set(tx, ty, p.stickTip, 1);
    if (rings)
        bandRing(c, p.outline, hx - 1, hy, 4, 1, hx, hy - 1, 2, 3);
    c.rect(hx, hy, 2, 1, p.glove, 1);
}

void BreakfastBandScene::paintEggFace(const Paints& p, int x, int y)
{
    const State& s = state_;
    PixelCanvas& c = state_.canvas;
    // Blink timers by player: 0 the egg, 1 the mug, 2 the croissant, 3 the singer.
    if (s.blinkFor[0] > 0) {
        c.set(x + 6, y + 7, p.eye, 1);
        c.set(x + 10, y + 7, p.eye, 1);
    } else {
        c.rect(x + 6, y + 6, 1, 2, p.eye, 1);
        c.rect(x + 10, y + 6, 1, 2, p.eye, 1);
    }
    // A crash or a jump opens the mouth; otherwise it is a three-part smile in the eye colour.
    if (s.crash > 0.4 || s.jump > 0.5) {
        c.rect(x + 7, y + 8, 3, 2, p.mouth, 1);
    } else {
        c.set(x + 6, y + 8, p.eye, 1);
        c.rect(x + 7, y + 9, 3, 1, p.eye, 1);
        c.set(x + 10, y + 8, p.eye, 1);
    }
}

void BreakfastBandScene::paintKeys(const Paints& p)
{
    const State& s = state_;
    PixelCanvas& c = state_.canvas;
    const int h = hop(2);
    // Sinks one pixel in the first part of each beat, unless it is quiet or calm.
    const int y = (s.activity > 0.5 && s.calm < 0.5 && s.groove < 0.22 ? 18 : 17) - h;
    const int sway = bandRound(1.2 * bandSway(s, bandPhase(s, 0.5)));

    // Hip and foot both rise with the hop, so the croissant leaves the floor as a whole while the
    // keyboard and its stand stay put.
    const auto leg = [&](int hipX, int foot) {
        line(hipX, 29 - h, foot, 37 - h, p.limb, 1);
        c.rect(foot - 1, 37 - h, 2, 1, p.shoes[1], 1);
        c.rect(foot - 1, 38 - h, 2, 1, p.sole, 1);
    };
    leg(35, 34);
    leg(40, 41);

    // Only rows 0 to 3 follow the sway, so the top leans over a still base. The beret and the face
    // add the same sway to stay on it.
    bandSprite(c, s.look.croissant, p.croissant, 27, y, 3, sway);
    if (s.look.beret) {
        c.rect(33 + sway, y - 1, 7, 1, p.beret, 1);
        c.rect(34 + sway, y - 2, 5, 1, p.beret, 1);
        c.set(36 + sway, y - 3, p.beret, 1);
    }
    paintCroissantFace(p, 27 + sway, y);

    // The crossed stand goes before the keyboard, which covers its upper ends.
    line(33, 30, 42, 37, p.metal, 1);
    line(42, 30, 33, 37, p.metal, 1);
    bandSprite(c, breakfastband::Art::keyboard(), p.keyboard, 31, 26);
    const int l = s.look.lightShift;
    const double lampAlpha = 0.5 + 0.5 * s.activity;
    // Three neighbouring lamp colours, starting at the seeded shift; they dim to half in silence.
    c.set(33, 26, p.lamps[static_cast<std::size_t>(l % 4)], lampAlpha);
    c.set(35, 26, p.lamps[static_cast<std::size_t>((l + 1) % 4)], lampAlpha);
    c.set(37, 26, p.lamps[static_cast<std::size_t>((l + 2) % 4)], lampAlpha);

    for (int i = 0; i < 2; ++i) {
        const int k = bandRound(s.keyAt[static_cast<std::size_t>(i)]);
        const int hx = 31 + k;
        int hy = 26;
        // Only the hand that played last presses: its key lights up and the glove drops one row
        // until the chord has faded to 0.35.
        if (s.keyHand == i && s.chord > 0.35) {
            c.rect(hx, 27, 1, 2, p.keyLit, 1);
            hy = 27;
        }
        line((i == 0 ? 32 : 40) + sway, y + 7, hx, hy, p.limb, 1);
        // The left glove covers hx - 1 and hx, the right one hx and hx + 1, so both touch their
        // key with the inner pixel.
        const int gx = i == 0 ? hx - 1 : hx;
        bandRing(c, p.outline, gx - 1, hy, 4, 1, gx, hy - 1, 2, 3);
        c.rect(gx, hy, 2, 1, p.glove, 1);
    }
}

void BreakfastBandScene::paintCroissantFace(const Paints& p, int x, int y)
{
    const State& s = state_;
    PixelCanvas& c = state_.canvas;
    if (s.blinkFor[2] > 0) {
        c.set(x + 7, y + 4, p.eye, 1);
        c.set(x + 11, y + 4, p.eye, 1);
    } else {
        c.rect(x + 7, y + 3, 1, 2, p.eye, 1);
        c.rect(x + 11, y + 3, 1, 2, p.eye, 1);
    }
    // The mouth opens at a chord above 0.7, well over the 0.35 that lights a key, so it closes
    // first.
    if (s.jump > 0.5 || s.chord > 0.7) {
        c.rect(x + 8, y + 5, 3, 2, p.mouth, 1);
    } else {
        c.set(x + 8, y + 5, p.eye, 1);
        c.set(x + 9, y + 6, p.eye, 1);
        c.set(x + 10, y + 5, p.eye, 1);
    }
    c.set(x + 6, y + 5, p.cheek, 0.8);
    c.set(x + 12, y + 5, p.cheek, 0.8);
}

void BreakfastBandScene::paintBass(const Paints& p)
{
    const State& s = state_;
    PixelCanvas& c = state_.canvas;
    const bool rings = p.style.isLight;
    const int h = hop(2);
    const double v = bandSway(s, bandPhase(s, 0));
    const int m = bandRound(1.1 * v);
    const int shiftTop = bandRound(1.6 * v);
    // The top moves further than the bottom: at v = 1 the body shifts by 1 and the top by 2, a
    // lean of 1. Whatever sits on the upper rows has to add the lean.
    const int lean = shiftTop - m;
    const int e = m + 1;
    const int top = (s.activity > 0.5 && s.groove < 0.22 && s.calm < 0.5 ? 25 : 24) - h;

    const double b = p.style.isLight ? 0.4 : 0.5;
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 7; ++i) {
            // Each dot climbs from i to i + 1 and then jumps back just as the dot below reaches
            // its old place, so the wisp seems to rise without a break. As q stays below 7, the
            // fade by q / 7.5 does not go negative.
            const double q = bandFrac(1.7 * w + 2.2 * s.steam) + i;
            const int px = bandRound(shiftTop + 4 + 3 * w + 1.3 * std::sin(2.1 * w + 0.9 * q - 2.4 * s.steam));
            c.set(px, top - 1 - bandRound(q), p.steam, b * (1 - q / 7.5));
        }

    const auto leg = [&](int hipX, int foot) {
        line(hipX, top + 12, foot, 37 - h, p.limb, 1);
        c.rect(foot - 1, 37 - h, 3, 1, p.shoes[0], 1);
        c.rect(foot - 1, 38 - h, 3, 1, p.sole, 1);
    };
    // The feet follow half of the body's shift, so the legs slant when the mug sways.
    leg(m + 4, bandHalf(m) + 3);
    leg(m + 7, bandHalf(m) + 7);

    // Rows 0 to 5 lean. The face lies mostly in them and is moved as a whole; the print decides
    // for each part.
    bandSprite(c, s.look.mug, p.mug, e, top, 5, lean);
    paintPrint(p, e, top, lean);
    paintMugFace(p, e + lean, top);

    // The neck runs from the bass body up to the headstock; the body is drawn last and covers its
    // lower end.
    line(e + 7, top + 10, e, top + 7, p.neck, 1);
    c.rect(e - 1, top + 5, 2, 3, p.headstock, 1);
    c.set(e - 1, top + 5, p.peg, 1);
    c.set(e, top + 6, p.peg, 1);
    bandSprite(c, breakfastband::Art::bass(), p.bass, e + 7, top + 8);

    // Slides the hand along the neck's line, measured from the body: fret 0 puts it at (e + 3, top
    // + 8), fret 1 at (e + 1, top + 7), close to the headstock. The 0.55 keeps it off the body.
    const double f = 0.55 + 0.35 * s.fret;
    int hx = bandRound(e + 7 - 7 * f);
    int hy = bandRound(top + 10 - 3 * f);
    line(e, top + 5, hx, hy, p.limb, 1);
    if (rings)
        bandRing(c, p.outline, hx - 1, hy - 1, 3, 2, hx, hy - 2, 1, 4);
    c.rect(hx, hy - 1, 1, 2, p.glove, 1);

    if (s.pluck > 0.3)
        c.rect(e + 9, top + 10, 3, 1, p.peg, s.pluck);
    // A fresh pluck throws the hand one pixel up and to the right, away from the string.
    const int d = s.pluck > 0.5 ? 1 : 0;
    hx = e + 10 + d;
    hy = top + 9 - d;
    line(e + 10, top + 9, hx, hy, p.limb, 1);
    if (rings)
        bandRing(c, p.outline, hx - 1, hy, 4, 1, hx, hy - 1, 2, 3);
    c.rect(hx, hy, 2, 1, p.glove, 1);
}

void BreakfastBandScene::paintPrint(const Paints& p, int x, int y, int lean)
{
    PixelCanvas& c = state_.canvas;
    switch (state_.look.print) {
    case breakfastband::Look::Print::stripes:
        c.rect(x + 1 + lean, y + 3, 9, 1, p.print, 1);
        c.rect(x + 1, y + 11, 9, 1, p.print, 1);
        break;
    case breakfastband::Look::Print::dots: {
        constexpr std::array<std::pair<int, int>, 5> dots{std::pair{2, 3}, std::pair{5, 3}, std::pair{8, 3},
                                                          std::pair{2, 9}, std::pair{4, 11}};
        for (const auto& [dx, dy] : dots)
            c.set(x + dx + (dy < 6 ? lean : 0), y + dy, p.print, 1);
        break;
    }
    case breakfastband::Look::Print::rim:
        c.rect(x + 1 + lean, y + 2, 9, 1, p.print, 1);
        break;
    case breakfastband::Look::Print::plain:
        break;
    }
}

void BreakfastBandScene::paintMugFace(const Paints& p, int x, int y)
{
    const State& s = state_;
    PixelCanvas& c = state_.canvas;
    // In a breakdown the eyes become two closed arcs, higher in the middle. This is tested before
    // the blink, which therefore does not show.
    if (s.activity > 0.5 && s.calm > 0.6) {
        for (int centre : {x + 3, x + 7}) {
            c.set(centre - 1, y + 5, p.eye, 1);
            c.set(centre, y + 4, p.eye, 1);
            c.set(centre + 1, y + 5, p.eye, 1);
        }
    } else if (s.blinkFor[1] > 0) {
        c.set(x + 3, y + 5, p.eye, 1);
        c.set(x + 7, y + 5, p.eye, 1);
    } else {
        c.rect(x + 3, y + 4, 1, 2, p.eye, 1);
        c.rect(x + 7, y + 4, 1, 2, p.eye, 1);
    }
    if (s.jump > 0.5) {
        c.rect(x + 4, y + 6, 3, 2, p.mouth, 1);
    } else {
        c.set(x + 4, y + 6, p.eye, 1);
        c.set(x + 5, y + 7, p.eye, 1);
        c.set(x + 6, y + 6, p.eye, 1);
    }
    c.set(x + 2, y + 6, p.cheek, 0.7);
    c.set(x + 8, y + 6, p.cheek, 0.7);
}

void BreakfastBandScene::paintSinger(const Paints& p)
{
    const State& s = state_;
    PixelCanvas& c = state_.canvas;
    const bool rings = p.style.isLight;
    const int h = hop(4);
    // For the first quarter of a beat the singer squats: the second slice sprite is used and the
    // body's base goes one row lower.
    const bool squat = s.activity > 0.5 && s.calm < 0.5 && s.groove < 0.25;
    const int b = squat ? 41 : 40;
    const QuillSprite& body = s.slices[squat ? 1 : 0];
    const int m = b - h;
    const int sway = bandRound(1.2 * bandSway(s, bandPhase(s, 0.25)));
    const int cx = 23 + sway;

    const bool marching = s.activity > 0.5 && s.calm < 0.5 && s.groove > 0.25 && s.groove < 0.7;
    const bool even = s.beatIndex % 2 == 0;
    for (int leg = 0; leg < 2; ++leg) {
        const bool left = leg == 0;
        const int hipX = left ? cx - 3 : cx + 2;
        const int fx = (left ? cx - 4 : cx + 3) - bandHalf(sway);
        // One foot lifts in the middle of each beat, the left on even beats and the right on odd
        // ones.
        const int lift = marching && (left == even) ? 1 : 0;
        // The feet follow the hop in steps of two pixels: at h = 1 they stay on the floor while
        // the body already rises, at h = 3 they are 2 up.
        const int fy = 42 - 2 * bandHalf(h) - lift;
        line(hipX, m, fx, fy, p.limb, 1);
        const int shoe = left ? fx - 1 : fx;
        c.rect(shoe, fy - 1, 3, 1, p.shoes[2], 1);
        c.rect(shoe, fy, 3, 1, p.sole, 1);
    }

    // Cell values 1 to 4 in order: a darkened crust as outline, crust, face, middle.
    const std::array<RGB, 4> colours{breakfastband::times(s.look.quill.crust, 0.55), s.look.quill.crust,
                                     s.look.quill.face, s.look.quill.middle};
    // Rows and columns are relative to the base row m and the centre cx, and both ends of the
    // ranges are included.
    for (int j = body.rows.lowerBound; j <= body.rows.upperBound; ++j)
        for (int k = body.columns.lowerBound; k <= body.columns.upperBound; ++k) {
            const int v = body(k, j);
            if (v >= 1 && v <= 4)
                c.set(cx + k, m + j, colours[static_cast<std::size_t>(v - 1)], 1);
        }

    // The crown row comes from the chosen slice, so the topping sinks with the squat.
    paintTopping(p, cx, m + body.crown);
    paintSingerFace(p, cx, m - 7);

    // The arm bends at (cx + 8, m - 3) and comes back to the microphone beside the mouth. It is
    // painted after the face, and the glove last so that it closes round the handle.
    line(cx + 6, m - 6, cx + 8, m - 3, p.limb, 1);
    line(cx + 8, m - 3, cx + 4, m - 2, p.limb, 1);
    c.rect(cx + 3, m - 5, 2, 2, p.mic, 1);
    c.set(cx + 3, m - 5, p.micShine, 1);
    c.set(cx + 4, m - 3, p.micHandle, 1);
    c.set(cx + 3, m - 4, p.micHandle, 0.5);
    if (rings)
        bandRing(c, p.outline, cx + 3, m - 2, 4, 1, cx + 4, m - 3, 2, 3);
    c.rect(cx + 4, m - 2, 2, 1, p.glove, 1);

    const auto [fx, fy] = freeHand(cx, m);
    // The elbow is the midpoint between shoulder and hand, pushed 1.5 outward and 1 down, so the
    // arm looks bent even when the hand is far away.
    const int ex = bandRound((fx + cx - 7) / 2 - 1.5);
    const int ey = bandRound((fy + m - 6) / 2 + 1);
    const int hx = bandRound(fx);
    const int hy = bandRound(fy);
    line(cx - 7, m - 6, ex, ey, p.limb, 1);
    line(ex, ey, hx, hy, p.limb, 1);
    if (rings)
        bandRing(c, p.outline, hx - 2, hy - 1, 4, 2, hx - 1, hy - 2, 2, 4);
    c.rect(hx - 1, hy - 1, 2, 2, p.glove, 1);
}

void BreakfastBandScene::paintSingerFace(const Paints& p, int x, int y)
{
    const State& s = state_;
    PixelCanvas& c = state_.canvas;
    // A blink keeps only the lower row of each eye and drops the white glint.
    if (s.blinkFor[3] > 0) {
        c.rect(x - 4, y + 1, 2, 1, p.eye, 1);
        c.rect(x + 2, y + 1, 2, 1, p.eye, 1);
    } else {
        c.rect(x - 4, y, 2, 2, p.eye, 1);
        c.rect(x + 2, y, 2, 2, p.eye, 1);
        c.set(x - 4, y, RGB::white, 1);
        c.set(x + 2, y, RGB::white, 1);
    }
    c.rect(x - 6, y + 2, 1, 1, p.cheek, 0.7);
    c.rect(x + 5, y + 2, 1, 1, p.cheek, 0.7);
    // Three mouths by loudness: above 0.55, or in a jump, wide open with a tongue; above 0.2 a
    // small opening; otherwise a smile.
    if (s.mouth > 0.55 || s.jump > 0.5) {
        c.rect(x - 2, y + 3, 3, 3, p.mouth, 1);
        c.rect(x - 1, y + 5, 1, 1, p.tongue, 1);
    } else if (s.mouth > 0.2) {
        c.rect(x - 1, y + 3, 2, 2, p.mouth, 1);
    } else {
        c.set(x - 2, y + 3, p.eye, 1);
        c.rect(x - 1, y + 4, 2, 1, p.eye, 1);
        c.set(x + 1, y + 3, p.eye, 1);
    }
}

void BreakfastBandScene::paintTopping(const Paints&, int x, int y)
{
    PixelCanvas& c = state_.canvas;
    // The layer on row y - 1 stays on the bread while the piece above it sits at y - 2. In a high
    // jump that piece moves to y - 3, leaving a gap of one row as if it were flying off. For
    // avocado only the left piece does so.
    const int r = state_.jump > 1.2 ? y - 3 : y - 2;
    switch (state_.look.quill.topping) {
    case breakfastband::Look::Topping::butter:
        c.rect(x - 2, r, 4, 1, RGB::fromHex(0xfff0a8), 1);
        c.rect(x - 3, y - 1, 6, 1, RGB::fromHex(0xf7d660), 1);
        break;
    case breakfastband::Look::Topping::jam:
        c.rect(x - 2, r, 3, 1, RGB::fromHex(0xc8102e), 1);
        c.rect(x - 3, y - 1, 6, 1, RGB::fromHex(0xc8102e), 1);
        c.set(x - 2, r, RGB::white, 0.7);
        break;
    case breakfastband::Look::Topping::avocado:
        c.rect(x - 3, r, 2, 1, RGB::fromHex(0x9ccb4a), 1);
        c.rect(x, y - 2, 3, 1, RGB::fromHex(0x7fb13a), 1);
        c.rect(x - 3, y - 1, 6, 1, RGB::fromHex(0x6e9f2e), 1);
        break;
    }
}

} // namespace modernui
