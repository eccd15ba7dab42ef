/*
 * Moves a small 8 x 8 figure across the canvas, either walking low or surfing, and paints it in
 * whole pixels. update counts the delays down, starts an act, moves the figure and ends the act
 * once it has left the canvas or faded in silence. paint changes nothing and draws just the act
 * asked for, so a caller can offer both acts at different depths of a picture. The constructor,
 * start and end share one generator, so an added or reordered draw changes what follows for a
 * given seed.
 */
#include "ModernUI/Visualizer/Scenes/QuillCameo.hpp"

#include "ModernUI/Visualizer/Scenes/PixelDJScene_p.hpp"
#include "ModernUI/Visualizer/Scenes/QuillSprite.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace modernui {

namespace {

// The mascot at 8 x 8, in the cells of its sprite.
const QuillSprite& cameoBody()
{
    static const QuillSprite body = [] {
        // The digits become cell codes and must agree with the QuillSprite constants that paint
        // compares them with.
        constexpr std::array<const char*, 8> rows{"01111110", "12222221", "12333321", "12333321",
                                                  "12333321", "12333321", "12222221", "01111110"};
        QuillSprite sprite;
        sprite.columns = {0, 7};
        sprite.rows = {0, 7};
        sprite.cells.assign(64, QuillSprite::empty);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                sprite(x, y) = static_cast<std::uint8_t>(rows[static_cast<std::size_t>(y)][x] - '0');
        return sprite;
    }();
    return body;
}

struct CameoPair {
    RGB crust;
    RGB face;
};
constexpr std::array<CameoPair, 3> cameoPairs{CameoPair{pixeldj::bytes(201, 138, 61), pixeldj::bytes(242, 213, 142)},
                                              CameoPair{pixeldj::bytes(181, 101, 29), pixeldj::bytes(232, 176, 75)},
                                              CameoPair{pixeldj::bytes(122, 66, 20), pixeldj::bytes(196, 127, 46)}};
constexpr RGB cameoLimb = pixeldj::bytes(74, 42, 18);
constexpr RGB cameoEye = pixeldj::bytes(42, 22, 10);
constexpr RGB cameoOutline = pixeldj::bytes(36, 21, 14);
constexpr RGB cameoCheer = pixeldj::bytes(90, 30, 18);
constexpr RGB cameoJam = pixeldj::bytes(200, 16, 46);
constexpr RGB cameoCustard = pixeldj::bytes(247, 214, 96);

} // namespace

QuillCameo::QuillCameo(std::uint64_t seed)
    : random(seed ^ salt)
{
    strollIn = 6 + 44 * random.unit();
    // A draw of 0.5 gives floor(1.5) = 1, the second pair; the cap at 2 keeps the index in the
    // table even for a draw of exactly 1.
    const auto pair = static_cast<std::size_t>(std::min(std::floor(3 * random.unit()), 2.0));
    crust = cameoPairs[pair].crust;
    face = cameoPairs[pair].face;
    jam = random.unit() < 0.4;
    shoe = static_cast<int>(std::min(std::floor(4 * random.unit()), 3.0));
}

void QuillCameo::start(Act which)
{
    act = which;
    // Both starting points hide the whole figure, limbs included, yet lie inside the limits of -12
    // and 58 at which update ends an act.
    if (random.unit() < 0.5) {
        x = -10;
        heading = 1;
    } else {
        x = 54;
        heading = -1;
    }
    clock = 0;
    alpha = 1;
}

void QuillCameo::end()
{
    act.reset();
    strollIn = 40 + 50 * random.unit();
}

void QuillCameo::update(double dt, bool silent, bool steady)
{
    // Silence cancels a pending surf and fades a running act from full in an eighth of a second.
    // The early return holds the position, the step clock and the stroll delay until sound is
    // back.
    if (silent) {
        surfIn = -1;
        if (act) {
            alpha -= 8 * dt;
            if (alpha <= 0)
                end();
        }
        return;
    }
    if (surfIn >= 0) {
        // A surf that falls due during another act is dropped, not queued, because surfIn is
        // negative from then on.
        surfIn -= dt;
        if (surfIn < 0 && !act)
            start(Act::surf);
    }
    // Tested after the surf, so when both fall due on one tick the surf wins and the stroll delay
    // stays as it was.
    if (!act && steady) {
        strollIn -= dt;
        if (strollIn <= 0)
            start(Act::walk);
    }
    if (act) {
        clock += dt;
        alpha = std::min(alpha + 4 * dt, 1.0);
        // A walk from -10 to 58 takes about 11 seconds, a surf about 6.
        x += dt * heading * (*act == Act::walk ? 6 : 11);
        if (x < -12 || x > 58)
            end();
    }
}

void QuillCameo::paint(PixelCanvas& canvas, Act which, double groove, const SceneStyle& style) const
{
    if (act != which || !(alpha > 0.01))
        return;
    const int fx = pixeldj::floorCell(x);
    const double a = std::min(alpha, 1.0);
    // The step frame, 0 or 1, changes four times a second: a clock of 0.3 gives floor(1.2) = 1.
    const auto e = static_cast<int>(pixeldj::wrap(saturatingInt64(std::floor(4 * clock)), 2));
    const RGB gear = style.isLight ? style.ink : pixeldj::spark(style, shoe).mixed(pixeldj::bytes(226, 59, 59), 0.35);
    const bool walking = which == Act::walk;
    const int t = walking ? (groove < 0.25 ? 32 : 31) : (groove >= 0.5 ? 32 : 31);
    const auto dot = [&](int px, int py, const RGB& colour) { canvas.set(px, py, colour, a); };

    for (int i = 0; i < 2; ++i) {
        const int c = fx + (i == 0 ? 2 : 5);
        if (walking) {
            const int forward = heading < 0 ? -1 : 1;
            // Heading right, frame 0 brings both shoes together on columns fx + 3 and fx + 4, and
            // frame 1 parts them to fx and fx + 6.
            const int s = i == e ? forward : -forward;
            dot(c, t + 8, cameoLimb);
            dot(c + s, t + 9, cameoLimb);
            pixeldj::box(canvas, s < 0 ? c + s - 1 : c + s, t + 10, 2, 1, gear, a);
        } else {
            dot(c, t + 8, cameoLimb);
            pixeldj::box(canvas, i == 0 ? c - 1 : c, i == e ? t + 8 : t + 9, 2, 1, gear, a);
        }
    }
    for (int i = 0; i < 2; ++i) {
        const int column = i == 0 ? fx - 1 : fx + 8;
        if (walking) {
            dot(column, t + 4, cameoLimb);
            dot(column, i == e ? t + 4 : t + 6, RGB::white);
        } else {
            dot(column, t + 1, cameoLimb);
            dot(column, t + 2, cameoLimb);
            const int hand = i == 0 ? (e == 0 ? fx - 2 : fx - 1) : (e == 1 ? fx + 9 : fx + 8);
            dot(hand, t, RGB::white);
        }
    }
    const QuillSprite& body = cameoBody();
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            const std::uint8_t v = body(column, row);
            if (v == QuillSprite::outline)
                dot(fx + column, t + row, cameoOutline);
            else if (v == QuillSprite::crust)
                dot(fx + column, t + row, crust);
            else if (v == QuillSprite::face)
                dot(fx + column, t + row, face);
        }
    // Eyes and mouth lie on cells the body has filled, so they must come after it.
    dot(fx + 2, t + 3, cameoEye);
    dot(fx + 5, t + 3, cameoEye);
    if (walking)
        pixeldj::box(canvas, fx + 3, t + 4, 2, 1, cameoEye, a);
    else
        pixeldj::box(canvas, fx + 3, t + 4, 2, 2, cameoCheer, a);
    pixeldj::box(canvas, fx + 2, t - 1, 4, 1, jam ? cameoJam : cameoCustard, a);
}

} // namespace modernui
