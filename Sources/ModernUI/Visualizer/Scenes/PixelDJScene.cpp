// The Pixel DJ's state: creation, the tick with its drop detector, the palette, the frame and the
// parts of the picture that belong to the room (wall, specks, booth).
#include "ModernUI/Visualizer/Scenes/PixelDJScene.hpp"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace pixeldj {

namespace {

// The fraction (1 - e^(-rate dt)) that eases a value toward its target.
double djEase(double dt, double rate)
{
    // Independent of frame rate: for a steady target two steps of dt / 2 land where one of dt
    // does. It is 0 at dt 0 and stays below 1, so an eased value cannot overshoot.
    return 1 - std::exp(-rate * dt);
}

} // namespace

} // namespace pixeldj

// The look and the dancers draw from `random` while it is being initialised, so the member order
// in the header, not this list, fixes what a seed produces. The cameo is built from the seed
// itself and takes nothing from that sequence.
PixelDJScene::State::State(std::uint64_t seed)
    : random(seed)
    , look(random)
    , dancers(Dancer::crowd(random))
    , cameo(seed)
{
    for (Speck& speck : specks) {
        speck.longitude = 2 * std::numbers::pi * random.unit();
        speck.y = 2 + random.integer(30);
        speck.brightness = 0.5 + 0.5 * random.unit();
    }
    blinkIn = 1.5 + 2.5 * random.unit();
}

PixelDJScene::PixelDJScene(std::uint64_t seed)
    : state_(seed)
{
}

double PixelDJScene::glow() const
{
    return 0;
}

void PixelDJScene::update(const VisualizerInput& input, double dt)
{
    pixeldj::tick(state_, input, dt);
}

// The frame is painted at its fixed pixel size first; the size given here only sets the rectangle
// it is shown in.
void PixelDJScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    pixeldj::paintFrame(state_, style);
    state_.canvas.draw(context, QRectF(0, 0, size.width(), size.height()));
}

namespace pixeldj {

// The order carries meaning: activity, groove and beatIndex are settled before the steps that read
// them, and drop detection runs before calm, hype and flash, so a drop found now shows in this
// same tick.
void tick(DJState& s, const VisualizerInput& input, double dt)
{
    // A bad or negative dt becomes 0, which freezes the eased values, and a long stall is cut to a
    // quarter second so nothing leaps.
    if (!std::isfinite(dt) || dt <= 0)
        dt = 0;
    dt = std::min(dt, 0.25);
    s.time += dt;

    const bool silent = input.level < 0.02f;
    if (silent) {
        s.silentFor += dt;
        s.activity += djEase(dt, 9) * (0 - s.activity);
        s.energy += djEase(dt, 9) * (0 - s.energy);
    } else {
        s.silentFor = 0;
        s.activity += djEase(dt, 4) * (1 - s.activity);
        // Twice the level, capped, so a level of 0.5 already means full energy.
        s.energy += djEase(dt, 3) * (std::min(2 * static_cast<double>(input.level), 1.0) - s.energy);
    }
    s.bass += djEase(dt, 12) * (static_cast<double>(input.bass) - s.bass);

    // A fall of more than half a beat is read as the phase wrapping: 0.95 to 0.05 counts, 0.5 to
    // 0.4 does not. It needs the old groove, so it comes before the assignment below. Silence
    // counts no beats but still follows the phase.
    if (!silent && input.groove < s.groove - 0.5)
        ++s.beatIndex;
    s.groove = input.groove;

    detectDrop(s, input, dt);

    // Calm sets in only after the bass has been low for 1.5 seconds.
    s.calm += djEase(dt, 1.6) * ((s.lull > 1.5 && !silent ? 1.0 : 0.0) - s.calm);
    if (silent)
        s.hype += djEase(dt, 9) * (0 - s.hype);
    else
        s.hype = std::max(s.hype - dt / 7, 0.0);

    s.flash *= std::exp(-7 * dt);
    // Taking the maximum keeps a plain beat from cutting short the brighter flash of a drop. Every
    // fourth beat flashes twice as strongly, and full calm removes 70 percent of either.
    if (!silent && input.beat)
        s.flash = std::max(s.flash, (1 - 0.7 * s.calm) * (wrap(s.beatIndex, 4) == 0 ? 0.32 : 0.16));

    const std::size_t n = input.bars.size();
    const std::size_t m = s.meter.size();
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t lo = n * i / m;
        // Splits the bars into seven nearly equal groups: 32 bars give 0 to 3 for the first and 27
        // to 31 for the last. With fewer than seven bars each group still takes one, so neighbours
        // share; with none the range is empty and the value stays 0.
        const std::size_t hi = std::min(std::max(n * (i + 1) / m, lo + 1), n);
        double value = 0;
        if (!silent && hi > lo) {
            for (std::size_t k = lo; k < hi; ++k)
                value += static_cast<double>(input.bars[k]);
            value /= static_cast<double>(hi - lo);
        }
        // Rises at once and falls at a fixed rate, faster in silence.
        s.meter[i] = std::max(value, s.meter[i] - (silent ? 6 : 2.2) * dt);
    }

    updateDJ(s, input, dt);
    updateLights(s, dt);
    updateCrowd(s, dt);
    updateConfetti(s, dt);
    s.cameo.update(dt, silent, s.calm < 0.3 && s.hype < 0.3);
}

// Looks for bass that returns after a lull. bassFloor follows the troughs between bass hits rather
// than the hits themselves, floorRef remembers how high that floor used to be, and lull measures
// how long the floor has stayed below it. The drop fires when the floor climbs back after a long
// enough lull.
void detectDrop(DJState& s, const VisualizerInput& input, double dt)
{
    double b = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(input.bars.size(), 4); ++i)
        b += static_cast<double>(input.bars[i]);
    // Always a quarter of the sum, so fewer than four bars read as weaker bass.
    b *= 0.25;

    double f = s.bassFloor;
    // A rise of more than 0.08 above the lowest value since the last one confirms a trough, and
    // the floor moves 60 percent of the way to it. With floor 0.5, trough 0.3 and bass 0.4 it
    // becomes 0.38.
    if (b > s.runMin + 0.08 && b > s.lastBass) {
        f = s.bassFloor + (s.runMin - s.bassFloor) * 0.6;
        s.runMin = b;
    } else {
        s.runMin = std::min(b, s.runMin);
    }
    // The floor never exceeds the present bass, so it falls at once but climbs only through
    // confirmed troughs.
    s.bassFloor = std::min(b, f);
    s.lastBass = b;
    // The reference sinks slowly, and faster once a lull passes 10 seconds, so a lasting quiet
    // passage becomes the new normal.
    s.floorRef = std::max(s.floorRef - dt * (s.lull > 10 ? 0.03 : 0.004), s.bassFloor);

    // Between 0.1 and 0.06 below the reference nothing changes, which stops the lull from
    // flickering. With a reference of 0.5 it grows below 0.4 and shrinks above 0.44.
    if (s.bassFloor < s.floorRef - 0.1) {
        s.lull += dt;
        s.lullFloor = std::min(s.bassFloor, s.lullFloor);
    } else if (s.bassFloor > s.floorRef - 0.06) {
        // Tested before the lull is shortened, and the floor must also stand 0.12 above the lowest
        // point of that lull.
        if (s.lull > 2.5 && s.bassFloor > s.lullFloor + 0.12)
            drop(s);
        s.lull = std::max(s.lull - 2 * dt, 0.0);
        if (s.lull == 0)
            s.lullFloor = 1;
    }
}

// Clearing the lull makes one return of the bass count once; another drop needs a new lull of over
// 2.5 seconds.
void drop(DJState& s)
{
    s.lull = 0;
    s.lullFloor = 1;
    s.hype = 1;
    s.flash = 1;
    // The cameo's own generator is used here, and only when no act is under way, so this chance
    // does not disturb the confetti draws.
    if (!s.cameo.act && s.cameo.random.unit() < 0.65)
        s.cameo.surfIn = 0.5;
    for (Confetto& flake : s.confetti) {
        const double delay = 0.5 * s.random.unit();
        flake.launch(s.random, delay);
    }
}

// Shades derive from slots filled earlier, so hair must precede hairLight and shirt must precede
// shirtShade. Light styles tint mostly from the ink, dark ones from the deep colour or fixed
// greys.
Ink::Palette palette(const SceneStyle& style, const Look& look)
{
    Ink::Palette p{};
    const bool light = style.isLight;
    const RGB& ink = style.ink;
    const RGB& deep = style.deep;
    p[Ink::clear] = RGB(0, 0, 0);
    p[Ink::outline] = light ? scaled(ink, 0.55) : deep.mixed(RGB(0.03, 0.02, 0.05), 0.8);
    p[Ink::skin] = look.skin;
    p[Ink::skinShade] = scaled(look.skin, 0.8);
    p[Ink::hair] = light ? look.hairColor.mixed(ink, 0.4) : look.hairColor;
    p[Ink::hairLight] = p[Ink::hair].mixed(RGB::white, 0.3);
    p[Ink::phones] = light ? scaled(ink, 0.7) : RGB(0.2, 0.2, 0.24);
    p[Ink::cushion] = light ? style.accent : spark(style, look.phonesShift);
    p[Ink::eye] = RGB(0.1, 0.07, 0.1);
    p[Ink::shirt] = light ? ink.mixed(style.accent, look.shirtMix) : look.shirt(style);
    p[Ink::shirtShade] = scaled(p[Ink::shirt], 0.78);
    p[Ink::badge] = light ? style.accent.mixed(RGB::white, 0.5) : spark(style, look.phonesShift + 2);
    p[Ink::mouth] = RGB(0.45, 0.12, 0.16);
    p[Ink::glass] = RGB(0.08, 0.08, 0.12);
    p[Ink::glint] = RGB(0.85, 0.9, 1.0);
    p[Ink::crowdFront] = light ? scaled(ink, 0.62) : scaled(deep, 0.12);
    p[Ink::crowdBack] = light ? scaled(ink, 0.85) : scaled(deep, 0.3);
    p[Ink::deskTop] = light ? ink.mixed(RGB::white, 0.3) : deep.mixed(RGB(0.55, 0.55, 0.6), 0.6);
    p[Ink::deskFront] = light ? ink.mixed(style.mid, 0.6) : deep.mixed(RGB(0.36, 0.36, 0.4), 0.5);
    p[Ink::deck] = light ? ink.mixed(RGB::white, 0.6) : RGB(0.62, 0.63, 0.68);
    p[Ink::chrome] = light ? ink.mixed(RGB::white, 0.85) : RGB(0.9, 0.9, 0.94);
    p[Ink::vinyl] = RGB(0.07, 0.07, 0.09);
    p[Ink::steel] = RGB(0.7, 0.72, 0.78);
    p[Ink::mixer] = light ? scaled(ink, 0.6) : RGB(0.13, 0.13, 0.16);
    return p;
}

void restyle(DJState& s, const SceneStyle& style)
{
    // Only the style is compared; a look changed later would not rebuild the colours.
    if (s.styled && *s.styled == style)
        return;
    s.colors = palette(style, s.look);
    s.styled = style;
}

// Paints from back to front. The arms follow the booth so the hands lie over the decks, and the
// cameo is offered twice because a walker belongs behind the crowd and a surfer in front of it.
void paintFrame(DJState& s, const SceneStyle& style)
{
    restyle(s, style);
    s.canvas.clear();
    paintBackdrop(s, style);
    paintSpecks(s, style);
    paintRig(s, style);
    paintDJ(s);
    paintBooth(s, style);
    paintArms(s);
    s.cameo.paint(s.canvas, QuillCameo::Act::walk, s.groove, style);
    paintCrowd(s, style);
    s.cameo.paint(s.canvas, QuillCameo::Act::surf, s.groove, style);
    paintConfetti(s, style);
}

void paintBackdrop(DJState& s, const SceneStyle& style)
{
    RGB colour;
    double alpha = 0;
    if (style.isLight) {
        colour = style.accent;
        alpha = 0.12 * s.flash;
    } else {
        const RGB base = scaled(style.deep, 0.65);
        const RGB& lit = spark(style, s.look.lightShift + s.beatIndex / 16);
        const double t = 0.5 - 0.08 * s.activity;
        const double w = 0.28 * s.flash;
        alpha = t + (1 - t) * w;
        // Merges the flash laid over the dark wall into one colour and alpha. With t = 0.42 and w
        // = 0.28 the weights are 0.3024 and 0.28, and alpha is their sum, 0.5824.
        const auto over = [&](double b, double l) { return (b * t * (1 - w) + l * w) / alpha; };
        colour = RGB(over(base.r, lit.r), over(base.g, lit.g), over(base.b, lit.b));
    }
    if (alpha > 0.01)
        box(s.canvas, 0, 0, side, side, colour, alpha);
}

void paintSpecks(DJState& s, const SceneStyle& style)
{
    const double strength = s.activity * (0.5 * s.calm + 0.1) + 0.14;
    const RGB& colour = style.isLight ? style.accent : style.ink;
    for (const Speck& speck : s.specks) {
        const double angle = speck.longitude + 2 * std::numbers::pi * s.ballTurn;
        const double facing = std::cos(angle);
        // Only specks on the near half of the turn show, fading as they reach the sides. They move
        // with ballTurn, so they stop when the ball does.
        if (facing > 0.15)
            s.canvas.set(floorCell(26 * std::sin(angle) + 23), speck.y, colour, speck.brightness * strength * facing);
    }
}

void paintBooth(DJState& s, const SceneStyle& style)
{
    PixelCanvas& canvas = s.canvas;
    const Ink::Palette& c = s.colors;
    box(canvas, 3, 30, 40, 4, c[Ink::deskTop], 1);
    box(canvas, 3, 34, 40, 12, c[Ink::deskFront], 1);

    // The platter's edge in clockwise order, one entry per step of the marker, which makes 14
    // steps to a turn.
    static constexpr std::array<Point, 14> rim{Point{1, 0}, Point{2, 0}, Point{3, 0}, Point{4, 0}, Point{5, 0},
                                               Point{6, 0}, Point{7, 1}, Point{6, 2}, Point{5, 2}, Point{4, 2},
                                               Point{3, 2}, Point{2, 2}, Point{1, 2}, Point{0, 1}};
    for (int d = 0; d < 2; ++d) {
        const int body = d == 0 ? 5 : 29;
        const int a = d == 0 ? 6 : 32;
        box(canvas, body, 30, 12, 4, c[Ink::deck], 1);
        box(canvas, a + 1, 30, 6, 1, c[Ink::vinyl], 1);
        box(canvas, a, 31, 8, 1, c[Ink::vinyl], 1);
        box(canvas, a + 1, 32, 6, 1, c[Ink::vinyl], 1);
        box(canvas, d == 0 ? 9 : 35, 31, 2, 1, spark(style, s.look.labelShift + d), 1);
        // Negated for the second deck, so equal spins turn the two markers in opposite directions;
        // wrap keeps the index valid for negative turns.
        const double turn = d == 0 ? s.spins[0] : -s.spins[1];
        const auto k = static_cast<std::size_t>(wrap(saturatingInt64(std::floor(14 * turn)), 14));
        canvas.set(a + static_cast<int>(rim[k].x), 30 + static_cast<int>(rim[k].y), c[Ink::steel], 1);
        if (d == 0) {
            canvas.set(15, 30, c[Ink::chrome], 1);
            canvas.set(15, 31, c[Ink::chrome], 1);
            canvas.set(14, 32, c[Ink::chrome], 1);
        } else {
            canvas.set(30, 30, c[Ink::chrome], 1);
            canvas.set(30, 31, c[Ink::chrome], 1);
            canvas.set(31, 32, c[Ink::chrome], 1);
        }
    }

    box(canvas, 18, 30, 10, 4, c[Ink::mixer], 1);
    static constexpr std::array<int, 4> knobs{19, 21, 24, 26};
    for (int k = 0; k < 4; ++k)
        canvas.set(knobs[static_cast<std::size_t>(k)], 30, spark(style, s.look.labelShift + k), 0.5 + 0.5 * s.activity);
    canvas.set(20, s.meter[0] > 0.55 ? 31 : 32, c[Ink::steel], 1);
    canvas.set(25, s.meter[2] > 0.55 ? 31 : 32, c[Ink::steel], 1);
    // The crossfader follows the midpoint between the hands: column 18 or less puts it at the left
    // end, 23 or more at the right.
    const int fader = std::clamp(cell((s.hands[0].x + s.hands[1].x) * 0.5 - 18), 0, 5);
    canvas.set(20 + fader, 33, c[Ink::steel], 1);

    const RGB strip = style.isLight ? style.accent : spark(style, s.look.lightShift).mixed(RGB::white, 0.3);
    const double f = (style.isLight ? 1.0 : 0.9) * (0.35 + 0.45 * s.activity * std::min(1.2 * s.bass, 1.0));
    if (f > 0)
        box(canvas, 3, 34, 40, 1, strip, std::min(f, 1.0));

    const RGB lit = style.isLight ? style.ink : style.spark(s.look.lightShift + 1);
    const RGB top = style.isLight ? style.accent : RGB::white.mixed(style.spark(s.look.lightShift), 0.25);
    for (int i = 0; i < 7; ++i) {
        // The first segment lights from a meter value of about 0.23 and all four from about 0.73;
        // unlit ones stay faintly visible.
        const int level = floorCell(6 * s.meter[static_cast<std::size_t>(i)] - 0.4);
        for (int j = 0; j < 4; ++j) {
            const int x = 13 + 3 * i;
            const int y = 39 - j;
            if (j < level)
                box(canvas, x, y, 2, 1, j == 3 ? top : lit, 1);
            else
                box(canvas, x, y, 2, 1, lit, 0.16);
        }
    }
}

} // namespace pixeldj

} // namespace modernui
