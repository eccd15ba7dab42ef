// The drumming cat's colours (coat, kit, paints) and the stage painters: lamp glow and rug, the
// drums, the impact marks and the flying notes.
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/Scenes/DrummingCatScene.hpp"
#include "ModernUI/Visualizer/Scenes/DrummingCatScene_p.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace modernui::drummingcat {

namespace {

// One row of the coat table. Coat::of() picks eye0 or eye1 by the eye choice; the inner ear and
// nose are missing here because they are the same for all kinds.
struct CoatRow {
    RGB fur, shade, light, highlight, stripe, patch, eye0, eye1;
};

// In the order of Coat::Kind.
const std::array<CoatRow, 8>& coatRows()
{
    // The row position is the numeric value of the kind and is used as an index without a check,
    // so a new or moved enumerator needs the same change here.
    static const std::array<CoatRow, 8> rows{{
        {bytes(238, 154, 69), bytes(200, 112, 44), bytes(252, 230, 196), bytes(248, 184, 103), bytes(192, 96, 30),
         bytes(58, 53, 50), bytes(156, 203, 59), bytes(127, 198, 164)},
        {bytes(154, 155, 166), bytes(116, 117, 127), bytes(228, 226, 222), bytes(182, 183, 192), bytes(85, 86, 95),
         bytes(58, 53, 50), bytes(242, 178, 51), bytes(156, 203, 59)},
        {bytes(58, 56, 70), bytes(42, 40, 51), bytes(68, 66, 79), bytes(87, 85, 102), bytes(58, 56, 70),
         bytes(58, 53, 50), bytes(244, 210, 58), bytes(166, 216, 74)},
        {bytes(244, 241, 234), bytes(211, 205, 196), bytes(255, 255, 255), bytes(255, 255, 255), bytes(244, 241, 234),
         bytes(58, 53, 50), bytes(110, 193, 240), bytes(242, 178, 51)},
        {bytes(246, 242, 234), bytes(216, 208, 196), bytes(255, 255, 255), bytes(255, 255, 255), bytes(229, 142, 60),
         bytes(58, 53, 50), bytes(156, 203, 59), bytes(242, 178, 51)},
        {bytes(46, 44, 54), bytes(33, 31, 40), bytes(248, 246, 240), bytes(70, 68, 79), bytes(46, 44, 54),
         bytes(58, 53, 50), bytes(181, 212, 59), bytes(244, 210, 58)},
        {bytes(241, 227, 200), bytes(212, 191, 156), bytes(250, 243, 228), bytes(255, 248, 234), bytes(75, 52, 41),
         bytes(140, 107, 85), bytes(93, 184, 242), bytes(124, 201, 250)},
        {bytes(59, 44, 40), bytes(42, 31, 28), bytes(224, 154, 80), bytes(86, 65, 58), bytes(217, 133, 58),
         bytes(237, 181, 116), bytes(242, 178, 51), bytes(232, 145, 58)},
    }};
    return rows;
}

struct WoodSet {
    RGB wood, shade, light;
};
// The Kit constructor draws its index with a literal 4 here and a literal 3 for catRims; those
// bounds have to change together with the table sizes.
constexpr std::array<WoodSet, 4> catWoods{{
    {bytes(201, 138, 68), bytes(153, 96, 43), bytes(230, 176, 110)},
    {bytes(138, 82, 50), bytes(98, 54, 32), bytes(174, 118, 80)},
    {bytes(181, 64, 47), bytes(130, 43, 32), bytes(217, 112, 91)},
    {bytes(74, 63, 82), bytes(51, 43, 58), bytes(110, 98, 120)},
}};

struct RimSet {
    RGB rim, light;
};
constexpr std::array<RimSet, 3> catRims{{
    {bytes(169, 175, 188), bytes(228, 232, 239)},
    {bytes(185, 138, 46), bytes(240, 203, 106)},
    {bytes(60, 58, 68), bytes(106, 104, 116)},
}};

// One byte per row from the top, seven pixels wide, with bit 6 as the leftmost pixel. The sprites
// differ in height, so paintNotes takes the row count from the array.
constexpr std::array<std::uint8_t, 6> eighthSprite{16, 24, 20, 16, 112, 96};
constexpr std::array<std::uint8_t, 5> beamedSprite{31, 17, 17, 119, 102};

// Division rounding down instead of toward zero. Plain v / 3 would put -2 to 2 into one cell five
// pixels wide; here -1 gives -1 and -3 also gives -1, so cells stay three wide across zero.
std::int64_t catFloorDiv3(std::int64_t v)
{
    const std::int64_t q = v / 3;
    return (v % 3 != 0 && v < 0) ? q - 1 : q;
}

} // namespace

Coat Coat::of(Kind kind, int eyeChoice)
{
    const CoatRow& row = coatRows()[static_cast<std::size_t>(kind)];
    Coat coat;
    coat.kind = kind;
    coat.fur = row.fur;
    coat.shade = row.shade;
    coat.light = row.light;
    coat.highlight = row.highlight;
    coat.stripe = row.stripe;
    coat.patch = row.patch;
    coat.eye = eyeChoice == 0 ? row.eye0 : row.eye1;
    coat.innerEar = bytes(242, 163, 174);
    coat.nose = bytes(240, 140, 154);
    return coat;
}

Coat::Coat(SceneRandom& random)
{
    // Drawn into locals because the order in which function arguments are evaluated is
    // unspecified; the kind must take the first draw for a seed to give the same cat everywhere.
    const int kindIndex = random.integer(8);
    const int eyeChoice = random.integer(2);
    *this = of(static_cast<Kind>(kindIndex), eyeChoice);
}

// Hashes the cell rather than the pixel, so all nine pixels of a cell agree, and keeps no state,
// so the pattern holds still between frames. About 30 in 100 cells are true; cell (0, 0) hashes to
// 0 and is one of them. The unsigned arithmetic may wrap, which is well defined.
bool Coat::mottled(int x, int y)
{
    const auto cx = static_cast<std::uint32_t>(catFloorDiv3(x));
    const auto cy = static_cast<std::uint32_t>(catFloorDiv3(y));
    std::uint32_t h = (cx * 73856093u) ^ (cy * 19349663u);
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    return h % 100 < 30;
}

Kit::Kit(SceneRandom& random)
{
    const WoodSet& woods = catWoods[static_cast<std::size_t>(random.integer(4))];
    const RimSet& rims = catRims[static_cast<std::size_t>(random.integer(3))];
    wood = woods.wood;
    woodShade = woods.shade;
    woodLight = woods.light;
    rim = rims.rim;
    rimLight = rims.light;
    skin = bytes(240, 227, 198);
    skinShade = bytes(214, 195, 156);
    bigLeft = random.unit() < 0.5;
    tailRight = random.unit() < 0.5;
    band = random.integer(4);
    rug = random.integer(4);
}

Paints::Paints(const SceneStyle& style, const Coat&, const Kit& kit)
{
    const auto spark = [&](int k) { return style.spark(k); };
    // The member initialiser has already put one white entry in the list; without clearing it,
    // colour index 0 would be white and the four sparks would sit one place too far.
    notes.clear();
    if (!style.isLight) {
        outline = bytes(28, 19, 24).mixed(style.deep, 0.2);
        lamp = style.accent.mixed(RGB::white, 0.3);
        rug = spark(kit.rug).mixed(style.deep, 0.55);
        rugEdge = spark(kit.rug).mixed(style.deep, 0.25);
        band = spark(kit.band);
        // kit.band is 0 to 3, so this asks for spark 1 to 4 and the marks differ from the band by
        // one index.
        impact = spark(kit.band + 1).mixed(RGB::white, 0.4);
        whisker = bytes(244, 242, 238);
        zee = style.ink.mixed(style.accent, 0.2);
        for (int k = 0; k < 4; ++k)
            notes.push_back(spark(k).mixed(RGB::white, 0.25));
    } else {
        // On a light style the colours are pulled toward the ink instead of toward white or the
        // deep colour, so that they stand out from a bright background.
        outline = scaled(style.ink.mixed(bytes(30, 20, 24), 0.6), 0.7);
        lamp = style.ink;
        rug = spark(kit.rug).mixed(style.mid, 0.5);
        rugEdge = spark(kit.rug).mixed(style.ink, 0.3);
        band = style.accent.mixed(style.ink, 0.3);
        impact = style.ink;
        whisker = style.ink;
        zee = style.ink;
        for (int k = 0; k < 4; ++k)
            notes.push_back(spark(k).mixed(style.ink, 0.35));
    }
}

void paintBackdrop(CatState& s, const SceneStyle& style)
{
    // Strength of the outer glow. Awake on a dark style with pulse and activity at 1 and calm at 0
    // it is 1.4 * 0.11 = 0.154; asleep with no activity it is 0.6 * 0.11 = 0.066. Calm takes the
    // beat's share away.
    const double a =
        ((s.asleep() ? 0.6 : 1) + 0.4 * s.pulse * s.activity * (1 - s.calm)) * (style.isLight ? 0.06 : 0.11);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x + 0.5 - 23;
            const double dy = y + 0.5 - 19;
            const double d2 = dx * dx + dy * dy;
            // Squared distances from the lamp centre (23, 19): nothing from radius 18 outward,
            // single strength down to 13, and double strength inside that, which gives two
            // hard-edged steps.
            if (d2 >= 324)
                continue;
            const double alpha = d2 < 169 ? 2 * a : a;
            if (alpha > 0)
                s.canvas.set(x, y, s.paints.lamp, std::min(alpha, 1.0));
        }
    // The ellipse starts at 42.3 - 3.2 = 39.1, so row 39, with its centre at 39.5, is the first it
    // can touch.
    for (int y = 39; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double ey = (y + 0.5 - 42.3) / 3.2;
            const double ex = (x + 0.5 - 23) / 17;
            const double e = ey * ey + ex * ex;
            if (e <= 1)
                s.canvas.set(x, y, e > 0.55 ? s.paints.rugEdge : s.paints.rug, 1);
        }
}

// Paints from back to front: connecting bar, shell, drumhead. Each shape is opaque and covers the
// outline of the one before where they overlap.
void paintDrum(CatState& s, int drum)
{
    const auto i = static_cast<std::size_t>(drum & 1);
    const Kit& kit = s.kit;
    const RGB& outline = s.paints.outline;
    const double squash = s.asleep() ? 0 : s.squash[i];
    const int c = drumX[i];
    const double cx = c + 0.5;
    const int m = halfWidth(kit, drum);

    // The bar belongs to both drums but is painted once. Its end columns 19 and 27 lie under the
    // shells, so drum 0 has to be painted before drum 1, or the bar would show on top of the
    // second shell.
    if (drum == 0)
        shape(
            s.canvas, s.mask, 19, 33, 27, 35, outline, [](double, double) { return true; },
            [&](int, int y) { return y == 33 ? kit.woodLight : kit.woodShade; });

    // Half-width of the shell: constant down to y = 33, then 0.2 narrower per pixel. The kick drum
    // goes from 6.6 to 5.1 at row 40. It stays above zero, which the division below relies on.
    const auto w = [m](double py) { return m + 0.6 - 0.2 * std::max(py - 33, 0.0); };
    shape(
        s.canvas, s.mask, c - m - 1, 30, c + m + 1, 40, outline,
        [&](double px, double py) { return std::abs(px - cx) < w(py); },
        [&](int x, int y) {
            // Position across the shell, near -1 at the left edge and near 1 at the right,
            // whatever the taper. The left side gets the light tones and the right side the shade.
            const double d = (x + 0.5 - cx) / w(y + 0.5);
            if (y <= 33) {
                if (y == 32)
                    return kit.rimLight;
                return d < -0.4 ? kit.rim.mixed(kit.rimLight, 0.6) : kit.rim;
            }
            if (y == 36 || y == 37)
                return d > 0.55 ? scaled(s.paints.band, 0.75) : s.paints.band;
            if (y == 40)
                return kit.rim;
            if (-0.8 < d && d < -0.45)
                return kit.woodLight;
            return d > 0.5 ? kit.woodShade : kit.wood;
        });

    // The box leaves room for the widest stroke: at squash 1 the half-width is m + 1.25 and the
    // head spans 28.25 to 30.55. Squash must stay below about 2.9, where ry would reach zero.
    const Ellipse head = drumhead(drum, m, squash);
    shape(
        s.canvas, s.mask, c - m - 2, 26, c + m + 2, 31, outline,
        [&](double px, double py) {
            const double ex = (px - head.cx) / head.rx;
            const double ey = (py - head.cy) / head.ry;
            return ex * ex + ey * ey <= 1;
        },
        [&](int, int y) { return y + 0.5 > head.cy + 0.9 ? kit.skinShade : kit.skin; });
}

void paintMarks(CatState& s)
{
    for (const Mark& mark : s.marks) {
        const int c = drumX[static_cast<std::size_t>(mark.drum & 1)];
        // A mark has two poses: solid and close for the first 0.07 s, then one pixel further out
        // and fainter. Ages are only read here.
        const bool young = mark.age < 0.07;
        const int p = young ? 4 : 5;
        const double alpha = young ? 1 : 0.7;
        for (const int sigma : {-1, 1}) {
            s.canvas.set(c + sigma * p, 27, s.paints.impact, alpha);
            s.canvas.set(c + sigma * (p + 1), 27, s.paints.impact, alpha);
            s.canvas.set(c + sigma * (p - 1), 25, s.paints.impact, alpha);
            s.canvas.set(c + sigma * p, 24, s.paints.impact, alpha);
        }
    }
}

void paintNotes(CatState& s)
{
    // Also guards the remainder below, which would divide by zero with an empty palette.
    if (s.paints.notes.empty())
        return;
    const auto count = static_cast<int>(s.paints.notes.size());
    // Far enough off the canvas that nothing shows, and inside int.
    const auto origin = [](double v) {
        return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::floor(v)), -1000, 1000));
    };
    for (const Note& note : s.notes) {
        // Wraps any index into the palette, negative ones too: with four colours, -1 gives (-1 +
        // 4) % 4 = 3.
        const RGB& colour = s.paints.notes[static_cast<std::size_t>(((note.color % count) + count) % count)];
        const std::span<const std::uint8_t> sprite =
            note.beamed ? std::span<const std::uint8_t>(beamedSprite) : std::span<const std::uint8_t>(eighthSprite);
        // Opaque until 0.4 s of life remain, then a linear fade: 0.2 s left gives 0.5.
        const double alpha = std::min(2.5 * note.life, 1.0);
        const int ox = origin(note.x);
        const int oy = origin(note.y);
        for (std::size_t r = 0; r < sprite.size(); ++r)
            for (int k = 0; k < 7; ++k)
                if ((sprite[r] >> (6 - k)) & 1)
                    s.canvas.set(ox + k, oy + static_cast<int>(r), colour, alpha);
    }
}

} // namespace modernui::drummingcat
