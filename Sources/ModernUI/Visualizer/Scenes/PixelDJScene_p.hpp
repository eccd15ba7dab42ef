// The Pixel DJ's records (look, sprites, specks, dancers, confetti, poses), its palette slots and
// the pixel primitives its steps paint with. Shared by the scene's source files and its tests.
// Main thread only, like the scene.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace modernui::pixeldj {

inline constexpr int side = 46;

inline constexpr RGB bytes(int r, int g, int b)
{
    return RGB(static_cast<double>(r) / 255, static_cast<double>(g) / 255, static_cast<double>(b) / 255);
}

// Every channel times f, clamped.
inline RGB scaled(const RGB& c, double f)
{
    return RGB(c.r * f, c.g * f, c.b * f);
}

// a mod n, never negative; 0 for n <= 0.
inline std::int64_t wrap(std::int64_t a, std::int64_t n)
{
    if (n <= 0)
        return 0;
    const std::int64_t r = a % n;
    return r < 0 ? r + n : r;
}

// A canvas coordinate from a double, held well inside int so sums cannot overflow.
inline int cell(double v)
{
    const std::int64_t i = saturatingInt64(v);
    return static_cast<int>(i < -100000 ? -100000 : (i > 100000 ? 100000 : i));
}
inline int floorCell(double v)
{
    return cell(std::floor(v));
}
inline int roundCell(double v)
{
    return cell(std::round(v));
}

// sparks[i mod n]; the ink when a hand-made style has none.
inline const RGB& spark(const SceneStyle& style, std::int64_t i)
{
    if (style.sparks.empty())
        return style.ink;
    return style.sparks[static_cast<std::size_t>(wrap(i, static_cast<std::int64_t>(style.sparks.size())))];
}

// The blend of PixelCanvas::set over the rectangle clipped to the canvas; a negative width or
// height covers nothing.
inline void box(PixelCanvas& canvas, int x, int y, int w, int h, const RGB& colour, double alpha)
{
    if (w <= 0 || h <= 0)
        return;
    canvas.rect(x, y, w, h, colour, alpha);
}

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// The palette slots; a sprite cell holds one.
struct Ink {
    enum Slot : std::uint8_t {
        clear,
        outline,
        skin,
        skinShade,
        hair,
        hairLight,
        phones,
        cushion,
        eye,
        shirt,
        shirtShade,
        badge,
        mouth,
        glass,
        glint,
        crowdFront,
        crowdBack,
        deskTop,
        deskFront,
        deck,
        chrome,
        vinyl,
        steel,
        mixer,
    };
    static constexpr std::size_t count = 24;
    using Palette = std::array<RGB, count>;

    // The slot of a sprite legend character; `clear` for any other.
    static Slot of(char legend);
};

// Palette slots in rows from the top, made once from legend rows.
struct Sprite {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> cells;

    Sprite() = default;
    explicit Sprite(std::initializer_list<std::string_view> rows);

    std::uint8_t at(int x, int y) const
    {
        return cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    bool operator==(const Sprite&) const = default;
};

namespace Rig {
enum class Program { sweep, fan, cross, lasers };
} // namespace Rig

struct Look {
    // `short` and `long` are keywords here.
    enum class Hair { short_, afro, mohawk, long_, bun };

    RGB skin;
    Hair hairStyle = Hair::short_;
    RGB hairColor;
    bool shades = false;
    bool leftHanded = false;
    int routineStart = 0;
    int lightShift = 0;
    int labelShift = 0;
    int phonesShift = 0;
    int shirtIndex = 0;
    double shirtMix = 0;
    std::array<Rig::Program, 4> programs{Rig::Program::sweep, Rig::Program::fan, Rig::Program::cross,
                                         Rig::Program::lasers};
    Sprite head;
    Sprite hair;
    Sprite torso;

    Look() = default;
    // Fourteen draws: the eleven choices, then the three swaps of the programme shuffle.
    explicit Look(SceneRandom& random);

    static const std::array<RGB, 5> skins;
    static const std::array<RGB, 5> hairs;
    static const Sprite& headSprite();
    static const Sprite& torsoSprite();
    static const Sprite& hairSprite(Hair style);
    static const Sprite& shadesSprite();
    static const Sprite& phones();

    // The shirt colour of the dark style.
    RGB shirt(const SceneStyle& style) const;

    bool operator==(const Look&) const = default;
};

struct Speck {
    double longitude = 0; // on the ball, radians
    int y = 0;            // wall row
    double brightness = 0;
    bool operator==(const Speck&) const = default;
};

struct Dancer {
    int x = 0;
    int top = 0;
    int shape = 0;
    double phase = 0;
    double threshold = 0;
    int side = 1;
    double hand = 0;

    // Left to right; six draws per dancer after the first one.
    static std::vector<Dancer> crowd(SceneRandom& random);

    bool operator==(const Dancer&) const = default;
};

// One head span row: first and last column relative to the dancer's x.
struct Span {
    int first = 0;
    int last = 0;
};
struct HeadShape {
    int rows = 0;
    std::array<Span, 6> spans{};
};
const std::array<HeadShape, 5>& headShapes();

struct Confetto {
    bool alive = false;
    double delay = 0;
    double x = 0;
    double y = 0;
    double fall = 0;
    double verav = 0;
    double flip = 0;
    double flipRate = 0;
    int color = 0;

    // Seven draws: x, y, fall, verav, flip, flipRate, color.
    void launch(SceneRandom& random, double delay);

    bool operator==(const Confetto&) const = default;
};

struct Pose {
    enum class Role { rest, scratch, ride, pump, point, cheer, rise };

    // The elbow of an arm of two equal segments, bent outward: side 0 to the left, 1 to the right.
    static Point elbow(Point shoulder, Point hand, int side);
};

inline constexpr std::array<int, 4> lampX{7, 15, 31, 39};
// 0.7 atan2(23 - x, 34) of each lamp column.
inline constexpr std::array<double, 4> restAngles{0.3078898079710153, 0.16176346703712793, -0.16176346703712793,
                                                  -0.3078898079710153};

} // namespace modernui::pixeldj
