// The breakfast band's state and update, its flying bits, the room, the stage and the lamps, and
// the order a frame is painted in.
#include "ModernUI/Visualizer/Scenes/BreakfastBandScene.hpp"

#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

// The fraction that eases a value toward its target with time constant tau.
double bandEase(double dt, double tau)
{
    // Depends only on elapsed time, so the easing looks the same at any frame rate: dt 0 moves
    // nothing, and dt equal to tau closes about 63% of the gap.
    return 1 - std::exp(-dt / tau);
}

} // namespace

// look draws from random while being built, so random must be declared ahead of it in State.
BreakfastBandScene::State::State(std::uint64_t seed)
    : random(seed)
    , look(random)
    , slices{QuillScene::sprite(26, 25), QuillScene::sprite(28, 23)}
{
    for (double& wait : blinkIn)
        wait = 1.5 + 3 * random.unit();
    // addBit makes room before it appends, so the list stays within this reservation and spawning
    // bits causes no reallocation.
    bits.reserve(maximumBits + 1);
}

BreakfastBandScene::BreakfastBandScene(std::uint64_t seed)
    : state_(seed)
{
}

// Advances one frame. Triggers are raised first, then the decays and easings run, so a hit set in
// this frame has already faded by one step when it is drawn.
void BreakfastBandScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A negative step would turn the decays below into growth. The cap of a quarter second then
    // keeps a long stall from throwing the bits far in one step.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    dt = std::min(dt, 0.25);

    const bool quiet = input.level < 0.02f;
    // The band settles faster than it wakes: the time constant is 1/9 s towards 0 and 1/3 s
    // towards 1.
    s.activity += bandEase(dt, quiet ? 1.0 / 9 : 1.0 / 3) * ((quiet ? 0.0 : 1.0) - s.activity);
    s.pulse = input.pulse;
    if (quiet) {
        s.calm += bandEase(dt, 1.0 / 9) * (0 - s.calm);
    } else {
        s.calm = input.breakdown;
        // A fall of more than half marks the groove wrapping into a new beat: 0.95 to 0.05 counts,
        // 0.6 to 0.4 does not. The test needs the previous groove, so it must come before s.groove
        // is overwritten.
        if (input.groove < s.groove - 0.5)
            ++s.beatIndex;
    }
    s.groove = input.groove;
    s.tempo = input.beatInterval;
    s.mid += bandEase(dt, 0.1) * (input.mid - s.mid);
    // The slow average trails the fast one, and their difference opens the mouth further when the
    // mids rise above their recent level.
    s.midAverage += bandEase(dt, 2) * (input.mid - s.midAverage);

    const int count = static_cast<int>(std::min<std::size_t>(input.bars.size(), 1024));
    const float treble = AudioFeatures::mean(input.bars, 12, count);
    const float middle = AudioFeatures::mean(input.bars, 4, 12);
    s.sinceHat += dt;
    s.sinceChord += dt;

    // In silence the hits die away four times as fast; sounding input resets this factor to 1.
    double k = 4;
    if (quiet) {
        // Still tracked in silence, so the first sounding frame measures its rise from the latest
        // levels and not from those before the pause.
        s.lastTreble = treble;
        s.lastMid = middle;
    } else {
        // A hat needs a loud treble, a jump since the last frame and a gap of 0.09 s: 0.20 to 0.30
        // triggers, while a steady 0.30 does not.
        if (treble > 0.25f && treble - s.lastTreble > 0.07f && s.sinceHat > 0.09) {
            s.sinceHat = 0;
            s.hat = 1;
        }
        if (middle - s.lastMid > 0.05f && s.sinceChord > 0.12) {
            s.sinceChord = 0;
            playChord();
        }
        s.lastTreble = treble;
        s.lastMid = middle;
        if (input.beat) {
            s.boom = 1 - 0.85 * s.calm;
            s.pluck = 1;
            // The bass note changes on every second beat and the line repeats after sixteen: beat
            // 18 gives 9 % 8, entry 1.
            if (s.beatIndex % 2 == 0)
                s.fret = s.look.bassline[static_cast<std::size_t>((s.beatIndex / 2) % 8)];
            const double b = s.beatIndex % 4 == 0 ? 0.3 : 0.16;
            // Taking the maximum keeps a weaker beat from cutting short a brighter flash that is
            // still fading.
            s.flash = std::max(s.flash, (1 - 0.8 * s.calm) * b);
            if (s.calm < 0.5)
                shakeCrumbs(1 + s.random.integer(2), 1);
        }
        if (input.drop)
            drop();
        k = 1;
    }

    s.pluck *= std::exp(-8 * dt * k);
    s.chord *= std::exp(-6 * dt * k);
    s.hat *= std::exp(-13 * dt * k);
    s.crash *= std::exp(-1.8 * dt * k);
    s.flash *= std::exp(-6 * dt * k);
    s.boom *= std::exp(-9 * dt * k);

    if (quiet) {
        s.jump = std::max(s.jump - 8 * dt, 0.0);
        s.mouth += bandEase(dt, 1.0 / 14) * (0 - s.mouth);
        s.keyTarget = {4, 9};
    } else {
        // Jump falls by one per beat interval, so the 2 set by drop() lasts two beats, or one
        // second at 0.5 s per beat. The floor of 0.3 prevents division by a zero interval.
        s.jump = std::max(s.jump - dt / std::max(s.tempo, 0.3), 0.0);
        // With mid 0.5, average 0.4 and pulse 0.4 this gives 0.21 + 0.5 + 0.1 = 0.81.
        double target = (s.mid - 0.36) * 1.5 + (s.mid - s.midAverage) * 5 + 0.25 * s.pulse;
        // std::clamp lets NaN through, and once eased into the mouth it would never leave, so it
        // is replaced first.
        target = std::isnan(target) ? 0 : std::clamp(target, 0.0, 1.0);
        s.mouth += bandEase(dt, 1.0 / 14) * (target - s.mouth);
    }
    for (std::size_t h = 0; h < 2; ++h)
        s.keyAt[h] += bandEase(dt, 1.0 / 16) * (s.keyTarget[h] - s.keyAt[h]);
    if (quiet)
        s.fret += bandEase(dt, 1.0 / 9) * (0.4 - s.fret);
    s.steam += dt * (1.1 * s.activity + 0.5);

    updateBlinks(dt);
    updateBits(dt, !quiet);
}

// Alternates the hands and sets only the striking hand's target; update() then glides keyAt
// towards it. Hand 1 mirrors the pattern, so key 4 becomes 9.
void BreakfastBandScene::playChord()
{
    State& s = state_;
    s.chord = 1 - 0.4 * s.calm;
    const int h = 1 - s.keyHand;
    s.keyHand = h;
    ++s.chordIndex;
    int key = s.look.keyPattern[static_cast<std::size_t>(s.chordIndex % 6)];
    if (h == 1)
        key = 13 - key;
    s.keyTarget[static_cast<std::size_t>(h)] = key;
}

// Bits are appended and expired ones removed without reordering, so the front is the oldest and is
// the one given up when the list is full.
void BreakfastBandScene::addBit(const breakfastband::Bit& bit)
{
    auto& bits = state_.bits;
    if (bits.size() >= maximumBits)
        bits.erase(bits.begin());
    bits.push_back(bit);
}

void BreakfastBandScene::shakeCrumbs(int count, double speed)
{
    SceneRandom& r = state_.random;
    for (int n = 0; n < count; ++n) {
        breakfastband::Bit bit;
        // One sign serves both the starting side and the sideways speed, so crumbs always fly
        // outward from column 23. Negative vy is upward.
        const double sign = r.unit() < 0.5 ? -1 : 1;
        bit.x = 23 + sign * (4 + 3 * r.unit());
        bit.y = 33 + (8 * r.unit() - 4);
        bit.vx = speed * sign * (6 + 12 * r.unit());
        bit.vy = -speed * (12 + 14 * r.unit());
        bit.life = 0.5 + 0.4 * r.unit();
        // The minimum covers a draw of exactly 1, which would otherwise give colour 2.
        bit.color = std::min(static_cast<int>(std::floor(2 * r.unit())), 1);
        bit.kind = breakfastband::Bit::Kind::crumb;
        addBit(bit);
    }
}

// Starts the two-beat jump and bursts all the kinds of bit. The random draws share one sequence,
// so reordering them changes the outcome for a given seed.
void BreakfastBandScene::drop()
{
    State& s = state_;
    SceneRandom& r = s.random;
    s.jump = 2;
    s.crash = 1;
    s.flash = 1;
    shakeCrumbs(6, 1.5);
    for (int i = 0; i < 12; ++i) {
        const double a = r.unit();
        const double b = r.unit();
        double x0 = 35;
        double y0 = 9;
        if (i % 3 == 1) {
            x0 = 23;
            y0 = 30;
        } else if (i % 3 == 2) {
            x0 = 8 + r.integer(30);
            y0 = 20;
        }
        const double c = r.unit();
        // Twelve sparkles leave 30 degrees apart, each turned by up to a quarter radian, so the
        // ring looks uneven but has no large gaps.
        const double angle = 2 * std::numbers::pi * i / 12 + (0.5 * a - 0.25);
        const double speed = 14 + 12 * b;
        breakfastband::Bit bit;
        bit.x = x0;
        bit.y = y0;
        bit.vx = std::cos(angle) * speed;
        bit.vy = std::sin(angle) * speed - 10;
        bit.life = 0.7 + (1.1 - 0.7) * c;
        bit.kind = breakfastband::Bit::Kind::sparkle;
        bit.color = i;
        addBit(bit);
    }
    for (int i = 0; i < 5; ++i) {
        breakfastband::Bit bit;
        bit.x = 31 + 13 * r.unit();
        bit.y = 19 + 5 * r.unit();
        bit.vx = -12 + 24 * r.unit();
        bit.vy = -28 + 14 * r.unit();
        bit.life = 0.8 + (1.2 - 0.8) * r.unit();
        bit.kind = breakfastband::Bit::Kind::flake;
        addBit(bit);
    }
    for (int i = 0; i < 4; ++i) {
        breakfastband::Bit bit;
        bit.x = 5 + 6 * r.unit();
        bit.vx = -8 + 16 * r.unit();
        bit.vy = -26 + 10 * r.unit();
        bit.life = 0.6 + (0.9 - 0.6) * r.unit();
        bit.y = 25;
        bit.kind = breakfastband::Bit::Kind::coffee;
        addBit(bit);
    }
}

// Each eye counter either runs down a blink of 0.13 s or waits for the next one. Waiting pauses at
// activity 0.5 or below; a blink under way may still finish until activity drops under 0.2, where
// the eyes are forced open.
void BreakfastBandScene::updateBlinks(double dt)
{
    State& s = state_;
    for (std::size_t i = 0; i < 4; ++i) {
        if (s.blinkFor[i] > 0) {
            s.blinkFor[i] -= dt;
        } else if (s.activity > 0.5) {
            s.blinkIn[i] -= dt;
            if (s.blinkIn[i] <= 0) {
                s.blinkFor[i] = 0.13;
                s.blinkIn[i] = 2.2 + 3.3 * s.random.unit();
            }
        }
        if (s.activity < 0.2)
            s.blinkFor[i] = 0;
    }
}

void BreakfastBandScene::updateBits(double dt, bool sounding)
{
    const double drag = std::exp(-2 * dt);
    for (breakfastband::Bit& bit : state_.bits) {
        // Sparkles float with drag and light gravity and ignore the floor; the other kinds fall
        // hard and bounce.
        if (bit.kind == breakfastband::Bit::Kind::sparkle) {
            bit.vx *= drag;
            bit.vy = bit.vy * drag + 12 * dt;
            bit.x += bit.vx * dt;
            bit.y += bit.vy * dt;
        } else {
            bit.vy += (bit.kind == breakfastband::Bit::Kind::flake ? 40 : 75) * dt;
            bit.x += bit.vx * dt;
            bit.y += bit.vy * dt;
            const double floor = breakfastband::floorRow(bit.x);
            // Only a falling bit bounces; without the vy test, one already rising would be turned
            // back down. A landing at speed 20 leaves at 6 upward.
            if (bit.y > floor && bit.vy > 0) {
                bit.y = floor;
                bit.vy = -0.3 * bit.vy;
                bit.vx = 0.5 * bit.vx;
            }
        }
        bit.life -= sounding ? dt : 4 * dt;
    }
    // Expired bits are removed after the loop, since erasing inside it would invalidate the
    // iteration.
    std::erase_if(state_.bits, [](const breakfastband::Bit& bit) { return bit.life <= 0; });
}

// Turns the jump countdown into a height in whole pixels, one sine arc per unit. At 1.5 the phase
// is 0.5 and the full amplitude results; below 0.5 the height is scaled down so the landing is
// soft. A NaN jump gives 0.
int BreakfastBandScene::hop(double amplitude) const
{
    const double jump = state_.jump;
    if (!(jump > 0))
        return 0;
    const double phase = (2 - jump) - std::floor(2 - jump);
    const double v = std::min(2 * jump, 1.0) * amplitude * std::sin(std::numbers::pi * phase);
    return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::round(v)), -1000, 1000));
}

// Picks a target pose, then blends from the resting place by activity, so at 0.5 the hand is
// halfway there.
std::pair<double, double> BreakfastBandScene::freeHand(int cx, int bottom) const
{
    const State& s = state_;
    const double restX = cx - 8;
    const double restY = bottom - 2;
    if (s.activity <= 0.01)
        return {restX, restY};
    double tx = 0;
    double ty = 0;
    if (s.jump > 0.3) {
        tx = cx - 5;
        ty = bottom - 18;
    } else {
        // The hand begins to move to its singing pose at mouth 0.6 and is fully there at about
        // 0.93.
        const double open = std::clamp((s.mouth - 0.6) * 3, 0.0, 1.0);
        // Adding the beat index keeps the phase continuous when groove wraps; one full swing takes
        // four beats.
        const double swing = std::sin((s.groove + static_cast<double>(s.beatIndex)) * std::numbers::pi / 2);
        const bool early = s.groove < 0.3;
        double bx = early ? cx - 6 : cx - 8;
        double by = early ? bottom - 16 : bottom - 10;
        bx += open * (cx - 9 - bx);
        by += open * (bottom - 14 - by);
        // At full calm the beat pose drops out entirely and only the slow sway remains.
        tx = bx + s.calm * (cx - 5 + 1.5 * swing - bx);
        ty = by + s.calm * (bottom - 17 - by);
    }
    return {restX + s.activity * (tx - restX), restY + s.activity * (ty - restY)};
}

void BreakfastBandScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    // Colours are derived from the style and look once and kept until the style changes.
    if (!s.paints || s.paints->style != style)
        s.paints.emplace(style, s.look);
    s.canvas.clear();
    const Paints& p = *s.paints;
    // Painters run from back to front, each covering what came before, so their order decides what
    // overlaps what.
    paintRoom(p);
    paintStage(p);
    paintDrums(p);
    paintKeys(p);
    paintBass(p);
    paintSinger(p);
    paintBits(p);
    s.canvas.draw(context, QRectF(0, 0, size.width(), size.height()));
}

double BreakfastBandScene::glow() const
{
    return 0;
}

void BreakfastBandScene::paintRoom(const Paints& p)
{
    State& s = state_;
    const SceneStyle& style = p.style;
    if (!style.isLight) {
        const RGB base = breakfastband::times(style.deep, 0.6);
        const RGB lamp = style.spark(static_cast<int>(s.look.lightShift + s.beatIndex / 8));
        const double u = 0.32 - 0.04 * s.activity + 0.12 * s.calm;
        const double t = 0.25 * s.flash;
        // Merges the dark veil u and the lamp flash t into a single fill. With u 0.28 and t 0.25
        // the opacity is 0.46; dividing the weighted colours by it keeps them from being darkened
        // twice.
        const double a = u + (1 - u) * t;
        const RGB colour((lamp.r * t + base.r * u * (1 - t)) / a, (lamp.g * t + base.g * u * (1 - t)) / a,
                         (lamp.b * t + base.b * u * (1 - t)) / a);
        s.canvas.rect(0, 0, breakfastband::side, breakfastband::side, colour, a);
    }
    const double glowing = 0.1 * std::pow(1 - s.groove, 3);
    for (int i = 0; i < 4; ++i) {
        const breakfastband::Lamp& lamp = breakfastband::lampRig[static_cast<std::size_t>(i)];
        // The lamps take turns, one per beat, and the extra light falls off cubically from the
        // start of the beat.
        const double extra = i == s.beatIndex % 4 ? glowing * s.activity * (1 - s.calm) : 0;
        const double angle = std::numbers::pi * (i / 2.0 + s.groove + static_cast<double>(s.beatIndex));
        // Calm shifts the sway to half its rate while also shrinking it, so at full calm the beams
        // stand still.
        const double sway = (1 - s.calm) * (1 + 0.5 * s.calm) * s.activity
                            * (std::sin(angle) + s.calm * (std::sin(angle / 2) - std::sin(angle))) * 2.5;
        const RGB& lit = p.lamps[static_cast<std::size_t>(i)];
        const RGB colour = style.isLight ? lit : breakfastband::lighten(lit, 0.3);
        const double m = style.isLight ? 1.1 : 1;
        // In a calm passage the two inner beams gain up to 30% and the outer two lose up to 75%.
        const double spread = i == 1 || i == 2 ? 0.3 : -0.75;
        const double alpha = (s.activity * (extra + 0.12) + 0.06 + 0.2 * s.flash) * (1 + s.calm * spread) * m;
        beam(lamp.x, 3, lamp.aimX + sway, lamp.aimY, colour, alpha);
    }
    for (int x = 7; x <= 38; ++x)
        s.canvas.set(x, 0, p.truss, 0.85);
    const double lens = 0.35 + 0.65 * std::min(s.flash + s.activity * (1 - 0.6 * s.calm), 1.0);
    for (std::size_t i = 0; i < 4; ++i) {
        const breakfastband::Lamp& lamp = breakfastband::lampRig[i];
        s.canvas.rect(lamp.x - 1, 1, 2, 2, p.truss, 1);
        // Lights the lens pixel on the side the lamp is aimed at.
        const int d = lamp.aimX >= lamp.x ? 1 : 0;
        s.canvas.set(lamp.x - 1 + d, 2, p.lampsLit[i], lens);
    }
}

// Draws a cone row by row, widening and fading as it descends; faint beams are skipped.
void BreakfastBandScene::beam(double x0, int y0, double x1, double y1, const RGB& color, double alpha)
{
    if (!(alpha > 0.005))
        return;
    // At least one row, so the slope never divides by zero.
    const int rows = static_cast<int>(std::clamp(std::max(y1 - y0, 1.0), 1.0, 1000.0));
    const double slope = (x1 - x0) / rows;
    // The six extra rows leave some light at the end: a 30-row beam finishes at one sixth of its
    // strength.
    const double fade = rows + 6;
    for (int i = 1; i <= rows; ++i) {
        const int y = y0 + i;
        const double cx = x0 + slope * i;
        const double half = 0.4 + 0.11 * i;
        const double ai = alpha * (1 - i / fade);
        const auto from = saturatingInt64(std::floor(cx - half - 0.5));
        const auto to = saturatingInt64(std::ceil(cx + half + 0.5));
        // Held to the canvas width plus one column on either side, so a far-off aim cannot
        // lengthen the loop.
        for (auto j = std::max<std::int64_t>(from, -1); j <= std::min<std::int64_t>(to, breakfastband::side); ++j) {
            // Measures how far the pixel centre lies inside the edge; thin cover gets half
            // strength, which softens the rim.
            const double cover = half + 0.5 - std::abs(static_cast<double>(j) + 0.5 - cx);
            if (cover > 0.6)
                state_.canvas.set(static_cast<int>(j), y, color, ai);
            else if (cover > 0.2)
                state_.canvas.set(static_cast<int>(j), y, color, ai / 2);
        }
    }
}

void BreakfastBandScene::paintStage(const Paints& p)
{
    State& s = state_;
    PixelCanvas& c = s.canvas;
    c.rect(0, 38, breakfastband::side, 8, p.floor, 1);
    c.rect(0, 38, breakfastband::side, 1, p.floorLine, 0.5);
    c.rect(0, 40, breakfastband::side, 1, p.floorLine, 0.18);
    c.rect(0, 43, breakfastband::side, 1, p.floorLine, 0.18);
    for (std::size_t i = 0; i < 4; ++i) {
        const breakfastband::Lamp& lamp = breakfastband::lampRig[i];
        double u = 0.08 + 0.1 * s.activity + 0.15 * s.flash;
        if (i == 0 || i == 3)
            u *= 1 - 0.7 * s.calm;
        const int cx = lamp.poolX;
        const int r = lamp.poolRow;
        const int w = lamp.poolWidth;
        const int h = w / 2;
        // For width 10 at column 20, the bright core covers 17 to 22, the dim ends 15 to 16 and 23
        // to 24, and the dim lower row 18 to 21.
        const int left = cx - h;
        const RGB& colour = p.lamps[i];
        c.rect(left + 2, r, w - 4, 1, colour, u);
        c.rect(left, r, 2, 1, colour, u / 2);
        c.rect(cx + h - 2, r, 2, 1, colour, u / 2);
        c.rect(left + 3, r + 1, w - 6, 1, colour, u / 2);
    }
    // The riser goes on after the light pools and hides any part of them behind it.
    c.rect(12, 27, 23, 11, p.riser, 1);
    c.rect(12, 27, 23, 1, p.riserTop, 1);
    c.rect(12, 29, 23, 1, p.riserEdge, 0.5 + 0.4 * s.activity * (1 - s.calm) * (0.5 + 0.5 * s.boom));
}

void BreakfastBandScene::paintBits(const Paints& p)
{
    State& s = state_;
    for (const breakfastband::Bit& bit : s.bits) {
        const int x = static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::floor(bit.x)), -1000, 1000));
        const int y = static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::floor(bit.y)), -1000, 1000));
        // Opacity stays full until life falls to 0.4, then fades in proportion to zero.
        const double alpha = std::min(2.5 * bit.life, 1.0);
        switch (bit.kind) {
        case breakfastband::Bit::Kind::crumb:
            s.canvas.set(x, y, bit.color == 0 ? s.look.quill.crust : s.look.quill.face, alpha);
            break;
        case breakfastband::Bit::Kind::flake:
            s.canvas.set(x, y, s.look.bake.light, alpha);
            break;
        case breakfastband::Bit::Kind::coffee:
            s.canvas.set(x, y, p.coffee, alpha);
            break;
        case breakfastband::Bit::Kind::sparkle: {
            const RGB spark = p.style.spark(bit.color);
            s.canvas.set(x, y, p.style.isLight ? spark : breakfastband::lighten(spark, 0.5), alpha);
            // A sparkle is a plus shape while fresh and shrinks to its centre pixel near the end.
            if (bit.life > 0.35) {
                const double around = std::min(0.8 * alpha, 1.0);
                s.canvas.set(x + 1, y, spark, around);
                s.canvas.set(x - 1, y, spark, around);
                s.canvas.set(x, y + 1, spark, around);
                s.canvas.set(x, y - 1, spark, around);
            }
            break;
        }
        }
    }
}

// Bresenham's walk, with both ends included; equal ends give one pixel.
void BreakfastBandScene::line(int x0, int y0, int x1, int y1, const RGB& color, double alpha)
{
    // The painters' lines are a few dozen pixels long; far ends are held so the walk stays short.
    x0 = std::clamp(x0, -1000, 1000);
    y0 = std::clamp(y0, -1000, 1000);
    x1 = std::clamp(x1, -1000, 1000);
    y1 = std::clamp(y1, -1000, 1000);
    const int dx = std::abs(x1 - x0);
    const int dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    int x = x0;
    int y = y0;
    while (true) {
        if (alpha > 0)
            state_.canvas.set(x, y, color, std::min(alpha, 1.0));
        if (x == x1 && y == y1)
            break;
        // Both tests use the same e2, so one pass may step diagonally. From (0,0) to (4,2) the
        // walk visits (1,1), (2,1), (3,2) and (4,2).
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

} // namespace modernui
