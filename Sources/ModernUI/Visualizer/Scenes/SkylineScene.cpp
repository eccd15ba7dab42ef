/*
 * Builds a random city from a seed, turns audio input into window lights, a beacon and
 * searchlights, and paints it in a 92 by 92 design square with y pointing down. The constructor
 * fixes the geometry, update advances the light state, and draw reads it. Windows sit in one list,
 * and lit, holding and flicker run parallel to it by index. Sky, haze and buildings are cached as
 * rasters, while windows, beams and water are drawn anew each time. The rects vector is shared
 * scratch space that is cleared before each use.
 */
#include "ModernUI/Visualizer/Scenes/SkylineScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <utility>

namespace modernui {

namespace {

// The y of the street line, where the buildings stand and the water begins. Heights are subtracted
// from it.
constexpr double skylineStreet = 74;
constexpr RGB skylineWhite{1, 1, 1};
constexpr RGB skylineBeaconRed{1, 0.22, 0.2};
constexpr RGB skylineBeaconLight{0.7, 0.08, 0.1};

// Window size and the distance between window origins. The pitch includes the gap: width 2 at
// pitch 4 leaves 2 units of wall.
struct SkylineGrid {
    double width;
    double height;
    double columnPitch;
    double rowPitch;
};
constexpr std::array<SkylineGrid, 5> skylineGrids{
    {{2, 2, 4, 4}, {2, 2, 3, 4}, {1, 2, 3, 3}, {3, 2, 5, 4}, {2, 3, 4, 5}}};

// Truncation towards zero; NaN counts 0.
int skylineInt(double value)
{
    return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(value), std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

// Share of the remaining gap to close in a step of length d. It does not depend on the frame rate:
// d = tau closes 63 percent, and d = 0 closes nothing.
double skylineStep(double d, double tau)
{
    return 1 - std::exp(-d / tau);
}

QColor skylineColor(const RGB& c, double alpha)
{
    return sceneColor(c.r, c.g, c.b, alpha);
}

// Radial glow that falls to 35 percent at 0.45 of the radius and to 0 at the rim. Nothing is drawn
// if the gradient cannot be made.
void skylineGlow(DrawContext& context, const RGB& c, double alpha, QPointF centre, double radius)
{
    if (const auto g = SceneGradient::withStops(
            {{skylineColor(c, alpha), 0}, {skylineColor(c, 0.35 * alpha), 0.45}, {skylineColor(c, 0), 1}}))
        context.drawRadialGradient(*g, centre, 0, centre, radius);
}

// An upright layer image over its rect.
void skylineDrawLayer(DrawContext& context, const SkylineScene::Layer& layer)
{
    if (layer.image.isNull())
        return;
    // Pixels per design unit, taken from the width and used for both sides so that pixels stay
    // square. The raster was rounded up to whole pixels, so its height may come out slightly
    // larger than the rect.
    const double k = layer.image.width() / std::max(layer.rect.width(), 1.0);
    context.draw(layer.image,
                 QRectF(layer.rect.left(), layer.rect.top(), layer.image.width() / k, layer.image.height() / k));
}

} // namespace

// One random stream feeds the whole scene, so a seed gives the same city each time. Adding,
// removing or reordering a draw changes everything that follows it.
SkylineScene::SkylineScene(std::uint64_t seed)
{
    State& s = state_;
    s.random = SceneRandom(seed);
    SceneRandom& random = s.random;
    // The rows come first: addRoof sets the beacon, which places the moon, and the window and
    // building lists set the sizes of the arrays below.
    buildFarRow();
    buildNearRow();

    const double b = s.beacon.x();
    // The moon stands 17 to 30 units to one side of the beacon. The switch at 53 keeps both ranges
    // valid: at b = 53 the left range is 36 to 36, and a smaller b would turn it inside out.
    const double cx =
        b < 53 ? random.range(b + 17, std::min(b + 30, 80.0)) : random.range(std::max(b - 30, 36.0), b - 17);
    const double cy = random.range(15, 22);
    s.moon.centre = QPointF(cx, cy);
    s.moon.radius = random.range(5.5, 7);
    s.moon.crescent = random.unit() < 0.6;

    // Late windows start fully lit, so the city is not dark before the first update.
    s.lit.assign(s.windows.size(), 0.0);
    s.holding.assign(s.windows.size(), 0.0);
    s.flicker.assign(s.windows.size(), 1.0);
    s.reach.assign(s.buildings.size(), 0.0);
    for (std::size_t i = 0; i < s.windows.size(); ++i)
        if (s.windows[i].late)
            s.lit[i] = 1;

    // Stars are placed by trial and rejection. The 200 tries bound the loop, so a crowded sky may
    // end up with fewer than 12.
    for (int candidate = 0; candidate < 200 && s.stars.size() < 12; ++candidate) {
        const double x = random.range(4, 88);
        const double y = random.range(4, 30);
        // Keeps the upper left corner free of stars.
        if (x < 30 && y < 17)
            continue;
        if (std::hypot(x - cx, y - cy) < s.moon.radius + 4)
            continue;
        const bool overBuilding = std::any_of(s.buildings.begin(), s.buildings.end(), [&](const Building& building) {
            // A star must be at least 12 units above the roof line of a building it stands over,
            // with one unit of margin at the sides, which leaves room for masts and spires.
            return x >= building.x - 1 && x <= building.x + building.width + 1 && y > building.top - 12;
        });
        if (overBuilding)
            continue;
        Star star;
        star.x = std::round(x);
        star.y = std::round(y);
        star.bright = random.range(0.35, 0.85);
        star.phase = random.range(0, 2 * std::numbers::pi);
        s.stars.push_back(star);
    }
    // Enough for the largest list the drawing code collects, either one rect per window or the 12
    // stars, so drawing does not need to grow it.
    s.rects.reserve(std::max<std::size_t>(s.windows.size(), 16));
}

// Background silhouettes without windows. They start left of the frame at -2 and go on until x
// passes 94, so both edges are covered.
void SkylineScene::buildFarRow()
{
    SceneRandom& random = state_.random;
    double x = -2;
    while (x < 94) {
        const double width = std::round(6 + 7 * random.unit());
        const double height = std::round(22 + 22 * random.unit());
        state_.farRow.addRect(QRectF(x, skylineStreet - height, width, height));
        if (random.unit() < 0.3)
            state_.farRow.addRect(QRectF(std::round(x + width / 2), skylineStreet - height - 4, 1, 4));
        // Gaps of 0, 1 or 2. The upper limit matters only if the random number reaches 1.
        const int gap = std::min(skylineInt(3 * random.unit()), 2);
        x += width + gap;
    }
}

// Lays out the front buildings with their windows and roofs, then picks the windows that stay lit
// late. Widths, gaps and heights are settled first, because the tallest building is chosen by
// position and the other heights depend on it.
void SkylineScene::buildNearRow()
{
    State& s = state_;
    SceneRandom& random = s.random;
    const int count = 7 + random.integer(4);
    std::vector<double> weights(static_cast<std::size_t>(count));
    double sum = 0;
    for (double& weight : weights) {
        weight = random.range(0.7, 1.35);
        sum += weight;
    }
    // The weights now sum to 1 and share out 96 units less the gaps. A weight of 0.1 with gaps of
    // 6 gives width 9.
    for (double& weight : weights)
        weight /= sum;
    std::vector<int> gaps(static_cast<std::size_t>(count));
    int totalGap = 0;
    for (int& gap : gaps) {
        gap = std::min(skylineInt(3 * random.unit()), 2);
        totalGap += gap;
    }
    std::vector<double> heights(static_cast<std::size_t>(count));
    for (double& height : heights)
        height = random.range(16, 40);
    std::vector<double> xs(static_cast<std::size_t>(count));
    std::vector<double> widths(static_cast<std::size_t>(count));
    double x = -2;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // The minimum of 7 can push the row past its right end, which is simply outside the frame.
        widths[i] = std::max(std::round((96 - totalGap) * weights[i]), 7.0);
        xs[i] = x;
        x += widths[i] + gaps[i];
    }

    // The beacon building should be at least 9 wide and have its centre between 36 and 70. If none
    // qualifies, the last building takes the role.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double centre = xs[i] + widths[i] / 2;
        if (widths[i] >= 9 && centre >= 36 && centre <= 70)
            candidates.push_back(i);
    }
    const std::size_t tallest =
        candidates.empty() ? weights.size() - 1
                           : candidates[static_cast<std::size_t>(random.integer(static_cast<int>(candidates.size())))];
    heights[tallest] = random.range(41, 46);
    // The other buildings stay at least 6 units lower, so the beacon tower stands out.
    for (std::size_t i = 0; i < heights.size(); ++i)
        if (i != tallest)
            heights[i] = std::min(heights[i], heights[tallest] - 6);

    for (std::size_t i = 0; i < weights.size(); ++i) {
        const SkylineGrid& grid = skylineGrids[static_cast<std::size_t>(std::min(skylineInt(5 * random.unit()), 4))];
        const double w = grid.width;
        const double h = grid.height;
        const double px = grid.columnPitch;
        const double py = grid.rowPitch;
        const double top = std::round(skylineStreet - heights[i]);
        // As many columns as fit with 3 units of wall to spare, but at least one. Width 12 with
        // width 2 at pitch 4 gives (9 + 2) / 4, so 2 columns spanning 6 units, starting 3 units
        // in.
        const int cols = std::max(1, skylineInt((widths[i] - 3 + px - w) / px));
        const double left = std::floor(xs[i] + (widths[i] - (px * cols - (px - w))) / 2);
        Building building;
        building.x = xs[i];
        building.width = widths[i];
        building.top = top;
        // The band position rises from left to right. With 8 buildings the first listens at 0.08
        // and the last at 0.78.
        building.band = 0.03 + 0.8 * (static_cast<double>(i) + 0.5) / count;
        // A building's windows are contiguous, from firstWindow up to but not including endWindow.
        building.firstWindow = static_cast<int>(s.windows.size());
        int floor = 0;
        // Floors are numbered from the street upwards, which update relies on when it compares
        // them with reach. The lowest row ends at y = 71, and rows stop 3 units below the roof.
        // With top = 44, height 2 and pitch 4 the rows run from 69 to 49, which makes 6 floors.
        for (double y = 71 - h; top + 3 <= y; y -= py, ++floor) {
            for (int c = 0; c < cols; ++c) {
                Window window;
                window.rect = QRectF(left + px * c, y, w, h);
                window.building = static_cast<int>(i);
                window.floor = floor;
                // Empty windows ignore the music. They light up only on a drop, or when marked
                // late below.
                window.empty = random.unit() < 0.22;
                window.flickers = random.unit() < 0.06;
                if (random.unit() < 0.18)
                    window.tint = std::min(skylineInt(4 * random.unit()), 3);
                // Between 0.6 and 1.6. It scales how long a window holds its light, so neighbours
                // do not go dark together.
                window.linger = 0.6 + random.unit();
                s.windows.push_back(window);
            }
        }
        building.floors = floor;
        building.endWindow = static_cast<int>(s.windows.size());
        s.buildings.push_back(building);
        // Reaches half a unit below the street line so that no gap opens between the wall and the
        // water.
        s.nearRow.addRect(QRectF(xs[i], top, widths[i], skylineStreet - top + 0.5));
        addRoof(i == tallest, xs[i], widths[i], top);
    }

    // The late windows share one budget of picks.
    const int late = 5 + random.integer(3);
    // Each attempt costs one, so the search ends even if no window in the city qualifies.
    int budget = 200;
    const int total = static_cast<int>(s.windows.size());
    for (int marked = 0; marked < late && total > 0 && budget > 0; ++marked) {
        while (budget > 0) {
            --budget;
            const int e = random.integer(total);
            Window& window = s.windows[static_cast<std::size_t>(e)];
            const Building& building = s.buildings[static_cast<std::size_t>(window.building)];
            // Late windows must be at least 2 wide and in the lower 70 percent of the floors: with
            // 8 floors, floors 0 to 5.
            if (window.late || window.empty || window.rect.width() < 2 || !(window.floor < 0.7 * building.floors))
                continue;
            window.late = true;
            // About half the picks also take the next window, which does not count towards the
            // total. Windows are stored row by row, so the next index is the neighbour to the
            // right unless the row ends there, and the floor and building checks catch that.
            if (random.unit() < 0.5 && e + 1 < total) {
                Window& next = s.windows[static_cast<std::size_t>(e) + 1];
                if (next.floor == window.floor && next.building == window.building) {
                    next.late = true;
                    next.empty = false;
                }
            }
            break;
        }
    }
}

// Adds a roof shape to the near row's path. For the tallest building it also sets the beacon,
// which the constructor needs. Narrow buildings that draw a shape too wide for them keep a flat
// roof.
void SkylineScene::addRoof(bool tallest, double x, double width, double top)
{
    State& s = state_;
    SceneRandom& random = s.random;
    ScenePath& path = s.nearRow;
    const double cx = std::round(x + width / 2);
    // Two stacked tiers, the upper about half as wide. Each tier reaches half a unit into what
    // lies below it, so no seam shows between them.
    const auto crown = [&] {
        const double a = std::round(0.62 * width);
        const double b = std::round(0.3 * width);
        path.addRect(QRectF(cx - std::round(a / 2), top - 4, a, 4.5));
        path.addRect(QRectF(cx - std::round(b / 2), top - 7, b, 3.5));
    };
    const auto spire = [&] {
        const double side = std::round(0.32 * width);
        path.moveTo(QPointF(cx - side, top + 0.5));
        path.addLineTo(QPointF(cx, top - 9));
        path.addLineTo(QPointF(cx + side, top + 0.5));
        path.closeSubpath();
    };
    if (tallest) {
        const double u = random.unit();
        // The y on which the mast stands. It stays at the roof when the building is too narrow for
        // the shape it drew.
        double base = top;
        if (u < 0.5 && width >= 9) {
            crown();
            base = top - 7;
        } else if (u >= 0.5 && width >= 8) {
            spire();
            base = top - 9;
        }
        // The mast rises 6 units and is sunk half a unit into its base. The beacon sits on the
        // middle of its tip.
        path.addRect(QRectF(cx, base - 6, 1, 6.5));
        s.beacon = QPointF(cx + 0.5, base - 6);
        return;
    }
    switch (random.integer(6)) {
    case 1:
        if (width >= 9)
            crown();
        break;
    case 2:
        if (width >= 8)
            spire();
        break;
    case 3:
        // A box on two legs under a pointed lid. The offset is at most half the width, so at the
        // minimum width of 8 the 4 unit box still fits.
        if (width >= 8) {
            const double bx = x + std::round(width * random.range(0.2, 0.5));
            path.addRect(QRectF(bx, top - 6, 4, 3));
            path.moveTo(QPointF(bx - 0.5, top - 6));
            path.addLineTo(QPointF(bx + 2, top - 8));
            path.addLineTo(QPointF(bx + 4.5, top - 6));
            path.closeSubpath();
            path.addRect(QRectF(bx, top - 3, 1, 3.5));
            path.addRect(QRectF(bx + 3, top - 3, 1, 3.5));
        }
        break;
    case 4: {
        // A roof slanting to the left or right, with the high side 3 to 5 units up.
        const double rise = std::round(3 + 2 * random.unit());
        const bool highLeft = random.unit() < 0.5;
        path.moveTo(QPointF(x, top + 0.5));
        path.addLineTo(QPointF(x, highLeft ? top - rise : top));
        path.addLineTo(QPointF(x + width, highLeft ? top : top - rise));
        path.addLineTo(QPointF(x + width, top + 0.5));
        path.closeSubpath();
        break;
    }
    case 5: {
        const double b = std::round(0.4 * width);
        path.addRect(QRectF(x + 2, top - 2, b, 2.5));
        path.addRect(QRectF(x + 2 + std::round(b / 2), top - 7, 1, 5));
        break;
    }
    default:
        break;
    }
}

// Advances the state by dt. The smoothed levels come first, because blink, drop, reach and the
// windows all depend on activity.
void SkylineScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A negative or non-finite step counts as 0, and a long pause as 0.25, so the scene does not
    // leap after a stall.
    const double d = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;
    // Levels up to 0.02 count as silence and from 0.10 as full activity, with a smooth curve
    // between: 0.06 gives 0.5.
    const double ramp = std::clamp((static_cast<double>(input.level) - 0.02) / 0.08, 0.0, 1.0);
    const double target = ramp * ramp * (3 - 2 * ramp);
    s.activity += (target - s.activity) * skylineStep(d, s.activity < target ? 0.1 : 0.07);
    s.treble += (input.treble - s.treble) * skylineStep(d, 0.08);
    s.bass += (s.activity * input.bass - s.bass) * skylineStep(d, 0.15);
    // In silence the breakdown value is followed quickly, and during music slowly, so the lights
    // sink and return gradually.
    s.soft += (input.breakdown - s.soft) * skylineStep(d, target < 0.5 ? 0.08 : 0.5);

    // Besides an explicit beat, a sharp fall in groove counts as one, such as 0.98 to 0.02 when a
    // phase wraps round. lastGroove has to be updated after this test.
    if (s.activity > 0.5 && (input.groove < s.lastGroove - 0.5 || input.beat))
        s.blink = 1;
    s.lastGroove = input.groove;
    s.blink *= std::exp(-6 * d);

    // On a drop the whole city lights up, empty windows included. Hold times run from 0.91 to 1.6
    // depending on linger, so the windows go out one after another.
    if (s.activity > 0.5 && input.drop) {
        for (std::size_t i = 0; i < s.windows.size(); ++i) {
            s.lit[i] = 1;
            s.holding[i] = 0.5 + 1.1 * s.windows[i].linger / 1.6;
        }
        // The searchlight countdown. searchlightEnvelope uses the same 7 to work out the time
        // since the start, so the two must change together.
        s.searching = 7;
    }
    s.searching = std::max(s.searching - d, 0.0);

    const double beatInterval = std::isfinite(input.beatInterval) ? input.beatInterval : 0.5;
    // Advances by 1 per beat at full activity and stands still in silence. The interval is limited
    // to 0.3 to 1, and a non-finite one counts as 0.5.
    s.sweepPhase += d * s.activity / std::clamp(beatInterval, 0.3, 1.0);
    s.ripple += d * s.activity;

    for (std::size_t b = 0; b < s.buildings.size(); ++b) {
        const Building& building = s.buildings[b];
        const double level = input.band(building.band);
        // Higher bands get more gain, and 0.15 is taken off as a threshold. At band 0.5 and level
        // 0.6, g = 0.63 and f = 0.84, so 10 floors at full activity give a reach of 8.4 and floors
        // 0 to 7 light up. A NaN level gives 0.
        const double g = (1 + 0.6 * building.band) * level - 0.15;
        const double f = g >= 0 ? std::min(g / 0.75, 1.0) : 0.0;
        // A full breakdown lowers the reach to a quarter.
        s.reach[b] = building.floors * f * s.activity * (1 - 0.75 * s.soft);
    }

    const bool quiet = s.activity < 0.5;
    // The first matching case wins: reached by the music, late, holding, fading. A window taken in
    // an earlier case does not run down its holding time.
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
        const Window& window = s.windows[i];
        double& lit = s.lit[i];
        double& holding = s.holding[i];
        if (!window.empty && s.reach[static_cast<std::size_t>(window.building)] > window.floor + 0.5) {
            lit = 1;
            // Keeps a longer hold left over from a drop and only raises a shorter one.
            holding = std::max(holding, 0.24 * window.linger);
        } else if (window.late) {
            // Late windows climb to full light and do not fade again.
            lit = std::min(lit + 4 * d, 1.0);
        } else if (holding > 0) {
            // When the music stops, the remaining hold is cut to 0.12 at most, so the city goes
            // dark quickly.
            holding = (quiet ? std::min(holding, 0.12) : holding) - d;
        } else {
            lit = std::max(lit - 7 * d * (quiet ? 1.6 : 1.0), 0.0);
        }
        if (window.flickers) {
            // Random numbers are drawn only while a flickering window is lit and the treble is
            // strong. Otherwise the factor returns to 1.
            if (s.activity >= 0.5 && s.treble > 0.25 && lit > 0)
                s.flicker[i] = 0.35 + 0.65 * s.random.unit();
            else
                s.flicker[i] = 1;
        }
    }

    for (Star& star : s.stars)
        star.phase += d * s.activity * (1 + 5 * s.treble);
}

// Turns a style into the colours and gradients used by draw. The haze gradient is set only in the
// dark style.
SkylineScene::Paints SkylineScene::paints(const SceneStyle& style)
{
    RGB warm = style.spark(0);
    double best = -std::numeric_limits<double>::infinity();
    for (const RGB& c : style.sparks) {
        // Scores warmth by red over blue, plus a small share of green over blue. The highest score
        // wins and ties keep the earlier spark. Without sparks the initial value stands.
        const double score = c.r - c.b + 0.3 * (c.g - c.b);
        if (score > best) {
            best = score;
            warm = c;
        }
    }
    Paints p{style, {}, {}, {}, {}, {}, {}, std::nullopt, std::nullopt};
    if (style.isLight) {
        // The light style works in ink alone and separates the parts by opacity.
        p.lamp = p.front = p.back = p.moon = p.water = style.ink;
        for (int i = 0; i < 4; ++i)
            p.tints[static_cast<std::size_t>(i)] = style.spark(i).mixed(style.ink, 0.5);
        p.beam = SceneGradient::withStops({{skylineColor(style.ink, 0.28), 0}, {skylineColor(style.ink, 0), 1}});
        return p;
    }
    p.lamp = RGB(1, 0.84, 0.55).mixed(warm, 0.3);
    // The near row is darker than the far row, so the far one looks hazier and more distant.
    p.front = style.deep.scaled(0.32);
    p.back = style.deep.mixed(style.mid, 0.3).scaled(0.62);
    for (int i = 0; i < 4; ++i)
        p.tints[static_cast<std::size_t>(i)] = style.spark(i).mixed(skylineWhite, 0.2);
    p.moon = RGB(1, 0.97, 0.88).mixed(style.ink, 0.3);
    p.water = style.deep.scaled(0.22);
    const RGB beam = p.lamp.mixed(skylineWhite, 0.5);
    p.beam = SceneGradient::withStops(
        {{skylineColor(beam, 0.7), 0}, {skylineColor(beam, 0.25), 0.5}, {skylineColor(beam, 0), 1}});
    const RGB haze = p.lamp.mixed(style.accent, 0.4);
    p.haze = SceneGradient::withStops({{skylineColor(haze, 0.32), 0}, {skylineColor(haze, 0), 1}});
    return p;
}

// Rasterises the parts that do not change from frame to frame. The style and scale are stored with
// them, so draw can tell when they are out of date.
SkylineScene::Layers SkylineScene::makeLayers(const Paints& paints, double scale) const
{
    const State& s = state_;
    const bool light = paints.style.isLight;
    // One raster of `rect` at the scale; `content` draws in design units.
    const auto render = [scale](const QRectF& rect, const auto& content) {
        Layer layer{{}, rect};
        const double pw = std::ceil(scale * rect.width());
        const double ph = std::ceil(scale * rect.height());
        // An empty, NaN or oversized raster leaves the image null, and skylineDrawLayer then skips
        // the layer.
        if (!(pw >= 1 && pw <= 4096 && ph >= 1 && ph <= 4096))
            return layer;
        auto bitmap = BitmapContext::make(static_cast<int>(pw), static_cast<int>(ph));
        if (!bitmap)
            return layer;
        DrawContext& context = bitmap->context();
        context.scaleBy(scale, scale);
        // With the scale set first, this shift is in design units and puts the rect's corner on
        // pixel 0.
        context.translateBy(-rect.left(), -rect.top());
        if (content(context))
            layer.image = bitmap->makeImage();
        return layer;
    };

    const double cx = s.moon.centre.x();
    const double cy = s.moon.centre.y();
    // The glow reaches 2.6 radii, so the raster must too. The extra unit makes up for rounding the
    // corner down: radius 6 gives e = 16 and a square of 33.
    const double e = std::ceil(2.6 * s.moon.radius);
    Layer moon =
        render(QRectF(std::floor(cx - e), std::floor(cy - e), 2 * e + 1, 2 * e + 1), [&](DrawContext& context) {
            drawMoon(context, paints, light);
            return true;
        });

    Layer haze{{}, QRectF(0, 40, 92, 34)};
    if (!light && paints.haze)
        haze = render(haze.rect, [&](DrawContext& context) {
            context.drawLinearGradient(*paints.haze, QPointF(0, skylineStreet), QPointF(0, 40));
            return true;
        });

    // The top of the raster comes from the real outlines, so masts and spires are not cut off. The
    // bottom at 75 takes in the half unit of wall below the street.
    const double far = s.farRow.isEmpty() ? skylineStreet : s.farRow.painterPath().boundingRect().top();
    const double near = s.nearRow.isEmpty() ? skylineStreet : s.nearRow.painterPath().boundingRect().top();
    const double m = std::floor(std::min(far, near) - 1);
    Layer city = render(QRectF(0, m, 92, 75 - m), [&](DrawContext& context) {
        context.setFillColor(skylineColor(paints.back, light ? 0.16 : 0.75));
        context.beginPath();
        context.addPath(s.farRow);
        context.fillPath(FillRule::winding);
        context.setFillColor(skylineColor(paints.front, light ? 0.4 : 0.96));
        context.beginPath();
        context.addPath(s.nearRow);
        context.fillPath(FillRule::winding);
        return true;
    });
    return Layers{paints.style, scale, std::move(moon), std::move(haze), std::move(city)};
}

// Draws a crescent or a full moon with two darker spots. The glow is laid first and outside the
// clip, so a crescent still has a round halo.
void SkylineScene::drawMoon(DrawContext& context, const Paints& p, bool light) const
{
    const Moon& moon = state_.moon;
    const double cx = moon.centre.x();
    const double cy = moon.centre.y();
    const double r = moon.radius;
    if (!light)
        skylineGlow(context, p.moon, 0.22, moon.centre, 2.6 * r);
    const QRectF disc(cx - r, cy - r, 2 * r, 2 * r);
    context.saveGState();
    if (moon.crescent) {
        context.beginPath();
        context.addEllipse(disc);
        context.clip();
        // The even-odd clip removes the circle shifted to the upper left, which leaves a crescent
        // at the lower right. The disc clip set before it is still needed, because this path alone
        // would keep the corners of the square and the part of the shifted circle outside it.
        context.beginPath();
        context.addRect(disc);
        context.addEllipse(disc.translated(-0.55 * r, -0.3 * r));
        context.clip(FillRule::evenOdd);
    }
    const double alpha = !light ? 0.95 : (moon.crescent ? 0.7 : 0.45);
    context.setFillColor(skylineColor(p.moon, alpha));
    context.fillEllipse(disc);
    if (!moon.crescent) {
        context.setFillColor(light ? skylineColor(p.style.ink, 0.25) : skylineColor(p.moon.scaled(0.8), 0.5));
        context.beginPath();
        context.addEllipse(QRectF(cx - 0.45 * r, cy - 0.4 * r, 0.6 * r, 0.5 * r));
        context.addEllipse(QRectF(cx + 0.1 * r, cy + 0.15 * r, 0.45 * r, 0.4 * r));
        context.fillPath(FillRule::winding);
    }
    context.restoreGState();
}

// Fades in over the first 0.3 and out over the last 2 of the countdown, scaled by activity: with 1
// left it is 0.5 at full activity.
double SkylineScene::searchlightEnvelope() const
{
    const double left = state_.searching;
    if (!(left > 0))
        return 0;
    return std::min(0.5 * left, 1.0) * std::min((7 - left) / 0.3, 1.0) * state_.activity;
}

// Paints back to front: stars, moon, haze, beams, city, windows, beacon, water. The beams must
// come before the city so that they seem to rise from behind it.
void SkylineScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    // Paints are cheap and follow the exact style. The rasters below tolerate a difference of
    // 0.02, so a gradual colour change does not redraw them on each frame.
    if (!s.paints || !(s.paints->style == style))
        s.paints = paints(style);
    const double width = size.width();
    const double height = size.height();
    if (!(width > 0) || !(height > 0))
        return;
    const Paints& p = *s.paints;
    const bool light = style.isLight;
    context.saveGState();
    context.scaleBy(width / 92, height / 92);
    const double envelope = searchlightEnvelope();

    s.rects.clear();
    for (const Star& star : s.stars) {
        // Stars twinkle by switching between two sizes. Those with bright at 0.6 or less stay at
        // the small size.
        const double side = star.bright * (0.75 + 0.25 * std::sin(star.phase)) > 0.6 ? 1.5 : 1.0;
        s.rects.emplace_back(star.x - side / 2, star.y - side / 2, side, side);
    }
    if (!s.rects.empty()) {
        context.setFillColor(skylineColor(style.ink, (light ? 0.45 : 0.7) * (1 - 0.3 * envelope)));
        context.fill(s.rects);
    }

    // Read after scaleBy, so it is device pixels per design unit and the rasters are made at the
    // resolution they are shown. The sign is dropped for mirrored contexts.
    const double scale = std::abs(context.userSpaceToDeviceSpaceTransform().m11());
    if (!s.layers || !s.layers->style.isClose(style, 0.02) || s.layers->scale != scale)
        s.layers = makeLayers(p, scale);
    skylineDrawLayer(context, s.layers->moon);
    if (!light && !s.layers->haze.image.isNull()) {
        context.saveGState();
        // The haze keeps at least 35 percent of its strength and swells with the bass and the
        // searchlights.
        context.setAlpha(0.35 + 0.65 * std::min(0.9 * s.bass + 0.5 * envelope, 1.0));
        skylineDrawLayer(context, s.layers->haze);
        context.restoreGState();
    }
    drawSearchlights(context, p, envelope);
    skylineDrawLayer(context, s.layers->city);
    drawWindows(context, p, light);

    const QRectF lamp(s.beacon.x() - 1, s.beacon.y() - 1.5, 2, 2);
    if (light) {
        context.setFillColor(skylineColor(skylineBeaconLight, 0.3 + 0.7 * s.blink));
    } else {
        if (s.blink > 0.05)
            skylineGlow(context, skylineBeaconRed, 0.6 * s.blink, s.beacon, 5);
        context.setFillColor(
            skylineColor(skylineBeaconRed.mixed(skylineWhite, std::min(0.3 * s.blink, 1.0)), 0.3 + 0.7 * s.blink));
    }
    context.fill(lamp);

    drawWater(context, p, light);
    context.restoreGState();
}

void SkylineScene::drawSearchlights(DrawContext& context, const Paints& p, double envelope)
{
    if (!(state_.searching > 0) || !(envelope > 0.01) || !p.beam)
        return;
    for (const auto& [bx, phi] : {std::pair{27.0, 0.0}, std::pair{66.0, 0.8 * std::numbers::pi}}) {
        // Each beam swings up to 0.55 radians either way and completes a cycle when sweepPhase
        // grows by 8. The second beam is offset so that the two do not move in step.
        const double theta = 0.55 * std::sin(std::numbers::pi / 4 * state_.sweepPhase + phi);
        const double c = std::cos(theta);
        const double sn = std::sin(theta);
        // A length of 105 still rises 89 units at the widest swing, so the tip stays above the
        // frame.
        const QPointF tip(bx + 105 * sn, skylineStreet - 105 * c);
        const double spread = 105 * 0.075;
        context.saveGState();
        context.beginPath();
        // The clip is a wedge from 1.2 units either side of the foot to about 7.9 either side of
        // the tip. The gradient then runs along its axis.
        context.moveTo(QPointF(bx + 1.2 * c, skylineStreet + 1.2 * sn));
        context.addLineTo(QPointF(tip.x() + spread * c, tip.y() + spread * sn));
        context.addLineTo(QPointF(tip.x() - spread * c, tip.y() - spread * sn));
        context.addLineTo(QPointF(bx - 1.2 * c, skylineStreet - 1.2 * sn));
        context.closePath();
        context.clip();
        context.setAlpha(envelope);
        context.drawLinearGradient(*p.beam, QPointF(bx, skylineStreet), tip);
        context.restoreGState();
    }
}

// Batches windows by colour and brightness, so the whole city takes at most 15 fills. Group -1 is
// the plain lamp colour, and 0 to 3 are the tints.
void SkylineScene::drawWindows(DrawContext& context, const Paints& p, bool light)
{
    State& s = state_;
    for (int group = -1; group < 4; ++group) {
        const RGB& colour = group < 0 ? p.lamp : p.tints[static_cast<std::size_t>(group)];
        for (int step = 0; step < 3; ++step) {
            s.rects.clear();
            for (std::size_t i = 0; i < s.windows.size(); ++i) {
                const Window& window = s.windows[i];
                if (window.tint != group)
                    continue;
                const double v = s.lit[i] * s.flicker[i];
                // Brightness is cut to three steps: 0.5 gives step 1 and an opacity of 2/3. Values
                // up to 0.04 are not drawn at all.
                if (v > 0.04 && std::min(skylineInt(3 * v), 2) == step)
                    s.rects.push_back(window.rect);
            }
            if (s.rects.empty())
                continue;
            context.setFillColor(skylineColor(colour, (step + 1) / 3.0 * (light ? 0.85 : 1.0)));
            context.fill(s.rects);
        }
    }
}

// Fills the water and mirrors the brighter windows as short streaks, faint ones further from the
// street and stronger ones near it. Uses lit and flicker, so the reflections follow the windows.
void SkylineScene::drawWater(DrawContext& context, const Paints& p, bool light)
{
    State& s = state_;
    context.setFillColor(skylineColor(p.water, light ? 0.16 : 0.88));
    context.fill(QRectF(0, skylineStreet, 92, 18));

    const RGB& colour = light ? p.style.ink : p.lamp;
    const double f = light ? 0.6 : 1.0;
    for (const bool far : {true, false}) {
        s.rects.clear();
        for (std::size_t i = 0; i < s.windows.size(); ++i) {
            if (!(s.lit[i] * s.flicker[i] > 0.3))
                continue;
            const QRectF& rect = s.windows[i].rect;
            // Height above the street is squeezed to 0.22 and snapped to every second row. A
            // window ending at y = 71 lands on 77, one ending at 51 on 85. Rows from 89 down are
            // left out.
            const double y = std::round((skylineStreet - rect.bottom()) * 0.22) * 2 + 75;
            if (y >= 89 || (y - skylineStreet >= 7) != far)
                continue;
            // The sway is rounded to whole units and stays within one unit either way. It varies
            // by row and column, so the streaks do not move as one block.
            const double x =
                rect.left()
                + std::round(0.8
                             * (std::sin(1.7 * y + 3 * s.ripple) + 0.5 * std::sin(0.9 * rect.left() + 2 * s.ripple)));
            s.rects.emplace_back(x, y, rect.width(), 1);
        }
        if (s.rects.empty())
            continue;
        context.setFillColor(skylineColor(colour, (far ? 0.25 : 0.45) * f));
        context.fill(s.rects);
    }

    // The street line goes on last, over the water's upper edge.
    context.setFillColor(light ? skylineColor(p.style.ink, 0.3) : skylineColor(p.lamp, 0.25));
    context.fill(QRectF(0, skylineStreet, 92, 0.5));
}

double SkylineScene::glow() const
{
    return 0;
}

} // namespace modernui
