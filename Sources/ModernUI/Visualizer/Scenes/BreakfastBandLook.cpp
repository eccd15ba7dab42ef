// The breakfast band's seeded look, its palette for a style and its sprites.
#include "ModernUI/Visualizer/Scenes/BreakfastBandScene_p.hpp"

#include <cmath>

namespace modernui::breakfastband {

namespace {

constexpr RGB hex(std::uint32_t value)
{
    return RGB::fromHex(value);
}

// Each letter's place in the key picks the colour at the same place in Paints::egg: o outline, w
// white, s shade, y, Y and d the three yolk tones. The face, sweatband and pepper are placed by
// offsets from the sprite's top left corner, so a change of shape must move them too.
const BandSprite& eggSprite()
{
    static const BandSprite sprite({".....oooo..ooo...", "...oowwwwoowwwoo.", "..owwwwwwwwwwwwwo", ".owwwwdddddwwwwso",
                                    ".owwwdyYYyydwwwso", "owwwdyYyyyyydwwso", "owwwdyyyyyyydwwo.", "owwwdyyyyyyydwwo.",
                                    ".owwdyyyyyyydwso.", ".owwwdyyyyydwwso.", "owwwwwdddddwwwsso", "owwwwwwwwwwwwwsso",
                                    ".owwwwwwwwwwwsso.", "..oowwwwwwwssoo..", "....ooooooooo...."},
                                   "owsyYd");
    return sprite;
}

// Key order matches Paints::mug: outline, rim, coffee, highlight, body, shade. The gap inside the
// handle stays empty, so the background shows through.
const BandSprite& mugSprite()
{
    static const BandSprite sprite({".ooooooooo....", "orcccccccro...", "orrrrrrrrro...", "oHmmmmmmmMooo.",
                                    "oHmmmmmmmMommo", "oHmmmmmmmMo.mo", "oHmmmmmmmMo.mo", "oHmmmmmmmMommo",
                                    "oHmmmmmmmMooo.", "oHmmmmmmmMo...", "oHmmmmmmmMo...", "oMMmmmmmMMo...",
                                    ".ooooooooo...."},
                                   "orcHmM");
    return sprite;
}

// Key order matches Paints::croissant: outline, crust, body, light, shade.
const BandSprite& croissantSprite()
{
    static const BandSprite sprite({".......ooooo.......", "......oGGGGGo......", "...oooGgggggGooo...",
                                    "..oGGkgggggggkGGo..", ".okggkgggggggkggko.", "oGkggkgggggggkggkGo",
                                    "ogkdgkdgggggdkgdkgo", "ogdoddodddddoddodgo", "odo.oo.ooooo.oo.odo",
                                    ".o...............o."},
                                   "okgGd");
    return sprite;
}

// The topping here is a placeholder; the seeded constructor draws its own right after picking the
// row.
constexpr std::array<Look::Quill, 4> quills{
    Look::Quill{hex(0xc98a3d), hex(0xf2d58e), hex(0xf8e7b5), Look::Topping::butter},
    Look::Quill{hex(0xb5651d), hex(0xe8b04b), hex(0xf3cf7a), Look::Topping::butter},
    Look::Quill{hex(0x7a4214), hex(0xc47f2e), hex(0xd99a47), Look::Topping::butter},
    Look::Quill{hex(0x8a5a2b), hex(0xc99560), hex(0xd9ae7c), Look::Topping::butter},
};
constexpr std::array<Look::Bake, 3> bakes{
    Look::Bake{hex(0xb0702a), hex(0xe9b865), hex(0xf7da9a), hex(0xc98b3e)},
    Look::Bake{hex(0x8e4c17), hex(0xd9922f), hex(0xf2c46b), hex(0xb36a22)},
    Look::Bake{hex(0x6a3410), hex(0xb86a22), hex(0xde9a45), hex(0x8e4e18)},
};
// Body colour first, print colour second.
constexpr std::array<std::pair<RGB, RGB>, 6> mugs{
    std::pair{hex(0xf4efe6), hex(0xd94a3a)}, std::pair{hex(0xd8433a), hex(0xffffff)},
    std::pair{hex(0x2fa39a), hex(0xfff4d6)}, std::pair{hex(0xe8b23a), hex(0x8a3b12)},
    std::pair{hex(0x3d62c9), hex(0xffffff)}, std::pair{hex(0xf08aa8), hex(0xffffff)},
};
// In the order the egg sprite uses them: main tone (y), shine (Y), edge (d).
constexpr std::array<std::array<RGB, 3>, 3> yolks{
    std::array{hex(0xffb21c), hex(0xffe27a), hex(0xe07a00)},
    std::array{hex(0xff8a1c), hex(0xffc46a), hex(0xc85a00)},
    std::array{hex(0xffd25a), hex(0xfff0b8), hex(0xe8a030)},
};
constexpr std::array<RGB, 5> bassColors{hex(0xc8462a), hex(0xf2eee6), hex(0x2b6cb0), hex(0xd9a35e), hex(0x6ccfb0)};
// The first entry is compared by value in Paints to choose the beret's colour, so change both
// together.
constexpr std::array<RGB, 3> keysColors{hex(0xc8202a), hex(0x1e1e24), hex(0x2e2e36)};
// The last entry is compared by value in Paints to choose the emblem's colour, so change both
// together.
constexpr std::array<RGB, 5> kitColors{hex(0xc8302e), hex(0x2f5fc0), hex(0x23915a), hex(0x7a3fb0), hex(0x2a2730)};

// The remainder keeps the index inside the table. The bounds passed to the random draws repeat the
// table sizes by hand, so a longer table needs a larger bound before its new rows can be picked.
template <typename T, std::size_t N>
const T& bandPick(const std::array<T, N>& table, int index)
{
    return table[static_cast<std::size_t>(index) % N];
}

} // namespace

// Turns text rows into palette numbers starting at 1. In the egg, w is at index 1 of the key, is
// stored as 2 and is painted with palette entry 1, the egg white.
BandSprite::BandSprite(std::initializer_list<std::string_view> rows, std::string_view key)
    : height(static_cast<int>(rows.size()))
{
    // The longest row sets the width; shorter rows stay empty on the right.
    for (std::string_view row : rows)
        width = std::max(width, static_cast<int>(row.size()));
    // 0 means an empty cell, which is also what characters outside the key, such as the dot, keep.
    cells.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    int y = 0;
    for (std::string_view row : rows) {
        for (std::size_t x = 0; x < row.size(); ++x) {
            const auto k = key.find(row[x]);
            // A cell is 8 bits and holds k + 1, so index 255 would wrap round to 0 and vanish.
            if (k != std::string_view::npos && k < 255)
                cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x] =
                    static_cast<std::uint8_t>(k + 1);
        }
        ++y;
    }
}

// Key order matches Paints::kick: outline, shell, head. The flash and the emblem are painted over
// it at fixed canvas positions, so the size must stay in step with paintDrums.
const BandSprite& Art::kick()
{
    static const BandSprite sprite({"...ooooo...", ".oosssssoo.", ".oshhhhhso.", "oshhhhhhhso", "oshhhhhhhso",
                                    "oshhhhhhhso", "oshhhhhhhso", "oshhhhhhhso", ".oshhhhhso.", ".oosssssoo.",
                                    "...ooooo..."},
                                   "osh");
    return sprite;
}

// Key order matches Paints::tom: outline, head, shell, darker shell. Both toms are drawn from it.
const BandSprite& Art::tom()
{
    static const BandSprite sprite({".oooo.", "ohhhho", "osssso", "oSssSo", ".oooo."}, "ohsS");
    return sprite;
}

// Key order matches Paints::bass: outline, body, shade, then the light and the dark detail.
const BandSprite& Art::bass()
{
    static const BandSprite sprite({".ooo.oo.", "obbbobbo", "obwwbkbo", "obbwbkBo", ".obbbBo.", "..oooo.."}, "obBwk");
    return sprite;
}

// Key order matches Paints::keyboard: outline, case, white keys, black keys.
const BandSprite& Art::keyboard()
{
    static const BandSprite sprite({"oppppppppppppo", "pwkwkwwkwkwkwp", "pwwwwwwwwwwwwp", "oooooooooooooo"}, "opwk");
    return sprite;
}

Look::Look()
    : egg(eggSprite())
    , mug(mugSprite())
    , croissant(croissantSprite())
{
}

// Every draw is made whatever the earlier ones gave, so the sequence keeps its length for all
// seeds. Inserting, removing or reordering a draw changes the look each seed gives; a new one
// disturbs the others least at the end.
Look::Look(SceneRandom& random)
    : Look()
{
    quill = bandPick(quills, random.integer(4));
    // The bound must equal the number of toppings, since the number is cast straight to the enum;
    // the same goes for the print below.
    quill.topping = static_cast<Topping>(random.integer(3));
    bake = bandPick(bakes, random.integer(3));
    const auto& [mugBody, mugPrint] = bandPick(mugs, random.integer(6));
    mugColor = mugBody;
    printColor = mugPrint;
    print = static_cast<Print>(random.integer(4));
    yolk = bandPick(yolks, random.integer(3));
    sweatband = random.unit() < 0.5;
    // Four cell offsets in the egg sprite, each on the white.
    if (random.unit() < 0.5)
        pepper = {{3, 11}, {13, 4}, {12, 12}, {2, 6}};
    beret = random.unit() < 0.4;
    // Needs the mug colour, so it comes after the mug is picked.
    bassColor = bassColorFor(mugColor, random.integer(5));
    keysColor = bandPick(keysColors, random.integer(3));
    kitColor = bandPick(kitColors, random.integer(5));
    kitShift = random.integer(4);
    lightShift = random.integer(4);
    shoeShift = random.integer(4);
    for (double& fret : bassline)
        fret = random.unit();
    for (int& key : keyPattern)
        key = 1 + random.integer(5);
}

// Walks the table once from the drawn start until a colour stands out from the mug. A mug of
// 0xf4efe6 with start 1 meets 0xf2eee6 at a distance of about 0.01, skips it and takes 0x2b6cb0 at
// about 1.5.
RGB Look::bassColorFor(const RGB& mug, int start)
{
    for (int i = 0; i < 5; ++i) {
        const RGB& candidate = bandPick(bassColors, (start + i) % 5);
        const double distance =
            std::abs(candidate.r - mug.r) + std::abs(candidate.g - mug.g) + std::abs(candidate.b - mug.b);
        if (distance >= 0.45)
            return candidate;
    }
    // If no colour is far enough away, the drawn one is used after all.
    return bandPick(bassColors, start);
}

// Works out every colour once from style and look. A light style takes stage, metal and steam from
// its ink; a dark one uses fixed tones or mixes with the deep colour.
Paints::Paints(const SceneStyle& s, const Look& look)
    : style(s)
{
    const bool light = s.isLight;
    const auto spark = [&](int i) { return s.spark(i); };
    outline = hex(0x24150e);
    limb = light ? hex(0x4a2a12) : hex(0x6a3c1c);
    eye = hex(0x2a160a);
    mouth = hex(0x5a1e12);
    tongue = hex(0xf0717e);
    cheek = hex(0xff6f7f);
    glove = RGB(1, 1, 1);
    sole = hex(0xf4f4f4);
    eggWhite = hex(0xfffcf2);
    pepper = hex(0x3a3430);
    metal = light ? times(s.ink, 0.75) : hex(0xa8acb8);
    brass = hex(0xd9a93c);
    brassLight = hex(0xffe9a0);
    stick = hex(0xe8c48a);
    stickTip = hex(0xfff1d6);
    drumHead = hex(0xefe4cc);
    coffee = hex(0x4a2c18);
    // The neck crosses the mug's body, so a bright mug gets a dark neck and a dark mug a pale one.
    neck = look.mugColor.luminance() > 0.45 ? hex(0x6a4426) : hex(0xf0d2a0);
    headstock = hex(0x6a4426);
    peg = hex(0xfff6e0);
    mic = hex(0x4a4c58);
    micShine = hex(0xe8eaf0);
    micHandle = hex(0x1e1e24);
    keyLit = light ? spark(look.lightShift + 1) : lighten(spark(look.lightShift + 1), 0.3);
    shell = look.kitColor;
    kickFlash = light ? lighten(look.kitColor, 0.5) : lighten(spark(look.lightShift), 0.6);
    print = look.printColor;
    sweatband = spark(look.kitShift + 1);
    // A red keyboard gets a dark beret, the other two a red one.
    beret = look.keysColor == hex(0xc8202a) ? hex(0x1e1e24) : hex(0xb0202a);
    steam = light ? s.ink : RGB(1, 1, 1);
    truss = light ? times(s.ink, 0.6) : mix(s.deep, RGB(0.05, 0.04, 0.07), 0.75);
    floor = light ? mix(s.ink, s.mid, 0.55) : mix(hex(0x2a1a12), s.deep, 0.35);
    floorLine = light ? s.ink : hex(0x7a5034);
    riser = light ? mix(s.ink, s.mid, 0.35) : mix(s.deep, RGB(0.2, 0.2, 0.24), 0.6);
    riserTop = light ? lighten(s.ink, 0.35) : mix(s.deep, RGB(0.6, 0.6, 0.66), 0.6);
    riserEdge = light ? s.accent : lighten(spark(look.lightShift), 0.3);
    for (int i = 0; i < 4; ++i) {
        lamps[static_cast<std::size_t>(i)] = spark(look.lightShift + i);
        lampsLit[static_cast<std::size_t>(i)] =
            light ? lamps[static_cast<std::size_t>(i)] : lighten(lamps[static_cast<std::size_t>(i)], 0.5);
    }
    // Shoes by player: 0 the mug, 1 the croissant, 2 the singer. The egg sits behind the kick drum
    // and has none.
    for (int i = 0; i < 3; ++i)
        shoes[static_cast<std::size_t>(i)] = mix(spark(look.shoeShift + i), hex(0xe23b3b), 0.3);
    // From here on each list must keep the order of its sprite's key, because cell v is painted
    // with entry v - 1.
    egg = {outline, eggWhite, hex(0xe4d9c4), look.yolk[0], look.yolk[1], look.yolk[2]};
    kick = {outline, look.kitColor, drumHead};
    // The darkest kit gets a red emblem instead of its own colour.
    emblem = look.kitColor == hex(0x2a2730) ? hex(0xd8323a) : look.kitColor;
    tom = {outline, drumHead, look.kitColor, times(look.kitColor, 0.75)};
    mug = {outline,       lighten(look.mugColor, 0.35), coffee, lighten(look.mugColor, 0.45),
           look.mugColor, times(look.mugColor, 0.78)};
    bass = {outline, look.bassColor, times(look.bassColor, 0.7), hex(0xf4f1ea), hex(0x1e1e24)};
    croissant = {outline, look.bake.crust, look.bake.body, look.bake.light, look.bake.shade};
    keyboard = {outline, look.keysColor, hex(0xf4f1ea), hex(0x1a1a1e)};
}

} // namespace modernui::breakfastband
