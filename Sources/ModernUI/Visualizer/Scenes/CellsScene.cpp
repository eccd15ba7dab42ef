/*
 * Plays Conway's life on a grid that wraps at its edges, in time with the music, and paints it as
 * coloured tiles. update smooths the input and fades the afterglow; then, in this order, a drop
 * may clear the grid, a wrap of the groove may run a generation and a beat may plant shapes. draw
 * only reads the state that results. Still lifes, gliders, beat shapes and rescue seeds all enter
 * through set, which wraps coordinates and keeps the population count right. Random choices come
 * from the generator inside State, so their order decides what a seed produces.
 */
#include "ModernUI/Visualizer/Scenes/CellsScene.hpp"

#include "ModernUI/Drawing/ScenePath.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace {

using CellList = std::vector<std::pair<int, int>>;

namespace Shape {

// Made on first use: only a shown Cells scene needs them.
struct Shapes {
    CellList glider{{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    CellList acorn{{1, 0}, {3, 1}, {0, 2}, {1, 2}, {4, 2}, {5, 2}, {6, 2}};
    CellList rPentomino{{1, 0}, {2, 0}, {0, 1}, {1, 1}, {1, 2}};
    CellList boat{{0, 0}, {1, 0}, {0, 1}, {2, 1}, {1, 2}};
    CellList blinker{{0, 0}, {1, 0}, {2, 0}};
    CellList spaceship{{1, 0}, {4, 0}, {0, 1}, {0, 2}, {4, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}};
    CellList block{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    CellList beehive{{1, 0}, {2, 0}, {0, 1}, {3, 1}, {1, 2}, {2, 2}};
    CellList loaf{{1, 0}, {2, 0}, {0, 1}, {3, 1}, {1, 2}, {3, 2}, {2, 3}};
    CellList tub{{1, 0}, {0, 1}, {2, 1}, {1, 2}};
    // Drawn by uniform index, so the block, listed twice, comes up in two of six draws. The
    // pointers aim at members of this same object, so a copy of Shapes would still point into the
    // original; hand it out by reference.
    std::array<const CellList*, 6> stillLifes{&block, &beehive, &loaf, &boat, &tub, &block};
};

const Shapes& shapes()
{
    static const Shapes made;
    return made;
}

// Bit 1 mirrors x, bit 2 mirrors y and bit 4 swaps the axes, so 0 to 7 cover every rotation and
// reflection. Cells must start at 0: mirroring against the largest coordinate then keeps them at 0
// or above, and the swap comes last because maxX and maxY belong to the unswapped axes.
CellList oriented(const CellList& cells, int orientation)
{
    int maxX = 0;
    int maxY = 0;
    for (const auto& [x, y] : cells) {
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    CellList result;
    result.reserve(cells.size());
    for (auto [x, y] : cells) {
        if (orientation & 1)
            x = maxX - x;
        if (orientation & 2)
            y = maxY - y;
        if (orientation & 4)
            std::swap(x, y);
        result.emplace_back(x, y);
    }
    return result;
}

} // namespace Shape

int cellsWrap(int v)
{
    // The remainder keeps the sign of v in C++, so -1 gives -1 and needs a side added to become
    // 22.
    const int r = v % CellsScene::side;
    return r < 0 ? r + CellsScene::side : r;
}

int cellsUnitIndex(SceneRandom& random, int n)
{
    // The cap keeps the index in range even if the product reaches n.
    return std::min(static_cast<int>(std::floor(random.unit() * n)), n - 1);
}

double cellsEase(double dt, double tau)
{
    // The share of the remaining distance to cover in dt. Two steps of dt/2 cover as much as one
    // of dt, so the easing doesn't depend on the frame rate.
    return 1 - std::exp(-dt / tau);
}

} // namespace

CellsScene::CellsScene(std::uint64_t seed)
{
    state_.random = SceneRandom(seed);
    state_.hueBase = state_.random.integer(4);
    buildNeighbours();
    layOutStillLifes();
    int population = 0;
    for (int i = 0; i < cellCount; ++i) {
        if (state_.alive[static_cast<std::size_t>(i)]) {
            // Any age above 0 will do here: it keeps the opening shapes from being drawn as
            // newborns.
            state_.age[static_cast<std::size_t>(i)] = 9;
            ++population;
        }
    }
    state_.population = population;
}

CellsScene::CellsScene(const State& state)
    : state_(state)
{
    buildNeighbours();
}

void CellsScene::buildNeighbours()
{
    // The order matters beyond this table: parentsHue scans it from the front, so it settles which
    // parent counts as the first.
    static constexpr std::array<std::pair<int, int>, 8> offsets{
        {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Cell i owns the eight entries from i * 8. For cell 0 the first entry is its upper
            // left neighbour, wrapped to 22 * 23 + 22 = 528.
            const auto base = static_cast<std::size_t>((y * side + x) * 8);
            for (std::size_t k = 0; k < offsets.size(); ++k)
                state_.neighbours[base + k] = cellsWrap(y + offsets[k].second) * side + cellsWrap(x + offsets[k].first);
        }
    }
}

void CellsScene::set(int x, int y, std::uint8_t hue)
{
    const auto i = static_cast<std::size_t>(cellsWrap(y) * side + cellsWrap(x));
    // A cell already alive keeps its age and isn't counted twice; it only takes the new hue.
    if (!state_.alive[i]) {
        ++state_.population;
        state_.age[i] = 0;
    }
    state_.alive[i] = 1;
    state_.hue[i] = hue;
    state_.afterglow[i] = 0;
}

// Tries random spots until six to eight shapes stand, or 200 attempts are spent, in which case
// fewer remain. Rejected attempts use up random numbers too, so changing a rule here changes the
// layout of every later shape.
void CellsScene::layOutStillLifes()
{
    SceneRandom& random = state_.random;
    const int wanted = random.integer(3) + 6;
    struct Placed {
        int x, y, w, h;
    };
    std::vector<Placed> placed;
    for (int attempt = 0; attempt < 200 && static_cast<int>(placed.size()) < wanted; ++attempt) {
        const CellList& base = *Shape::shapes().stillLifes[static_cast<std::size_t>(cellsUnitIndex(random, 6))];
        const CellList shape = Shape::oriented(base, cellsUnitIndex(random, 8));
        int w = 0;
        int h = 0;
        for (const auto& [dx, dy] : shape) {
            w = std::max(w, dx + 1);
            h = std::max(h, dy + 1);
        }
        // Leaves columns 0, 1 and 20 to 22 empty, so shapes at opposite edges can't touch across
        // the wrap; rows work the same way.
        const int x = random.integer(19 - w) + 2;
        const int y = random.integer(19 - h) + 2;
        const bool sideBand = x < 5 || x + w >= 19;
        const bool endBand = y < 5 || y + h > 18;
        // Keeps shapes out of the four corners, and out of a somewhat larger area at the top left.
        if ((sideBand && endBand) || (x <= 7 && y < 6))
            continue;
        // Bounding boxes need two empty rows or columns between them. With a gap of one, a dead
        // cell could have neighbours in both shapes and come alive, and the still lifes would no
        // longer be still.
        const bool crowded = std::any_of(placed.begin(), placed.end(), [&](const Placed& p) {
            return x < p.x + p.w + 2 && p.x < x + w + 2 && y < p.y + p.h + 2 && p.y < y + h + 2;
        });
        if (crowded)
            continue;
        const auto hue = static_cast<std::uint8_t>(placed.size() % 4);
        placed.push_back({x, y, w, h});
        for (const auto& [dx, dy] : shape)
            set(x + dx, y + dy, hue);
    }
}

// Expects the offset of a cell's first neighbour entry and a cell with three living neighbours. It
// reads alive and hue as they were before the generation, so step must call it before writing
// either back.
std::uint8_t CellsScene::parentsHue(int first) const
{
    std::array<std::uint8_t, 3> hues{};
    int found = 0;
    for (int k = 0; k < 8 && found < 3; ++k) {
        const auto n = static_cast<std::size_t>(state_.neighbours[static_cast<std::size_t>(first + k)]);
        if (state_.alive[n])
            hues[static_cast<std::size_t>(found++)] = state_.hue[n];
    }
    // The majority hue wins. If the last two differ, the first either matches one of them or all
    // three differ, and it is right in both cases: 2, 0, 2 gives 2, and 1, 0, 3 gives 1.
    return hues[1] == hues[2] ? hues[1] : hues[0];
}

void CellsScene::step()
{
    State& s = state_;
    s.sinceStep = 0;
    std::uint64_t hash = 0xCBF29CE484222325ull;
    int live = 0;
    // The first pass writes only to the scratch arrays, because every cell must count its
    // neighbours as they stood before this generation.
    for (int i = 0; i < cellCount; ++i) {
        const auto ci = static_cast<std::size_t>(i);
        int n = 0;
        for (int k = 0; k < 8; ++k)
            n += s.alive[static_cast<std::size_t>(s.neighbours[ci * 8 + static_cast<std::size_t>(k)])];
        const bool next = s.alive[ci] ? (n == 2 || n == 3) : n == 3;
        s.nextAlive[ci] = next ? 1 : 0;
        if (next) {
            s.nextHue[ci] = s.alive[ci] ? s.hue[ci] : parentsHue(i * 8);
            // Mixes in the indices of living cells in ascending order, so equal patterns hash
            // alike whatever their hues.
            hash = (hash ^ static_cast<std::uint64_t>(i)) * 0x100000001B3ull;
            ++live;
        }
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(cellCount); ++i) {
        if (s.nextAlive[i]) {
            // The cap also keeps the count well inside its eight bits.
            s.age[i] = s.alive[i] ? static_cast<std::uint8_t>(std::min(s.age[i] + 1, 200)) : 0;
            s.hue[i] = s.nextHue[i];
            s.afterglow[i] = 0;
        } else if (s.alive[i]) {
            s.afterglow[i] = 0.9f;
        }
        s.alive[i] = s.nextAlive[i];
    }
    s.population = live;
    // Searched before the new hash is added, or it would match itself. Four remembered generations
    // catch still patterns and cycles of up to four, such as a blinker's two.
    const bool repeats = std::find(s.history.begin(), s.history.end(), hash) != s.history.end();
    // Counts stale generations in a row. A grid of still lifes with more than 17 cells has nothing
    // to match in its first generation, repeats in the next three, and so gets a seed in its
    // fourth.
    s.stuck = repeats || live <= 17 ? s.stuck + 1 : 0;
    const bool full = s.history.size() >= 4;
    s.history.push_back(hash);
    if (full)
        s.history.erase(s.history.begin());
    if (s.stuck >= 3) {
        s.stuck = 0;
        const CellList& base = s.random.unit() < 0.5 ? Shape::shapes().rPentomino : Shape::shapes().acorn;
        const int x = s.random.integer(side);
        const int y = s.random.integer(side);
        const auto hue = static_cast<std::uint8_t>(s.random.integer(4));
        const int orientation = s.random.integer(8);
        for (const auto& [dx, dy] : Shape::oriented(base, orientation))
            set(x + dx, y + dy, hue);
    }
}

void CellsScene::drop()
{
    State& s = state_;
    s.flash = 1;
    s.halfTime = false;
    s.dropLock = true;
    s.quiet = 6;
    for (std::size_t i = 0; i < static_cast<std::size_t>(cellCount); ++i) {
        if (s.alive[i]) {
            s.afterglow[i] = 1;
            // Cleared along with the count below before any glider is set, since set adds to the
            // population only for cells it finds dead.
            s.alive[i] = 0;
        }
    }
    s.population = 0;
    s.history.clear();
    // Without this tilt some ring angles would fall on an axis, where the sine or cosine is zero
    // but for rounding and its sign couldn't choose a direction.
    const double wobble = s.random.unit() < 0.5 ? 0.05 : -0.05;
    const double a = s.random.integer(4) * std::numbers::pi / 2 + wobble;
    for (int i = 0; i < 8; ++i) {
        const double theta = a + (i / 8.0) * 2 * std::numbers::pi;
        const auto cx = static_cast<int>(std::round(11 + 7 * std::cos(theta)));
        const auto cy = static_cast<int>(std::round(11 + 7 * std::sin(theta)));
        // The unmirrored glider travels right and down, so it is mirrored in x on the left half
        // and in y on the upper half to fly outward. With an angle of 0.05 the centre is (18, 11)
        // and nothing is mirrored.
        const int orientation = (std::sin(theta) < 0 ? 2 : 0) + (std::cos(theta) < 0 ? 1 : 0);
        for (const auto& [dx, dy] : Shape::oriented(Shape::shapes().glider, orientation))
            set(cx - 1 + dx, cy - 1 + dy, static_cast<std::uint8_t>(i % 4));
    }
    s.sinceStep = 0;
}

// Above 65 living cells the choice leans to small or travelling shapes, and the acorn is left out;
// below that, long-lived seeds make up 55 percent. One random number is drawn either way.
const CellsScene::Cells& CellsScene::pickShape()
{
    const double u = state_.random.unit();
    if (state_.population > 65) {
        if (u < 0.5)
            return Shape::shapes().glider;
        if (u < 0.65)
            return Shape::shapes().rPentomino;
        if (u < 0.78)
            return Shape::shapes().spaceship;
        if (u < 0.9)
            return Shape::shapes().blinker;
        return Shape::shapes().boat;
    }
    if (u < 0.35)
        return Shape::shapes().rPentomino;
    if (u < 0.55)
        return Shape::shapes().acorn;
    return Shape::shapes().glider;
}

void CellsScene::plantFromSpectrum(const VisualizerInput& input, int most)
{
    State& s = state_;
    const auto& bars = input.bars;
    if (bars.empty())
        return;
    // At most two shapes, which is also all that chosen has room for. The population limits are
    // checked once, before planting, so the grid can end up above 80.
    int c = std::min(s.level > 0.55 ? 2 : 1, most);
    if (s.population >= 80)
        c = 0;
    else if (s.population >= 53)
        c = std::min(c, 1);
    // The cap keeps the conversion to int and the later 4 * e from overflowing.
    const int count = static_cast<int>(std::min<std::size_t>(bars.size(), 1 << 20));
    std::array<int, 2> chosen{};
    int chosenCount = 0;
    for (int shape = 0; shape < c; ++shape) {
        int e = -1;
        double best = 0;
        for (int i = 0; i < count; ++i) {
            bool clear = true;
            // A second shape must come from a bar at least four away from the first, so that both
            // don't land in one place.
            for (int k = 0; k < chosenCount; ++k)
                clear = clear && std::abs(i - chosen[static_cast<std::size_t>(k)]) > 3;
            if (!clear)
                continue;
            const double usual = s.usual[static_cast<std::size_t>(std::min(i, 18))];
            // Bars compete by how far they rise above their own running average, not by loudness.
            // The floor stops nearly silent bars from winning on tiny changes: 0.3 over a usual
            // 0.05 scores 0.3 / 0.12 = 2.5. Bars past the nineteenth share the last average.
            const double score = bars[static_cast<std::size_t>(i)] / (usual <= 0.12 ? 0.12 : usual);
            if (score > best) {
                best = score;
                e = i;
            }
        }
        if (e < 0 || !(bars[static_cast<std::size_t>(e)] > 0.05f))
            break;
        chosen[static_cast<std::size_t>(chosenCount++)] = e;
        // Maps the middle of the bar to a grid column: bar 9 of 19 gives 9.5 / 19 * 23 = 11.5, so
        // column 11 before the shift of up to two. The result may lie off the grid, as set wraps
        // it.
        const double column = (e + 0.5) / count * side;
        const int x = static_cast<int>(std::floor(column)) + s.random.integer(5) - 2;
        const int y = s.random.integer(19) + 2;
        const Cells& picked = pickShape();
        const int orientation = cellsUnitIndex(s.random, 8);
        const auto hue = static_cast<std::uint8_t>(std::min(4 * e / count, 3));
        for (const auto& [dx, dy] : Shape::oriented(picked, orientation))
            set(x + dx, y + dy, hue);
        // Restarts the newborn highlight, which may have run out since the last generation, so
        // planted cells light up at once.
        s.sinceStep = std::min(s.sinceStep, 0.04);
    }
}

void CellsScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    // A bad or negative interval counts as no time, and a long pause as a quarter second.
    dt = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0;
    const bool sounding = input.level >= 0.02f;
    if (sounding) {
        s.activity += cellsEase(dt, 0.2) * (1 - s.activity);
    } else {
        s.activity += cellsEase(dt, 1.0 / 12) * (0 - s.activity);
        if (s.activity < 0.02)
            s.activity = 0;
    }
    s.level += std::min(8 * dt, 1.0) * (input.level - s.level);
    s.sinceStep += dt;
    s.flash *= std::exp((sounding ? -4 : -20) * dt);
    const double tau = sounding ? 0.38 + 0.3 * s.calm : 0.07;
    const auto fade = static_cast<float>(std::exp(-dt / tau));
    for (float& glowValue : s.afterglow) {
        if (glowValue > 0) {
            glowValue *= fade;
            // Exponential decay never reaches zero, so the tail is cut. From 0.9, with a time
            // constant of 0.38, a cell is gone after about 0.9 seconds.
            if (glowValue < 0.08f)
                glowValue = 0;
        }
    }
    const std::size_t bars = std::min<std::size_t>(input.bars.size(), 19);
    const auto smoothing = static_cast<float>(std::min(dt / 3, 1.0));
    for (std::size_t i = 0; i < bars; ++i)
        s.usual[i] += smoothing * (input.bars[i] - s.usual[i]);

    const double b = input.breakdown;
    double calmTarget = b;
    // After a drop, a breakdown value that is still high must not bring back half time or calm, so
    // both are held off until it falls.
    if (s.dropLock && b >= 0.25) {
        s.halfTime = false;
        calmTarget = 0;
    } else {
        s.dropLock = false;
        // Between 0.3 and 0.6 the mode stays as it was, so a value hovering near one threshold
        // doesn't flip it back and forth.
        if (b < 0.3)
            s.halfTime = false;
        else if (b > 0.6)
            s.halfTime = true;
    }
    if (std::isfinite(calmTarget))
        s.calm += std::min(4 * dt, 1.0) * (calmTarget - s.calm);

    const double previousGroove = s.lastGroove;
    // Stored before the return for silence, so a wrap that passes unheard isn't taken for a beat
    // when the sound comes back.
    s.lastGroove = input.groove;
    if (!sounding)
        return;
    if (input.drop)
        drop();
    // A fall of more than half marks a wrap, such as 0.95 to 0.05; small steps backward are
    // ignored.
    if (input.groove < previousGroove - 0.5) {
        ++s.beatIndex;
        s.quiet = std::max(s.quiet - 1, 0);
        // In half time a generation runs on every other groove beat and brings its own single
        // shape, since planting on beats is off.
        if (!s.halfTime || s.beatIndex % 2 == 0) {
            step();
            if (s.halfTime)
                plantFromSpectrum(input, 1);
        }
    }
    if (input.beat && !s.halfTime && s.quiet == 0)
        plantFromSpectrum(input, 2);
}

void CellsScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    const State& s = state_;
    const double width = size.width();
    const double height = size.height();
    if (!(width > 0) || !(height > 0))
        return;
    // Both axes use the width, so cells stay square; the height is only checked for being
    // positive.
    const double pitch = width / side;
    const double cell = 0.75 * pitch;
    const double cut = 0.3 * cell * (2 - std::sqrt(2.0));
    // By 0.6 seconds the highlight has decayed to about 0.05, so the change from newborn to live
    // colour hardly shows.
    const bool fresh = s.activity > 0 && s.sinceStep < 0.6;

    // hue x 5 + class; classes: live, newborn, faint, mid, bright.
    std::array<ScenePath, 20> paths;
    for (int i = 0; i < cellCount; ++i) {
        const auto ci = static_cast<std::size_t>(i);
        int kind = -1;
        if (s.alive[ci]) {
            kind = fresh && s.age[ci] == 0 ? 1 : 0;
        } else if (s.afterglow[ci] > 0) {
            const float g = s.afterglow[ci];
            kind = g <= 0.35f ? 2 : (g <= 0.68f ? 3 : 4);
        }
        if (kind < 0)
            continue;
        const int x = i % side;
        const int y = i / side;
        // A few pixels across, a rounded corner is indistinguishable from a chamfer through the
        // arc's midpoint, and eight straight edges fill far faster than four flattened curves.
        ScenePath& path = paths[static_cast<std::size_t>((s.hue[ci] % 4) * 5 + kind)];
        const double left = pitch * x;
        const double top = pitch * y;
        path.moveTo({left + cut, top});
        path.addLineTo({left + cell - cut, top});
        path.addLineTo({left + cell, top + cut});
        path.addLineTo({left + cell, top + cell - cut});
        path.addLineTo({left + cell - cut, top + cell});
        path.addLineTo({left + cut, top + cell});
        path.addLineTo({left, top + cell - cut});
        path.addLineTo({left, top + cut});
        path.closeSubpath();
    }

    const double U = fresh ? (1 - 0.5 * s.calm) * std::exp(-s.sinceStep / 0.2) : 0;
    const double Z = 1 - 0.3 * s.calm;
    const auto fillKind = [&](std::size_t index, const RGB& colour, double alpha) {
        if (paths[index].isEmpty())
            return;
        context.beginPath();
        context.addPath(paths[index]);
        context.setFillColor(colour.cgColor(alpha));
        context.fillPath(FillRule::winding);
    };
    for (int h = 0; h < 4; ++h) {
        const RGB c = style.spark(h + s.hueBase);
        const RGB base = style.isLight ? c.mixed(style.ink, 0.5) : c.mixed(style.ink, 0.2);
        const RGB target = style.isLight ? style.ink : base.mixed(RGB::white, 0.75);
        const auto at = static_cast<std::size_t>(h * 5);
        fillKind(at + 2, base, 0.12 * Z);
        fillKind(at + 3, base, 0.24 * Z);
        fillKind(at + 4, base, 0.4 * Z);
        fillKind(at, base, 0.9 * Z);
        fillKind(at + 1, base.mixed(target, std::min(std::max(U, 0.0), 1.0)), Z * (0.9 + 0.1 * U));
    }

    // At four per second the flash falls below this after about one second, or after 0.2 seconds
    // once the sound stops.
    if (s.flash > 0.02) {
        if (style.isLight) {
            context.setFillColor(style.ink.cgColor(0.15 * s.flash));
        } else {
            const RGB& ink = style.ink;
            const RGB bright(ink.r + 0.5 * (1 - ink.r), ink.g + 0.5 * (1 - ink.g), ink.b + 0.5 * (1 - ink.b));
            context.setFillColor(bright.cgColor(0.25 * s.flash));
        }
        context.fill(QRectF(0, 0, width, height));
    }
}

double CellsScene::glow() const
{
    return 0.5;
}

} // namespace modernui
