// The cells scene: its seeded layout, the generation rule and hash, the stuck reseed, half time,
// the drop's glider ring, planting limits and the drawing of tall and empty areas.
#include "ModernUI/Visualizer/Scenes/CellsScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double cellsTick = 1.0 / 30;

// The groove is a phase, and a groove beat is its fall from a high to a low value. Repeating one
// value therefore sounds without advancing the beat count.
VisualizerInput cellsSound(double groove, bool beat = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.4f;
    input.groove = groove;
    input.beat = beat;
    return input;
}

// One groove beat: the phase climbs, then wraps.
void cellsGrooveBeat(CellsScene& scene, VisualizerInput input = cellsSound(0))
{
    // Replaces whatever groove the caller passed; the other fields are kept, and the caller's own
    // input is untouched because this is a copy. The climb to 0.9 is no beat, the fall to 0.1 is
    // one, so each call counts exactly one.
    input.groove = 0.9;
    scene.update(input, cellsTick);
    input.groove = 0.1;
    scene.update(input, cellsTick);
}

CellsScene::State cellsEmpty()
{
    // Starts from a real seeded state so that the generator and hues are valid, then clears the
    // cells together with what is derived from them. A stale population would mislead the planting
    // limit, and stale hashes could pass for a repeated pattern.
    CellsScene::State state = CellsScene(1).state();
    state.alive.fill(0);
    state.age.fill(0);
    state.afterglow.fill(0);
    state.population = 0;
    state.history.clear();
    state.stuck = 0;
    return state;
}

void cellsPut(CellsScene::State& state, int x, int y)
{
    // Row by row, 23 cells wide: (10, 11) is index 11 * 23 + 10 = 263.
    const auto i = static_cast<std::size_t>(y * CellsScene::side + x);
    // Counts a cell once even if it is put twice, which keeps the population equal to the number
    // of live cells.
    if (!state.alive[i])
        ++state.population;
    state.alive[i] = 1;
}

// Recomputes the pattern's hash independently, to compare with the scene's history. It takes in
// the indices of live cells in ascending order and nothing else, so a still life keeps its hash
// while its cells grow older. A change to the scene's hash has to be repeated here.
std::uint64_t cellsHash(const CellsScene::State& state)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < state.alive.size(); ++i)
        if (state.alive[i])
            hash = (hash ^ i) * 0x100000001B3ull;
    return hash;
}

// Recounts the grid to check the population the scene keeps alongside it; summing works because a
// cell is 0 or 1.
int cellsLive(const CellsScene::State& state)
{
    int n = 0;
    for (const auto a : state.alive)
        n += a;
    return n;
}

} // namespace

TEST(CellsScene, SeedLaysOutStillLifesClearOfTheCorners)
{
    for (const std::uint64_t seed : {1u, 2u, 3u, 99u}) {
        const CellsScene scene(seed);
        const auto& s = scene.state();
        EXPECT_EQ(s.population, cellsLive(s));
        // At least six shapes of at least four cells each.
        EXPECT_GE(s.population, 6 * 4);
        EXPECT_EQ(s.sinceStep, 10);
        std::vector<int> hues;
        for (int i = 0; i < CellsScene::cellCount; ++i) {
            const auto ci = static_cast<std::size_t>(i);
            if (!s.alive[ci])
                continue;
            EXPECT_EQ(s.age[ci], 9);
            const int x = i % 23;
            const int y = i / 23;
            EXPECT_FALSE((x < 5 || x >= 19) && (y < 5 || y > 18)) << x << "," << y;
            // The top left keeps a larger area free than the other corners: columns 0 to 7 in rows
            // 0 to 5.
            EXPECT_FALSE(x <= 7 && y < 6);
            hues.push_back(s.hue[ci]);
        }
        // Sorting and dropping repeats turns the list into the set of hues in use.
        std::sort(hues.begin(), hues.end());
        hues.erase(std::unique(hues.begin(), hues.end()), hues.end());
        EXPECT_EQ(hues, (std::vector<int>{0, 1, 2, 3})); // six shapes or more cycle through all four
        EXPECT_GE(s.hueBase, 0);
        EXPECT_LT(s.hueBase, 4);
        const CellsScene again(seed);
        EXPECT_EQ(again.state().alive, s.alive);
        EXPECT_EQ(again.state().hue, s.hue);
    }
    EXPECT_NE(CellsScene(1).state().alive, CellsScene(2).state().alive);
    EXPECT_EQ(CellsScene(1).glow(), 0.5);
}

TEST(CellsScene, LoneBlinkerStallsAndGetsASeed)
{
    CellsScene::State start = cellsEmpty();
    cellsPut(start, 10, 11);
    cellsPut(start, 11, 11);
    cellsPut(start, 12, 11);
    CellsScene scene(start);
    cellsGrooveBeat(scene);
    EXPECT_EQ(scene.state().population, 3);
    // Three cells count as stuck from the first step, although there is no earlier hash to match.
    // The still lifes of the next test, with more than 17 cells, get 0 at that point.
    EXPECT_EQ(scene.state().stuck, 1);
    // The row of three has turned into a column, and the newest hash must describe the grid after
    // the step, not before it.
    EXPECT_EQ(scene.state().history.back(), cellsHash(scene.state()));
    EXPECT_NE(scene.state().alive, start.alive);
    cellsGrooveBeat(scene);
    EXPECT_EQ(scene.state().alive, start.alive); // period 2
    EXPECT_EQ(scene.state().stuck, 2);
    EXPECT_EQ(scene.state().history.size(), 2u);
    cellsGrooveBeat(scene);
    // The third stuck step plants a seed and starts the count again.
    EXPECT_EQ(scene.state().stuck, 0);
    EXPECT_GT(scene.state().population, 3); // an R-pentomino or an acorn was planted
    EXPECT_EQ(scene.state().population, cellsLive(scene.state()));
    // The larger of the two seeds has seven cells, so more than ten would mean that two were
    // planted.
    EXPECT_LE(scene.state().population, 3 + 7);
}

TEST(CellsScene, StillLifesOnGrooveBeatsReseedOnTheFourthStep)
{
    CellsScene scene(4);
    const auto start = scene.state().alive;
    // Enough cells that the small population of the blinker test plays no part; here repetition
    // alone makes the pattern stuck.
    ASSERT_GT(scene.state().population, 17);
    // The first step has nothing to compare with; the second and third repeat a known hash. The
    // pattern itself must not change meanwhile, which also shows that silent bars plant nothing.
    for (const int expected : {0, 1, 2}) {
        cellsGrooveBeat(scene);
        EXPECT_EQ(scene.state().stuck, expected);
        EXPECT_EQ(scene.state().alive, start);
        EXPECT_EQ(scene.state().history.back(), cellsHash(scene.state()));
    }
    // The first live cell was seeded with age 9 and has survived three steps.
    EXPECT_EQ(scene.state().age[static_cast<std::size_t>(std::find(start.begin(), start.end(), 1) - start.begin())],
              12);
    cellsGrooveBeat(scene);
    EXPECT_EQ(scene.state().stuck, 0);
    EXPECT_NE(scene.state().alive, start);
    EXPECT_EQ(scene.state().beatIndex, 4);
    // Five steps at most: the history keeps four hashes.
    cellsGrooveBeat(scene);
    EXPECT_EQ(scene.state().history.size(), 4u);
}

TEST(CellsScene, SilenceNeverStepsAndAfterglowFades)
{
    CellsScene scene(5);
    VisualizerInput dropping = cellsSound(0.5);
    dropping.drop = true;
    // The groove stays at one value, so the drop is the only event: it replaces the grid with
    // eight gliders of five cells and leaves the erased cells glowing at 1.
    scene.update(dropping, cellsTick);
    ASSERT_EQ(scene.state().population, 40);
    const auto alive = scene.state().alive;
    float before = 0;
    std::size_t glowing = 0;
    // Picks a cell the drop has erased; the variable before doubles as the sign that one was
    // found.
    for (std::size_t i = 0; i < alive.size(); ++i)
        if (scene.state().afterglow[i] == 1) {
            glowing = i;
            before = 1;
        }
    ASSERT_EQ(before, 1);
    VisualizerInput quiet = VisualizerInput::silence();
    quiet.groove = 0.9;
    scene.update(quiet, 0.05);
    // The glow fades with a time constant of 0.07 s, leaving exp(-0.714), about 0.49, after this
    // frame.
    EXPECT_NEAR(scene.state().afterglow[glowing], std::exp(-0.05 / 0.07), 1e-6);
    // The phase wraps again and again here, which would count beats if there were sound.
    for (int i = 0; i < 40; ++i) {
        quiet.groove = i % 2 ? 0.9 : 0.1;
        scene.update(quiet, cellsTick);
    }
    EXPECT_EQ(scene.state().alive, alive);
    EXPECT_EQ(scene.state().beatIndex, 0);
    // After 1.3 s the decay alone would still leave a few billionths, so an exact 0 means that
    // tiny values are cut off.
    EXPECT_EQ(scene.state().afterglow[glowing], 0);
    EXPECT_EQ(scene.state().activity, 0);
}

TEST(CellsScene, HalfTimeStepsOnEvenBeatsAndPlantsOnce)
{
    CellsScene scene(6);
    VisualizerInput input = cellsSound(0);
    input.level = 0.8f;
    input.breakdown = 0.7f;
    // Two bars stand well above the rest, so there is more than one candidate for planting, yet
    // the draws counted below allow for one shape.
    for (std::size_t i = 0; i < input.bars.size(); ++i)
        input.bars[i] = i == 3 || i == 14 ? 0.9f : 0.1f;
    scene.update(input, cellsTick);
    EXPECT_TRUE(scene.state().halfTime);
    const auto population = scene.state().population;
    // A copy of the generator shows whether anything was planted: planting draws numbers, so an
    // unchanged state means that none was tried.
    const auto random = scene.state().random;
    cellsGrooveBeat(scene, input);
    EXPECT_EQ(scene.state().beatIndex, 1);
    EXPECT_GT(scene.state().sinceStep, 0.05); // odd: no step
    EXPECT_EQ(scene.state().random, random);
    EXPECT_EQ(scene.state().population, population);
    cellsGrooveBeat(scene, input);
    EXPECT_EQ(scene.state().beatIndex, 2);
    // The step falls in the last update, one tick of 0.033 s ago at most.
    EXPECT_LE(scene.state().sinceStep, 0.04);
    auto fourDraws = random;
    for (int i = 0; i < 4; ++i)
        fourDraws.next();
    EXPECT_EQ(scene.state().random, fourDraws); // one shape: x, y, pick and orientation
    EXPECT_GT(scene.state().population, population);

    // Half time has two thresholds: 0.45 lies between them and keeps the state that 0.7 switched
    // on, and 0.2 ends it. A breakdown hovering near one value therefore cannot make the scene
    // flip back and forth.
    input.breakdown = 0.45f; // in between keeps it
    scene.update(input, cellsTick);
    EXPECT_TRUE(scene.state().halfTime);
    input.breakdown = 0.2f;
    scene.update(input, cellsTick);
    EXPECT_FALSE(scene.state().halfTime);
}

TEST(CellsScene, DropFiresEightGlidersAndQuietsPlanting)
{
    CellsScene scene(7);
    const auto before = scene.state().alive;
    VisualizerInput input = cellsSound(0.5);
    for (auto& bar : input.bars)
        bar = 0.1f;
    // One loud bar throughout, so the quiet beats below hold back a planting that would otherwise
    // happen.
    input.bars[5] = 0.9f;
    input.drop = true;
    input.breakdown = 0.5f;
    scene.update(input, cellsTick);
    const auto& s = scene.state();
    EXPECT_EQ(s.flash, 1);
    EXPECT_TRUE(s.dropLock);
    EXPECT_FALSE(s.halfTime);
    EXPECT_EQ(s.quiet, 6);
    // The old hashes describe a grid that no longer exists, so they go with it.
    EXPECT_TRUE(s.history.empty());
    EXPECT_EQ(s.population, 40);
    std::array<int, 4> perHue{};
    for (int i = 0; i < CellsScene::cellCount; ++i) {
        const auto ci = static_cast<std::size_t>(i);
        if (s.alive[ci]) {
            ++perHue[s.hue[ci]];
            // Distance from the centre cell (11, 11): the gliders form a ring that leaves the
            // middle empty and stays off the border.
            const double r = std::hypot(i % 23 - 11, i / 23 - 11);
            EXPECT_GE(r, 4.5);
            EXPECT_LE(r, 9.5);
        } else if (before[ci]) {
            EXPECT_EQ(s.afterglow[ci], 1);
        }
    }
    // Eight gliders over four hues make two per hue, with five cells each.
    EXPECT_EQ(perHue, (std::array<int, 4>{10, 10, 10, 10}));

    input.drop = false;
    for (int beat = 1; beat <= 6; ++beat) {
        const auto random = scene.state().random;
        input.groove = 0.9;
        input.beat = false;
        scene.update(input, cellsTick);
        // The phase wrap and the beat flag arrive in the same frame and must count as one beat, or
        // the quiet count would fall by two.
        input.groove = 0.1;
        input.beat = true;
        scene.update(input, cellsTick);
        EXPECT_EQ(scene.state().quiet, 6 - beat);
        // The sixth beat brings the count to 0 and may plant in that same frame; on the five
        // before it the generator must stay untouched.
        if (beat < 6)
            EXPECT_EQ(scene.state().random, random) << beat;
        else
            EXPECT_NE(scene.state().random, random);
    }
    EXPECT_GT(scene.state().flash, 0);
    EXPECT_LT(scene.state().flash, 1);
}

TEST(CellsScene, CrowdedGridPlantsNothing)
{
    CellsScene::State start = cellsEmpty();
    // Twenty blocks of 2 by 2, five across and four down, at a spacing of 4. The two empty cells
    // between neighbours keep each block a still life.
    for (int b = 0; b < 20; ++b)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                cellsPut(start, (b % 5) * 4 + 1 + dx, (b / 5) * 4 + 1 + dy);
    ASSERT_EQ(start.population, 80);
    CellsScene scene(start);
    VisualizerInput input = cellsSound(0, true);
    input.level = 0.9f;
    for (auto& bar : input.bars)
        bar = 0.9f;
    scene.update(input, cellsTick);
    // The crowd limit has to be tested before any draw; a shape drawn and then rejected would
    // leave the generator changed.
    EXPECT_EQ(scene.state().random, start.random);
    EXPECT_EQ(scene.state().population, 80);
}

TEST(CellsScene, TallAreaKeepsTheGridSquareAtTheTop)
{
    CellsScene scene(8);
    const auto still = SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 184), 1);
    ASSERT_TRUE(still.has_value());
    EXPECT_GT(SH::coverage(still->copy(0, 0, 92, 92)), 0.01);
    // The lower half lies outside the square grid, so it stays empty as long as no flash is
    // showing.
    EXPECT_EQ(SH::coverage(still->copy(0, 92, 92, 92), 1), 0);

    VisualizerInput dropping = cellsSound(0.5);
    dropping.drop = true;
    scene.update(dropping, cellsTick);
    const auto flashed = SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 184), 1);
    ASSERT_TRUE(flashed.has_value());
    // The flash of a drop covers the whole area, including the part below the grid.
    EXPECT_EQ(SH::coverage(flashed->copy(0, 92, 92, 92), 1), 1);

    auto bitmap = BitmapContext::make(10, 10);
    ASSERT_TRUE(bitmap);
    // An area of size 0 would give cells of size 0; the draw has to leave the bitmap blank.
    scene.draw(bitmap->context(), QSizeF(0, 0), SH::style(SH::Look::dark));
    EXPECT_EQ(SH::coverage(bitmap->makeImage(), 1), 0);
}

TEST(CellsScene, BadTimeStepsMoveNothing)
{
    CellsScene scene(9);
    // One good frame moves the values off their start, and repeating its groove leaves the time
    // step as the one thing that could change them.
    scene.update(cellsSound(0.2), cellsTick);
    const auto before = scene.state();
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()})
        scene.update(cellsSound(0.2), dt);
    EXPECT_EQ(scene.state().sinceStep, before.sinceStep);
    EXPECT_EQ(scene.state().activity, before.activity);
    EXPECT_EQ(scene.state().afterglow, before.afterglow);
    EXPECT_EQ(scene.state().usual, before.usual);
}

TEST(CellsScene, DeterministicForItsSeed)
{
    const auto a = SH::run(SH::Visualizer::cells, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::cells, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::cells, 8, SH::Script::breakdownDrop, SH::Look::dark);
    ASSERT_FALSE(a.shots.empty());
    for (std::size_t i = 0; i < a.shots.size(); ++i)
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    // The first shots already differ, since the seed decides the opening layout.
    EXPECT_GT(SH::difference(a.shots[0].image, c.shots[0].image), 0);
}

TEST(CellsScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::cells).size(), 2u);
}
