// The drumming cat's records (coat, kit, paints, paws, marks, notes), its head sprite and the two
// pixel primitives every outlined figure is painted with. Shared by the scene's source files and
// its tests. Main thread only, like the scene.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace modernui::drummingcat {

inline constexpr int side = 46;
using Mask = std::array<bool, side * side>;

inline constexpr RGB bytes(int r, int g, int b)
{
    return RGB(static_cast<double>(r) / 255, static_cast<double>(g) / 255, static_cast<double>(b) / 255);
}

// Every component times f, clamped.
inline RGB scaled(const RGB& c, double f)
{
    return RGB(c.r * f, c.g * f, c.b * f);
}

struct Coat {
    enum class Kind { ginger, greyTabby, black, white, calico, tuxedo, siamese, tortoiseshell };

    Kind kind = Kind::ginger;
    RGB fur, shade, light, highlight, stripe, patch, eye, innerEar, nose;

    Coat() = default;
    // Two draws: the kind, then the eye colour.
    explicit Coat(SceneRandom& random);
    // The coat of a kind with eye choice 0 or 1.
    static Coat of(Kind kind, int eyeChoice);

    // The tortoiseshell cell pattern on 3 x 3 cells.
    static bool mottled(int x, int y);

    bool isTabby() const { return kind == Kind::ginger || kind == Kind::greyTabby; }
    // t: 0 at the body end, 1 at the tip or paw.
    RGB tail(double along) const;
    RGB arm(double along) const;
    RGB sleeper(double u, double v, int y, int top) const;

    bool operator==(const Coat&) const = default;
};

struct Kit {
    RGB wood, woodShade, woodLight, rim, rimLight, skin, skinShade;
    bool bigLeft = false;   // the kick drum is the left one
    bool tailRight = false; // the tail lies on the right
    int band = 0;           // spark index of the drum band
    int rug = 0;            // spark index of the rug

    Kit() = default;
    // Six draws: wood, rim, bigLeft, tailRight, band, rug.
    explicit Kit(SceneRandom& random);

    int kick() const { return bigLeft ? 0 : 1; }
    int treble() const { return bigLeft ? 1 : 0; }

    bool operator==(const Kit&) const = default;
};

struct Paints {
    RGB outline = bytes(30, 20, 24);
    RGB lamp = RGB::white;
    RGB rug = RGB::black;
    RGB rugEdge = RGB::black;
    RGB band = RGB::white;
    RGB impact = RGB::white;
    RGB whisker = RGB::white;
    RGB zee = RGB::white;
    std::vector<RGB> notes{RGB::white};

    // The placeholder above.
    Paints() = default;
    Paints(const SceneStyle& style, const Coat& coat, const Kit& kit);

    bool operator==(const Paints&) const = default;
};

struct Paw {
    double lift = 0;  // 0 resting on the drum, 1 fully raised
    double hold = 0;  // seconds it stays down after a stroke
    double since = 1; // seconds since its last stroke
    bool operator==(const Paw&) const = default;
};

struct Mark {
    int drum = 0;
    double age = 0;
    bool operator==(const Mark&) const = default;
};

struct Note {
    double x = 0, y = 0;   // top-left of the sprite on the canvas
    double vx = 0, vy = 0; // pixels per second, y down
    double life = 0;       // seconds
    bool beamed = false;
    int color = 0; // index into Paints::notes
    bool operator==(const Note&) const = default;
};

enum class Material : std::uint8_t { clear, outline, fur, shade, light, pink, highlight };
using HeadRows = std::array<std::array<Material, 21>, 18>;
const HeadRows& headRows();

struct Point {
    double x = 0;
    double y = 0;
};

inline constexpr std::array<int, 2> drumX{14, 32};
inline constexpr std::array<Point, 2> shoulders{Point{17, 24}, Point{29.5, 24}};

// Half-width of a drum: 6 for the kick drum, 5 for the treble drum.
inline int halfWidth(const Kit& kit, int drum)
{
    return drum == kit.kick() ? 6 : 5;
}

struct Ellipse {
    double cx = 0, cy = 0, rx = 0, ry = 0;
};
// The drumhead of a drum with half-width m at a squash: wider, lower and flatter when struck.
inline Ellipse drumhead(int drum, int m, double squash)
{
    return {drumX[static_cast<std::size_t>(drum & 1)] + 0.5, 28.9 + 0.5 * squash, m + 0.55 + 0.7 * squash,
            1.75 - 0.6 * squash};
}

// The centre of paw `drum` at a lift.
inline Point pawCentre(int drum, double lift)
{
    const double sigma = drum == 0 ? -1 : 1;
    const double c = drumX[static_cast<std::size_t>(drum & 1)];
    const double rest = c + 0.5 - 0.5 * sigma;
    const double raised = c + 0.5 + 1.5 * sigma;
    return {rest + (raised - rest) * lift, 28.6 + (19 - 28.6) * lift};
}

// Fills the covered pixels of the box (clipped to the canvas) with `fill` and rings them with a
// one-pixel outline; pixels of the same shape are never outlined.
template <typename Inside, typename Fill>
void shape(PixelCanvas& canvas, Mask& mask, int x0, int y0, int x1, int y1, const RGB& outline, Inside&& inside,
           Fill&& fill)
{
    const int xa = std::max(x0, 0);
    const int ya = std::max(y0, 0);
    const int xb = std::min(x1, side - 1);
    const int yb = std::min(y1, side - 1);
    if (xb < xa || yb < ya)
        return;
    for (int y = ya; y <= yb; ++y)
        for (int x = xa; x <= xb; ++x)
            mask[static_cast<std::size_t>(y * side + x)] = inside(x + 0.5, y + 0.5);
    const auto covered = [&](int x, int y) {
        return x >= xa && x <= xb && y >= ya && y <= yb && mask[static_cast<std::size_t>(y * side + x)];
    };
    for (int y = ya - 1; y <= yb + 1; ++y)
        for (int x = xa - 1; x <= xb + 1; ++x) {
            if (covered(x, y))
                continue;
            if (covered(x - 1, y) || covered(x + 1, y) || covered(x, y - 1) || covered(x, y + 1))
                canvas.set(x, y, outline, 1);
        }
    for (int y = ya; y <= yb; ++y)
        for (int x = xa; x <= xb; ++x)
            if (mask[static_cast<std::size_t>(y * side + x)])
                canvas.set(x, y, fill(x, y), 1);
}

struct Nearest {
    double distance = 0;
    double along = 0; // 0 at the first point, n - 1 at the last
};

inline Nearest nearest(std::span<const Point> points, double px, double py)
{
    const std::size_t n = points.size();
    const std::size_t last = n >= 2 ? n - 2 : 0;
    double best = 0;
    double along = 0;
    for (std::size_t k = 0; k <= last; ++k) {
        const Point a = points[k];
        const Point b = points[std::min(k + 1, n - 1)];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length2 = dx * dx + dy * dy;
        const double t = length2 == 0 ? 0 : std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0, 1.0);
        const double ex = px - (a.x + dx * t);
        const double ey = py - (a.y + dy * t);
        const double d2 = ex * ex + ey * ey;
        if (k == 0 || d2 < best) {
            best = d2;
            along = static_cast<double>(k) + t;
        }
    }
    return {std::sqrt(best), along};
}

// A thick outlined polyline; `fill` gets the position along it (0 ... n - 1).
template <typename Fill>
void stroke(PixelCanvas& canvas, Mask& mask, const RGB& outline, std::span<const Point> points, double radius,
            Fill&& fill)
{
    if (points.empty())
        return;
    double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const Point& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Held well inside int: the figure's points lie on or near the canvas.
    const auto box = [](double v) { return static_cast<int>(std::clamp(v, -1000.0, 1000.0)); };
    shape(
        canvas, mask, box(std::floor(minX - radius)), box(std::floor(minY - radius)), box(std::ceil(maxX + radius)),
        box(std::ceil(maxY + radius)), outline,
        [&](double px, double py) { return nearest(points, px, py).distance <= radius; },
        [&](int x, int y) { return fill(nearest(points, x + 0.5, y + 0.5).along); });
}

} // namespace modernui::drummingcat
