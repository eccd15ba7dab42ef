// The breakfast band's records: the per-seed look, the palette of one style, the small indexed
// sprites and the flying bits. Shared by the scene's source files and its tests. Main thread only,
// like the scene.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace modernui::breakfastband {

inline constexpr int side = 46;

// Each channel x + (1 - x) * f, clamped.
inline RGB lighten(const RGB& c, double f)
{
    return RGB(c.r + (1 - c.r) * f, c.g + (1 - c.g) * f, c.b + (1 - c.b) * f);
}
// Each channel a + (b - a) * f, clamped.
inline RGB mix(const RGB& a, const RGB& b, double f)
{
    return RGB(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f);
}
// Each channel times k, clamped.
inline RGB times(const RGB& c, double k)
{
    return RGB(c.r * k, c.g * k, c.b * k);
}

// An indexed sprite from rows of characters: 0 is transparent, v >= 1 the (v - 1)th colour of the
// list the painter pairs with it.
struct BandSprite {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> cells; // row by row from the top

    BandSprite() = default;
    // A character missing from the key stays transparent; short rows are padded with transparent
    // cells.
    BandSprite(std::initializer_list<std::string_view> rows, std::string_view key);

    std::uint8_t operator()(int x, int y) const
    {
        return cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }

    bool operator==(const BandSprite&) const = default;
};

// The instrument sprites, built once on first use.
struct Art {
    static const BandSprite& kick();     // 11 x 11, key "osh"
    static const BandSprite& tom();      // 6 x 5, key "ohsS"
    static const BandSprite& bass();     // 8 x 6, key "obBwk"
    static const BandSprite& keyboard(); // 14 x 4, key "opwk"
};

struct Look {
    enum class Print { stripes, dots, rim, plain };
    enum class Topping { butter, jam, avocado };
    struct Quill {
        RGB crust, face, middle;
        Topping topping = Topping::butter;
        bool operator==(const Quill&) const = default;
    };
    struct Bake {
        RGB crust, body, light, shade;
        bool operator==(const Bake&) const = default;
    };

    Quill quill;
    Bake bake;
    RGB mugColor;
    RGB printColor; // every mug comes with its print colour
    Print print = Print::plain;
    std::array<RGB, 3> yolk; // base, light, dark
    bool sweatband = false;
    std::vector<std::pair<int, int>> pepper; // specks on the egg, or none
    bool beret = false;
    RGB bassColor;
    RGB keysColor;
    RGB kitColor;
    int kitShift = 0;   // 0...3
    int lightShift = 0; // 0...3
    int shoeShift = 0;  // 0...3
    std::array<double, 8> bassline{};
    std::array<int, 6> keyPattern{1, 1, 1, 1, 1, 1};
    BandSprite egg;       // 17 x 15, key "owsyYd"
    BandSprite mug;       // 14 x 13, key "orcHmM"
    BandSprite croissant; // 19 x 10, key "okgGd"

    // Every colour black, the sprites built.
    Look();
    // The draws of a seed's band, in their fixed order.
    explicit Look(SceneRandom& random);

    // The first of the bass colours s, s + 1, ... (mod 5) at least 0.45 from the mug (sum of the
    // channel differences); entry s when none is.
    static RGB bassColorFor(const RGB& mug, int start);

    bool operator==(const Look&) const = default;
};

struct Paints {
    SceneStyle style; // the style it was built for
    RGB outline, limb, eye, mouth, tongue, cheek, glove, sole, eggWhite, pepper, metal, brass, brassLight, stick,
        stickTip, drumHead, coffee, neck, headstock, peg, mic, micShine, micHandle, keyLit, shell, kickFlash, print,
        sweatband, beret, steam, truss, floor, floorLine, riser, riserTop, riserEdge;
    std::array<RGB, 4> lamps;
    std::array<RGB, 4> lampsLit;
    std::array<RGB, 3> shoes;
    std::array<RGB, 6> egg;
    std::array<RGB, 3> kick;
    RGB emblem;
    std::array<RGB, 4> tom;
    std::array<RGB, 6> mug;
    std::array<RGB, 5> bass;
    std::array<RGB, 5> croissant;
    std::array<RGB, 4> keyboard;

    // Pure: no random draws.
    Paints(const SceneStyle& style, const Look& look);

    bool operator==(const Paints&) const = default;
};

struct Bit {
    enum class Kind { crumb, flake, coffee, sparkle };
    double x = 0, y = 0;
    double vx = 0, vy = 0; // pixels per second, y down
    double life = 0;       // seconds left at the sounding rate
    Kind kind = Kind::crumb;
    int color = 0; // meaning depends on the kind
    bool operator==(const Bit&) const = default;
};

struct Lamp {
    int x, aimX, aimY, poolX, poolRow, poolWidth;
};
inline constexpr std::array<Lamp, 4> lampRig{
    Lamp{9, 7, 36, 7, 39, 14},
    Lamp{18, 24, 40, 23, 43, 16},
    Lamp{28, 22, 40, 23, 43, 16},
    Lamp{37, 38, 34, 38, 39, 14},
};

// The floor row a falling bit bounces on: lower in front of the riser.
inline double floorRow(double x)
{
    return x >= 16 && x <= 30 ? 43 : 38;
}

} // namespace modernui::breakfastband
