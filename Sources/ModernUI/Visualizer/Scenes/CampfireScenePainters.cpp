// The campfire's pixel painters: everything but the flames' heat, on the 46 x 46 canvas in place.
#include "ModernUI/Visualizer/Scenes/CampfireScene.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

RGB campfirePaintToward(const RGB& c, const RGB& to, double f)
{
    return RGB(c.r + f * (to.r - c.r), c.g + f * (to.g - c.g), c.b + f * (to.b - c.b));
}

// Rounds down below zero too: -0.5 becomes -1, where a plain cast would give 0 and pull the pixel
// onto the canvas edge.
int campfireFloor(double value)
{
    return static_cast<int>(std::floor(value));
}

} // namespace

// Marks are tested before shading, so they win over the light and dark edges. Both patterns hang
// on canvas pixels and repeat along a row, every 11 pixels for birch and every 9 otherwise; only
// the latter keeps its marks to the middle of the log. Negative across is the upper, lighter side.
RGB CampfireScene::bark(const Wood& wood, double across, int x, int y)
{
    if (wood.birch) {
        if ((7 * x + 3 * y) % 11 == 0)
            return wood.mark;
    } else if ((5 * x + 2 * y) % 9 == 0 && std::abs(across) < 0.6) {
        return wood.mark;
    }
    if (across < -0.45)
        return wood.barkLight;
    if (across > 0.4)
        return wood.barkShade;
    return wood.bark;
}

// Tests each pixel centre of the box with inside, then paints a one pixel outline around the shape
// and the fill within it. The mask is scratch space shared by all shapes. As a template defined
// here, it can be used only from this source file.
template <typename Inside, typename Fill>
void CampfireScene::shape(int x0, int y0, int x1, int y1, const RGB& outline, const Inside& inside, const Fill& fill)
{
    State& s = state_;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, side - 1);
    y1 = std::min(y1, side - 1);
    if (x0 > x1 || y0 > y1)
        return;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            s.mask[static_cast<std::size_t>(y * side + x)] = inside(x + 0.5, y + 0.5);
    // The box check comes first for two reasons: the outline pass looks up to two pixels beyond
    // the box, where the index could be invalid, and the mask there may still hold an earlier
    // shape.
    const auto in = [&](int x, int y) {
        return x >= x0 && x <= x1 && y >= y0 && y <= y1 && s.mask[static_cast<std::size_t>(y * side + x)];
    };
    // Only the four direct neighbours count, so the outline does not fill diagonal corners.
    for (int y = y0 - 1; y <= y1 + 1; ++y)
        for (int x = x0 - 1; x <= x1 + 1; ++x)
            if (!in(x, y) && (in(x - 1, y) || in(x + 1, y) || in(x, y - 1) || in(x, y + 1)))
                s.canvas.set(x, y, outline, 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (in(x, y))
                s.canvas.set(x, y, fill(x, y), 1);
}

void CampfireScene::paintGlow(const SceneStyle& style, double light)
{
    State& s = state_;
    // Dark styles get a halo in three flat rings around (23, 31), with radii of about 10, 14.5 and
    // 19.5 pixels. At light 1 the inner ring has an alpha of 0.165.
    if (!style.isLight) {
        for (int y = 4; y <= 43; ++y) {
            for (int x = 2; x <= 43; ++x) {
                const double dy = 1.1 * (y + 0.5 - 31);
                const double dx = x + 0.5 - 23;
                const double d2 = dy * dy + dx * dx;
                const int f = d2 < 100 ? 3 : d2 < 210 ? 2 : d2 < 380 ? 1 : 0;
                if (f > 0)
                    s.canvas.set(x, y, s.paints.glow, 0.055 * light * f);
            }
        }
    }
    // An ellipse on the ground, 17 by 3.6 pixels in radius: a shadow in light styles, firelight in
    // dark ones. It is stronger in its inner half.
    for (int y = 38; y <= 45; ++y) {
        for (int x = 4; x <= 41; ++x) {
            const double ey = (y + 0.5 - 41.5) / 3.6;
            const double ex = (x + 0.5 - 23) / 17;
            const double e = ey * ey + ex * ex;
            if (e > 1)
                continue;
            if (style.isLight)
                s.canvas.set(x, y, s.paints.shadow, e < 0.5 ? 0.16 : 0.09);
            else
                s.canvas.set(x, y, s.paints.glow, e < 0.5 ? light * 0.22 : light * 0.12);
        }
    }
}

// Maps the heat grid onto the canvas at an offset of (9, 6). The two bed rows, 32 and 33, only
// feed the simulation and are not drawn.
void CampfireScene::paintFire()
{
    State& s = state_;
    for (int r = 0; r < 32; ++r) {
        for (int x = 9; x <= 36; ++x) {
            const float h = s.heat[static_cast<std::size_t>(r * heatWidth + (x - 9))];
            if (!(h > 0.06f))
                continue;
            // Heat above 0.95 takes the last entry, which matters after a drop when cells can
            // reach 1.2; a heat of 0.5 takes entry 33.
            const int index = campfireFloor(std::min(h / 0.95, 1.0) * 63);
            const RampEntry& entry = s.ramp[static_cast<std::size_t>(std::clamp(index, 0, 63))];
            if (entry.alpha > 0.01)
                s.canvas.set(x, r + 6, entry.color, entry.alpha);
        }
    }
}

void CampfireScene::paintLogs(const SceneStyle& style, double light)
{
    constexpr double radius = 2.05;
    struct Log {
        double sx, sy, ex, ey;
    };
    // Both logs run from a low outer end to a higher inner one. The second is painted later, so it
    // lies on top where they cross.
    constexpr Log logs[] = {{35, 40.2, 14.5, 33.6}, {11, 40.2, 31.5, 33.6}};
    const double g = style.isLight ? 0 : std::min(0.3 * light, 1.0);
    const State& s = state_;
    for (const Log& log : logs) {
        const double lx = log.ex - log.sx;
        const double ly = log.ey - log.sy;
        const double length2 = lx * lx + ly * ly;
        // Distance to the log's axis, with t clamped to its length, which gives a bar with rounded
        // ends.
        const auto inside = [&](double px, double py) {
            const double t = std::clamp(((px - log.sx) * lx + (py - log.sy) * ly) / length2, 0.0, 1.0);
            const double dx = px - (log.sx + t * lx);
            const double dy = py - (log.sy + t * ly);
            return dx * dx + dy * dy <= radius * radius;
        };
        const auto fill = [&](int x, int y) {
            const double px = x + 0.5 - log.sx;
            const double py = y + 0.5 - log.sy;
            // Here t is not clamped: the shading needs the distance from the endless axis, so the
            // light and dark sides run straight on into the rounded ends.
            const double t = (px * lx + py * ly) / length2;
            const double ox = px - t * lx;
            const double oy = py - t * ly;
            const double distance = std::hypot(ox, oy) / radius;
            const double across = oy > 0 ? distance : -distance;
            const RGB colour = bark(s.wood, across, x, y);
            // Only the upper edge picks up firelight, and g is 0 in light styles.
            return across < -0.45 ? campfirePaintToward(colour, s.paints.glow, g) : colour;
        };
        shape(campfireFloor(std::min(log.sx, log.ex)) - 4, campfireFloor(std::min(log.sy, log.ey)) - 4,
              campfireFloor(std::max(log.sx, log.ex)) + 4, campfireFloor(std::max(log.sy, log.ey)) + 4,
              s.paints.outline, inside, fill);

        const int cx = campfireFloor(log.sx);
        const int cy = campfireFloor(log.sy);
        // The sawn face sits over the lower end of the log, so it has to be painted after the
        // bark.
        const auto endInside = [&](double px, double py) {
            const double ex = (px - log.sx) / 1.7;
            const double ey = (py - log.sy) / 2.15;
            return ex * ex + ey * ey <= 1;
        };
        const auto endFill = [&](int x, int y) {
            const double dx = x + 0.5 - log.sx;
            const double dy = y + 0.5 - log.sy;
            return dx * dx + dy * dy < 0.8 ? s.wood.ring : s.wood.end;
        };
        shape(cx - 3, cy - 3, cx + 3, cy + 3, s.paints.outline, endInside, endFill);
    }
}

// Paints the flickering coals, then the small flames that take over when the fuel is low.
void CampfireScene::paintEmbers()
{
    State& s = state_;
    for (const Ember& ember : s.embers) {
        const double flicker = 0.75 + 0.3 * (0.5 + 0.5 * std::sin(ember.phase + ember.speed * s.time));
        const int index = std::clamp(campfireFloor(ember.heat * flicker * 63), 0, 63);
        // Uses only the ramp's colour and not its alpha, so even a cold coal is opaque.
        s.canvas.set(ember.x, ember.y, s.ramp[static_cast<std::size_t>(index)].color, 1);
    }
    // The licks show only below a fuel of about 0.39 and are at half strength at 0.2, so they fade
    // in as the large flames die.
    const double b = 1 - 2.5 * s.fuel;
    if (!(b > 0.02))
        return;
    const double strength = std::min(b, 1.0);
    for (const Lick& lick : s.licks) {
        const int count = lick.height + (std::sin(lick.phase + lick.speed * s.time) > 0.4 ? 1 : 0);
        if (count <= 0)
            continue;
        const double h = count >= 3 ? count - 1 : 1;
        for (int i = 0; i < count; ++i) {
            // Cools from 0.62 at the foot to 0.22 at the tip; a lick of three pixels takes entries
            // 39, 26 and 13. The body is two pixels wide, and the single tip pixel shifts by lean.
            const int index = std::clamp(campfireFloor((0.62 - 0.4 * i / h) * 63), 0, 63);
            const RGB& colour = s.ramp[static_cast<std::size_t>(index)].color;
            const bool top = i == count - 1;
            const int x = top ? lick.x + lick.lean : lick.x;
            s.canvas.set(x, 34 - i, colour, strength);
            if (!top)
                s.canvas.set(x + 1, 34 - i, colour, i == 0 ? b : 0.85 * b);
        }
    }
}

// Shades a stone in three horizontal bands, with the top one tinted by the fire in dark styles.
void CampfireScene::paintStone(const Stone& stone, const SceneStyle& style, double light)
{
    const State& s = state_;
    const double g = style.isLight ? 0 : std::min(0.35 * light, 1.0);
    const RGB base = campfirePaintToward(s.paints.stone, RGB::white, std::clamp(stone.tone, 0.0, 1.0));
    const auto inside = [&](double px, double py) {
        const double ex = (px - stone.x) / stone.rx;
        const double ey = (py - stone.y) / stone.ry;
        return ex * ex + ey * ey <= 1;
    };
    const auto fill = [&](int, int py) {
        const double c = (py + 0.5 - stone.y) / stone.ry;
        if (c < -0.35)
            return campfirePaintToward(campfirePaintToward(base, s.paints.glow, g), RGB::white, 0.18);
        if (c > 0.45)
            return RGB(base.r * 0.72, base.g * 0.72, base.b * 0.72);
        return base;
    };
    shape(campfireFloor(stone.x - stone.rx) - 1, campfireFloor(stone.y - stone.ry) - 1,
          campfireFloor(stone.x + stone.rx) + 1, campfireFloor(stone.y + stone.ry) + 1, s.paints.outline, inside, fill);
}

void CampfireScene::paintSmoke()
{
    State& s = state_;
    // Smoke needs both low fuel and silence: it starts after 0.12 s and is full after 0.42 s.
    // silentFor starts at 10, so a new scene smokes at once.
    const double strength = (1 - s.fuel) * std::clamp((s.silentFor - 0.12) / 0.3, 0.0, 1.0);
    if (!(strength > 0.02))
        return;
    const double phase = 0.9 * std::max(s.silentFor - 0.4, 0.0);
    for (int i = 0; i <= 21; ++i) {
        const double c = i / 21.0;
        // The column sways more as it rises, from 0.4 to 3.6 pixels, and drifts two pixels to the
        // right while it thins out. The sway sets in only after 0.4 s of silence.
        const int x = campfireFloor(2 * c + (0.4 + 3.2 * c) * std::sin(phase + 4.2 * c) + 23);
        s.canvas.set(x, 30 - i, s.paints.smoke, 0.4 * strength * (1 - 0.85 * c));
    }
}

void CampfireScene::paintSparks(const SceneStyle& style)
{
    State& s = state_;
    for (const Spark& spark : s.sparks) {
        // a is the share of life left. Above 0.45 the spark takes a hot ramp colour, entry 53 when
        // new, then the style's own colour; during the last third it fades out.
        const double a = spark.span > 0 ? spark.life / spark.span : 0;
        const int index = std::clamp(campfireFloor((0.55 * a + 0.3) * 63), 0, 63);
        RGB cool = style.spark(spark.color);
        if (style.isLight)
            cool = campfirePaintToward(cool, style.ink, 0.4);
        const RGB& colour = a > 0.45 ? s.ramp[static_cast<std::size_t>(index)].color : cool;
        // Converting a non-finite or huge coordinate to int is undefined, so such sparks are
        // skipped before the conversion.
        if (!std::isfinite(spark.x) || !std::isfinite(spark.y) || std::abs(spark.x) > 1e6 || std::abs(spark.y) > 1e6)
            continue;
        const int x = campfireFloor(spark.x);
        const int y = campfireFloor(spark.y);
        s.canvas.set(x, y, colour, std::min(3 * a, 1.0));
        // A young spark trails a fainter pixel below it, which makes it look taller while it
        // shoots up.
        if (a > 0.6)
            s.canvas.set(x, y + 1, colour, 0.45);
    }
}

} // namespace modernui
