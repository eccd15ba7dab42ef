// The skyline scene: the seeded city, moon and stars, the tallest building, drops and silence,
// the light style, and the palette and layer caches.
#include "ModernUI/Visualizer/Scenes/SkylineScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Loud, with every band at `bars`.
VisualizerInput skylineLoud(float bars, bool drop = false)
{
    // The fields not set here keep what silence() gives them, so a test that wants a beat sets it
    // on the returned value. Passing 0 for `bars` keeps the level loud while the bands ask for no
    // windows, which lets the drop tests see the drop's own effect.
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = 0.6f;
    input.treble = 0.4f;
    input.drop = drop;
    for (auto& bar : input.bars)
        bar = bars;
    return input;
}

QImage skylineRender(SkylineScene& scene, SH::Look look)
{
    // Drawing also fills the scene's cached paints and layers, which is why the scene is taken by
    // non-const reference. A failed render comes back as a null image, so callers can assert on
    // isNull().
    const auto image = SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), 2);
    return image ? *image : QImage();
}

// The pixel under a design point of a 92-point picture at scale 2, unpremultiplied.
QColor skylinePixel(const QImage& image, double x, double y)
{
    // Doubling and truncating turns a design point into a pixel: (46, 74.1) reads pixel (92, 148).
    // The clamp keeps a point on the far edge inside, since 92 would otherwise give column 184 of
    // a picture whose last is 183. The stored channels are multiplied by alpha, so a translucent
    // pixel has to be divided back before its colour can be compared with a style colour.
    return QColor::fromRgba(qUnpremultiply(image.pixel(std::clamp(static_cast<int>(2 * x), 0, image.width() - 1),
                                                       std::clamp(static_cast<int>(2 * y), 0, image.height() - 1))));
}

std::vector<QRectF> skylineRects(const ScenePath& path)
{
    // One bounding box per subpath, in the order the silhouettes were added to the path. The seed
    // test relies on that order when it takes the front one as the first drawn.
    std::vector<QRectF> rects;
    for (const QPolygonF& polygon : path.painterPath().toSubpathPolygons())
        rects.push_back(polygon.boundingRect());
    return rects;
}

} // namespace

TEST(SkylineScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::skyline).size(), 2u);
}

TEST(SkylineScene, CityFromTheSeed)
{
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const SkylineScene scene(seed);
        const auto& s = scene.state();
        ASSERT_GE(s.buildings.size(), 7u) << seed;
        ASSERT_LE(s.buildings.size(), 10u) << seed;
        EXPECT_EQ(s.lit.size(), s.windows.size());
        EXPECT_EQ(s.reach.size(), s.buildings.size());
        // Windows lie in one flat list, and each building owns the half-open range from
        // firstWindow to endWindow. The ranges must follow one another without gaps: if the first
        // building ends at 6, the second starts at 6, and the last end equals the size of the
        // list.
        int next = 0;
        for (std::size_t b = 0; b < s.buildings.size(); ++b) {
            const auto& building = s.buildings[b];
            // y grows downwards, so an upper limit on `top` is a minimum height for the building.
            EXPECT_LE(building.top, 58) << seed;
            EXPECT_GE(building.floors, 1) << seed;
            EXPECT_EQ(building.firstWindow, next);
            EXPECT_GT(building.endWindow, building.firstWindow) << seed; // at least one column
            next = building.endWindow;
            for (int w = building.firstWindow; w < building.endWindow; ++w) {
                const auto& window = s.windows[static_cast<std::size_t>(w)];
                EXPECT_EQ(window.building, static_cast<int>(b));
                EXPECT_LT(window.floor, building.floors);
                EXPECT_GE(window.rect.top(), building.top + 3);
                // No update has run yet, so this is the resting state: late windows burn and the
                // others are dark.
                EXPECT_EQ(s.lit[static_cast<std::size_t>(w)], window.late ? 1.0 : 0.0);
            }
        }
        EXPECT_EQ(next, static_cast<int>(s.windows.size()));
        EXPECT_LE(s.stars.size(), 12u);
        // Stars keep clear of the top left corner, the moon and the buildings. The 0.71 allowed at
        // the moon is the longest shift that rounding can cause: half a unit on both axes moves a
        // point by the square root of 0.5, about 0.707.
        for (const auto& star : s.stars) {
            EXPECT_FALSE(star.x < 30 && star.y < 17) << seed;
            // Rounded after the test, so allow the half unit.
            EXPECT_GE(std::hypot(star.x - s.moon.centre.x(), star.y - s.moon.centre.y()), s.moon.radius + 4 - 0.71)
                << seed;
            for (const auto& building : s.buildings) {
                // The forbidden column is half a unit wider than the building on both sides and
                // reaches 11.5 units above its roof. With a roof at 40, a star at y 28.5 passes
                // and one at 29 fails.
                const bool over = star.x >= building.x - 0.5 && star.x <= building.x + building.width + 0.5
                                  && star.y > building.top - 11.5;
                EXPECT_FALSE(over) << seed;
            }
        }
    }
}

TEST(SkylineScene, EqualSeedsGiveEqualCities)
{
    SkylineScene a(42);
    SkylineScene b(42);
    const SkylineScene other(43);
    EXPECT_EQ(a.state().farRow.painterPath(), b.state().farRow.painterPath());
    EXPECT_EQ(a.state().nearRow.painterPath(), b.state().nearRow.painterPath());
    EXPECT_NE(a.state().nearRow.painterPath(), other.state().nearRow.painterPath());
    ASSERT_EQ(a.state().windows.size(), b.state().windows.size());
    for (std::size_t i = 0; i < a.state().windows.size(); ++i) {
        EXPECT_EQ(a.state().windows[i].rect, b.state().windows[i].rect);
        EXPECT_EQ(a.state().windows[i].late, b.state().windows[i].late);
        EXPECT_EQ(a.state().windows[i].linger, b.state().windows[i].linger);
    }
    EXPECT_EQ(a.state().moon.centre, b.state().moon.centre);
    EXPECT_EQ(a.state().moon.radius, b.state().moon.radius);
    ASSERT_EQ(a.state().stars.size(), b.state().stars.size());
    for (std::size_t i = 0; i < a.state().stars.size(); ++i) {
        EXPECT_EQ(a.state().stars[i].x, b.state().stars[i].x);
        EXPECT_EQ(a.state().stars[i].phase, b.state().stars[i].phase);
    }
    // Equal generator states mean that both scenes have drawn the same amount, so whatever they
    // draw later agrees as well.
    EXPECT_EQ(a.state().random, b.state().random);
    const QImage first = skylineRender(a, SH::Look::dark);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(SH::difference(first, skylineRender(b, SH::Look::dark)), 0);

    // Seed 0 draws from the generator's fixed state: its first far silhouette is the first two draws.
    SceneRandom zero(0);
    // The order of the two draws matters: width first, then height. Any extra draw put before them
    // in the scene would change every seeded city and fail here.
    const double width = std::round(6 + 7 * zero.unit());
    const double height = std::round(22 + 22 * zero.unit());
    const auto far = skylineRects(SkylineScene(0).state().farRow);
    ASSERT_FALSE(far.empty());
    // The silhouette stands on y 74, so its top is 74 less its height: a height of 30 gives a
    // rectangle from 44 down to 74.
    EXPECT_EQ(far.front(), QRectF(-2, 74 - height, width, height));
}

TEST(SkylineScene, SameScriptSameFramesAndSeedsDiffer)
{
    const auto a = SH::run(SH::Visualizer::skyline, 1, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::skyline, 1, SH::Script::breakdownDrop, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::skyline, 2, SH::Script::breakdownDrop, SH::Look::dark);
    // Without this an empty run would skip the loop, and the shots[0] reads below would be out of
    // range.
    ASSERT_FALSE(a.shots.empty());
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        ASSERT_FALSE(a.shots[i].image.isNull());
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    }
    EXPECT_GT(SH::difference(a.shots[0].image, c.shots[0].image), 0);
    EXPECT_GT(SH::coverage(a.shot(SH::dropTick)), 0.2);
}

TEST(SkylineScene, TallestBuildingCarriesTheBeaconAndTheMoonKeepsItsDistance)
{
    int lastIsTallest = 0;
    // The range is wide because the fallback for a city without a suitable tower has to turn up at
    // least once; the count at the end proves that it did.
    for (std::uint64_t seed = 1; seed < 3000; ++seed) {
        const SkylineScene scene(seed);
        const auto& s = scene.state();
        // The smallest `top` is the tallest building, and subtracting begin() turns the iterator
        // into an index.
        const auto tallest = std::min_element(s.buildings.begin(), s.buildings.end(),
                                              [](const auto& l, const auto& r) { return l.top < r.top; })
                             - s.buildings.begin();
        const auto& t = s.buildings[static_cast<std::size_t>(tallest)];
        for (std::size_t i = 0; i < s.buildings.size(); ++i) {
            if (static_cast<std::ptrdiff_t>(i) != tallest) {
                // A margin of 6 rules out ties, so the building that carries the beacon is never
                // in doubt.
                EXPECT_GE(s.buildings[i].top, t.top + 6) << seed;
            }
        }
        // The beacon sits half a unit past the rounded middle of the roof. For x 40 and width 9
        // the middle is 44.5, which rounds to 45 and gives 45.5.
        EXPECT_EQ(s.beacon.x(), std::round(t.x + t.width / 2) + 0.5) << seed;
        // A suitable tower is at least 9 wide with its middle between 36 and 70. If a city has
        // none, the last building has to be the tallest.
        const bool candidate = std::any_of(s.buildings.begin(), s.buildings.end(), [](const auto& b) {
            return b.width >= 9 && b.x + b.width / 2 >= 36 && b.x + b.width / 2 <= 70;
        });
        if (!candidate) {
            EXPECT_EQ(tallest, static_cast<std::ptrdiff_t>(s.buildings.size()) - 1) << seed;
            ++lastIsTallest;
        }
        const double bx = s.beacon.x();
        const double mx = s.moon.centre.x();
        EXPECT_GE(mx, 36) << seed;
        // The moon stands 17 to 30 units from the beacon, to the right of one left of 53 and
        // otherwise to the left, and stays between 36 and 80. A beacon at 45.5 allows 62.5 to
        // 75.5, and one at 60.5 allows 36 to 43.5. The split at 53 keeps the left range from being
        // empty, because 53 - 17 is exactly 36.
        if (bx < 53) {
            EXPECT_GE(mx, bx + 17) << seed;
            EXPECT_LE(mx, std::min(bx + 30, 80.0)) << seed;
        } else {
            EXPECT_GE(mx, std::max(bx - 30, 36.0)) << seed;
            EXPECT_LE(mx, bx - 17) << seed;
        }
        EXPECT_GE(s.moon.centre.y(), 15);
        EXPECT_LT(s.moon.centre.y(), 22);
    }
    EXPECT_GT(lastIsTallest, 0); // the fallback was seen
}

TEST(SkylineScene, DropLightsEveryWindowAndStartsTheSearchlights)
{
    constexpr double dt = 1.0 / 30;
    SkylineScene quiet(8);
    // A copy, not a reference, so that it still holds the old values after the update.
    const auto before = quiet.state();
    // A drop while the scene is inactive must be ignored: no window changes and the searchlight
    // timer stays at 0.
    VisualizerInput softDrop = VisualizerInput::silence();
    softDrop.drop = true;
    quiet.update(softDrop, dt);
    EXPECT_EQ(quiet.state().lit, before.lit);
    EXPECT_EQ(quiet.state().holding, before.holding);
    EXPECT_EQ(quiet.state().searching, 0);

    // Scenes do not copy: each case replays the same opening.
    const auto dropped = [] {
        auto scene = std::make_unique<SkylineScene>(8);
        // One second of loud input raises the activity far enough for the drop to count, which the
        // assertion on 0.5 confirms.
        for (int i = 0; i < 30; ++i)
            scene->update(skylineLoud(0), dt);
        scene->update(skylineLoud(0, true), dt);
        return scene;
    };
    const auto scene = dropped();
    ASSERT_GT(scene->state().activity, 0.5);
    const auto& s = scene->state();
    // The drop's own tick already uses up one step of the seven seconds.
    EXPECT_DOUBLE_EQ(s.searching, 7 - dt);
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
        EXPECT_EQ(s.lit[i], 1);
        // The hold grows with the window's linger: 0.8 gives 0.5 + 0.55 = 1.05 s. Windows that are
        // not late have already lost one step in the drop's tick, while late ones still have the
        // full hold.
        const double hold = 0.5 + 1.1 * s.windows[i].linger / 1.6;
        EXPECT_NEAR(s.holding[i], s.windows[i].late ? hold : hold - dt, 1e-12);
    }
    // The drop lights even windows marked empty, and this makes sure that the city of this seed
    // has some, so that the loop above covered them.
    EXPECT_GT(std::count_if(s.windows.begin(), s.windows.end(), [](const auto& w) { return w.empty; }), 0);

    // Held 0.9 to 1.6 s while loud.
    const auto held = dropped();
    // With the drop's own tick these make 27 ticks, or 0.9 s, the shortest hold, so no window may
    // have dimmed yet. The 30 ticks after them bring the total to 57, or 1.9 s, which is past the
    // longest hold.
    for (int i = 0; i < 26; ++i)
        held->update(skylineLoud(0), dt);
    EXPECT_TRUE(std::all_of(held->state().lit.begin(), held->state().lit.end(), [](double v) { return v == 1; }));
    for (int i = 0; i < 30; ++i)
        held->update(skylineLoud(0), dt);
    // `s` belongs to the first replay, but the seed is the same, so its windows match those of
    // this scene index by index.
    for (std::size_t i = 0; i < s.windows.size(); ++i)
        EXPECT_EQ(held->state().lit[i], s.windows[i].late ? 1.0 : 0.0);

    // Cut to 0.12 s once the music stops.
    const auto cut = dropped();
    // Twelve ticks are 0.4 s, which leaves time after the shortened hold for the windows to go
    // dark. Under the full hold they would still be lit.
    for (int i = 0; i < 12; ++i)
        cut->update(VisualizerInput::silence(), dt);
    for (std::size_t i = 0; i < s.windows.size(); ++i)
        EXPECT_EQ(cut->state().lit[i], s.windows[i].late ? 1.0 : 0.0);

    // 7 s of searchlights: full strength in the middle, none after.
    const auto sweep = dropped();
    // Two seconds after the drop about 5 s remain, well inside the stretch at full strength. The
    // 150 ticks further down bring the total past 7 s, where the timer must stop at exactly 0 and
    // not run negative.
    for (int i = 0; i < 60; ++i)
        sweep->update(skylineLoud(0), dt);
    EXPECT_NEAR(sweep->searchlightEnvelope(), 1, 1e-9);
    for (int i = 0; i < 150; ++i)
        sweep->update(skylineLoud(0), dt);
    EXPECT_EQ(sweep->state().searching, 0);
    EXPECT_EQ(sweep->searchlightEnvelope(), 0);

    // The scripted drop: searchlights from the drop tick on.
    SkylineScene scripted(8);
    SH::Options options;
    options.shots = {SH::dropTick + 10};
    const auto run = SH::run(scripted, SH::Script::breakdownDrop, SH::Look::dark, options);
    // The run advances the scene it is given to the end of the script, so the timer has lost every
    // tick from the drop tick on, that one included.
    EXPECT_NEAR(scripted.state().searching, 7 - (SH::length(SH::Script::breakdownDrop) - SH::dropTick) * SH::tick,
                1e-9);
    EXPECT_GT(SH::coverage(run.shot(SH::dropTick + 10)), 0.2);
}

TEST(SkylineScene, SearchlightsDimTheStars)
{
    constexpr double dt = 1.0 / 30;
    SkylineScene scene(8);
    for (int i = 0; i < 30; ++i)
        scene.update(skylineLoud(0), dt);
    // Taken before the drop, as the reference for the star brightness without searchlights.
    const QImage calm = skylineRender(scene, SH::Look::dark);
    scene.update(skylineLoud(0, true), dt);
    for (int i = 0; i < 60; ++i)
        scene.update(skylineLoud(0), dt);
    ASSERT_NEAR(scene.searchlightEnvelope(), 1, 1e-9);
    const QImage searching = skylineRender(scene, SH::Look::dark);
    const auto& s = scene.state();
    // The beams as drawn, to find stars outside them and outside the moon's glow.
    std::vector<QPolygonF> beams;
    // The beams pivot at x 27 and 66 on the shore line and swing up to 0.55 radians to either
    // side, the second one offset in phase. At sweepPhase 2 the first is at its limit, with its
    // tip near (81.9, -15.5). `side` is perpendicular to the beam and 9 long, so the beam is 18
    // wide along its whole length. These numbers must follow the scene's own drawing, or stars
    // under a beam would be measured.
    for (const auto& [bx, phi] : {std::pair{27.0, 0.0}, std::pair{66.0, 0.8 * std::numbers::pi}}) {
        const double theta = 0.55 * std::sin(std::numbers::pi / 4 * s.sweepPhase + phi);
        const QPointF tip(bx + 105 * std::sin(theta), 74 - 105 * std::cos(theta));
        const QPointF side(9 * std::cos(theta), 9 * std::sin(theta));
        beams.push_back(QPolygonF({QPointF(bx, 74) + side, tip + side, tip - side, QPointF(bx, 74) - side}));
    }
    int checked = 0;
    for (const auto& star : s.stars) {
        // The glow adds its own alpha to the pixels around the moon, so stars within 2.6 radii and
        // a small margin cannot be measured.
        if (std::hypot(star.x - s.moon.centre.x(), star.y - s.moon.centre.y()) < 2.6 * s.moon.radius + 2)
            continue;
        if (std::any_of(beams.begin(), beams.end(), [&](const QPolygonF& beam) {
                return beam.containsPoint(QPointF(star.x, star.y), Qt::OddEvenFill);
            }))
            continue;
        const int a = skylinePixel(calm, star.x, star.y).alpha();
        const int b = skylinePixel(searching, star.x, star.y).alpha();
        // A star's alpha is 0.7 of full, about 178. At full envelope the searchlights take it to
        // 0.7 of that, about 125.
        EXPECT_NEAR(a, 0.7 * 255, 2);
        EXPECT_NEAR(b, 0.7 * 0.7 * 255, 2);
        ++checked;
    }
    // Fails if the moon and the beams ruled out every star, since the loop would then have tested
    // nothing.
    EXPECT_GT(checked, 0);
}

TEST(SkylineScene, SilenceStopsTheCity)
{
    constexpr double dt = 1.0 / 30;
    SkylineScene scene(5);
    for (int i = 0; i < 60; ++i) {
        auto input = skylineLoud(1);
        input.beat = i % 15 == 0;
        scene.update(input, dt);
    }
    // Loud full bands reach every floor.
    for (std::size_t i = 0; i < scene.state().windows.size(); ++i) {
        // Full bands do not have to light a window marked empty, so those are skipped here.
        if (!scene.state().windows[i].empty) {
            EXPECT_EQ(scene.state().lit[i], 1);
        }
    }
    for (const auto& input : SH::inputs(SH::Script::steady120))
        scene.update(input, SH::tick);
    // The ripple must have moved before the silence; otherwise finding it unchanged later would
    // prove nothing.
    ASSERT_GT(scene.state().ripple, 0);
    for (const auto& input : SH::inputs(SH::Script::silence))
        scene.update(input, SH::tick);
    const auto before = scene.state();
    EXPECT_LT(before.activity, 1e-6);
    // A beat and a wrapping groove are what would normally set things off. With the activity
    // almost gone neither may light a window, restart the blink or move the stars and the water.
    VisualizerInput beat = VisualizerInput::silence();
    beat.beat = true;
    beat.groove = 0.9;
    scene.update(beat, dt);
    beat.groove = 0.1; // the phase wraps
    scene.update(beat, dt);
    const auto& s = scene.state();
    for (std::size_t i = 0; i < s.windows.size(); ++i)
        EXPECT_EQ(s.lit[i], s.windows[i].late ? 1.0 : 0.0);
    EXPECT_LE(s.blink, before.blink);
    EXPECT_LT(s.blink, 0.01);
    // The tolerance is needed because the activity only decays towards 0, so a tiny movement can
    // remain.
    for (std::size_t i = 0; i < s.stars.size(); ++i)
        EXPECT_NEAR(s.stars[i].phase, before.stars[i].phase, 1e-6);
    EXPECT_NEAR(s.ripple, before.ripple, 1e-6);
    for (const double reach : s.reach)
        EXPECT_LT(reach, 1e-5);
    // Shows that the city has late windows, so the lit check above also covered those that stay on
    // in silence.
    EXPECT_TRUE(std::any_of(s.windows.begin(), s.windows.end(), [](const auto& w) { return w.late; }));
}

TEST(SkylineScene, BadTicksMoveNothing)
{
    SkylineScene scene(3);
    for (int i = 0; i < 30; ++i)
        scene.update(skylineLoud(1), 1.0 / 30);
    const auto before = scene.state();
    // NaN fails every comparison, so a plain test for dt <= 0 would let it through. It would then
    // spread into the activity, and the equality checks below would fail.
    for (const double dt : {std::nan(""), -1.0, 0.0, -std::numeric_limits<double>::infinity()})
        scene.update(skylineLoud(1), dt);
    EXPECT_EQ(scene.state().activity, before.activity);
    EXPECT_EQ(scene.state().ripple, before.ripple);
    EXPECT_EQ(scene.state().holding, before.holding);
}

TEST(SkylineScene, LightStyle)
{
    constexpr double dt = 1.0 / 30;
    // Two scenes with the same seed and the same input, so the pictures differ only by the look.
    // The beat comes in the last tick so that the beacon is still bright when it is drawn.
    const auto beaming = [] {
        auto scene = std::make_unique<SkylineScene>(11);
        for (int i = 0; i < 45; ++i)
            scene->update(skylineLoud(0.8f), dt);
        auto beat = skylineLoud(0.8f);
        beat.beat = true;
        scene->update(beat, dt);
        return scene;
    };
    const auto darkScene = beaming();
    const auto lightScene = beaming();
    SkylineScene& dark = *darkScene;
    SkylineScene& light = *lightScene;
    ASSERT_GT(dark.state().blink, 0.8);
    const QImage darkFrame = skylineRender(dark, SH::Look::dark);
    const QImage lightFrame = skylineRender(light, SH::Look::light);
    const auto& s = light.state();

    // The layers exist only after a draw, so this has to come after both renders.
    ASSERT_TRUE(s.layers);
    EXPECT_TRUE(s.layers->haze.image.isNull());
    EXPECT_FALSE(dark.state().layers->haze.image.isNull());
    EXPECT_FALSE(s.paints->haze);

    // No moon glow: just above the disc the light picture is empty.
    const QPointF aboveMoon = s.moon.centre - QPointF(0, s.moon.radius + 1.5);
    EXPECT_GT(skylinePixel(darkFrame, aboveMoon.x(), aboveMoon.y()).alpha(), 0);
    EXPECT_EQ(skylinePixel(lightFrame, aboveMoon.x(), aboveMoon.y()).alpha(), 0);

    // No beacon glow, and a dark red lamp.
    const QPointF beside = s.beacon + QPointF(0, -3.5);
    // A star this close to the sample point would leave alpha there in both looks and hide whether
    // the beacon glows, so the check is then skipped.
    const bool starNear = std::any_of(s.stars.begin(), s.stars.end(), [&](const auto& star) {
        return std::hypot(star.x - beside.x(), star.y - beside.y()) < 1.5;
    });
    if (!starNear) {
        EXPECT_GT(skylinePixel(darkFrame, beside.x(), beside.y()).alpha(), 0);
        EXPECT_EQ(skylinePixel(lightFrame, beside.x(), beside.y()).alpha(), 0);
    }
    const QColor lamp = skylinePixel(lightFrame, s.beacon.x(), s.beacon.y() - 1.2);
    EXPECT_NEAR(lamp.redF(), 0.7, 0.02);
    EXPECT_NEAR(lamp.greenF(), 0.08, 0.02);
    EXPECT_NEAR(lamp.blueF(), 0.1, 0.02);

    // Water, reflections and shore line all in the ink.
    const RGB ink = SH::style(SH::Look::light).ink;
    int reflections = 0;
    // Starts at pixel row 151, just below y 75, to stay clear of the shore line at 74.
    for (int y = 2 * 75 + 1; y < lightFrame.height(); ++y) {
        for (int x = 0; x < lightFrame.width(); ++x) {
            const QColor c = QColor::fromRgba(qUnpremultiply(lightFrame.pixel(x, y)));
            ASSERT_GT(c.alpha(), 0);
            // Colours are stored in 8 bits after multiplying by alpha. At alpha 32 one stored step
            // is about 0.03 of the colour, as much as the tolerance below, so fainter pixels
            // cannot be compared reliably.
            if (c.alpha() < 32)
                continue;
            EXPECT_NEAR(c.redF(), ink.r, 0.03);
            EXPECT_NEAR(c.greenF(), ink.g, 0.03);
            EXPECT_NEAR(c.blueF(), ink.b, 0.03);
            // Only pixels clearly above an alpha of 0.16 count, which here means 49 or more.
            if (c.alpha() > 0.16 * 255 + 8)
                ++reflections;
        }
    }
    EXPECT_GT(reflections, 0);
    const QColor shore = skylinePixel(lightFrame, 46, 74.1);
    EXPECT_NEAR(shore.redF(), ink.r, 0.03);
}

TEST(SkylineScene, PaintsAndLayersCaches)
{
    SkylineScene scene(2);
    auto bitmap = BitmapContext::make(184, 184);
    ASSERT_TRUE(bitmap);
    // The scene takes its raster scale from the context, so this scaling is what makes the layers
    // come out at scale 2.
    bitmap->context().scaleBy(2, 2);
    const SceneStyle base = SceneStyle::standard();
    const auto shifted = [&](double by) {
        SceneStyle style = base;
        // Red moves towards the middle so that it stays within 0 to 1: shifting by 0.03 turns 0.9
        // into 0.87 and 0.2 into 0.23.
        style.ink = RGB(style.ink.r > 0.5 ? style.ink.r - by : style.ink.r + by, style.ink.g, style.ink.b);
        return style;
    };

    // With no width there is nothing to rasterise, so the paints are cached but the layers are not
    // created.
    scene.draw(bitmap->context(), QSizeF(0, 92), base);
    EXPECT_TRUE(scene.state().paints && scene.state().paints->style == base);
    EXPECT_FALSE(scene.state().layers);

    scene.draw(bitmap->context(), QSizeF(92, 92), base);
    ASSERT_TRUE(scene.state().layers);
    EXPECT_EQ(scene.state().layers->scale, 2);
    EXPECT_EQ(scene.state().layers->style, base);

    // A small change repaints but keeps the rasters.
    scene.draw(bitmap->context(), QSizeF(92, 92), shifted(0.01));
    EXPECT_EQ(scene.state().paints->style, shifted(0.01));
    EXPECT_EQ(scene.state().layers->style, base);

    SceneStyle moreSparks = base;
    moreSparks.sparks.push_back(moreSparks.sparks.front());
    SceneStyle flipped = base;
    flipped.isLight = true;
    // The order matters, because each style is compared with the one cached by the draw before it.
    // Going back to `base` between the changes means that each is tested alone: a larger ink
    // shift, one more spark and the light flag must all rebuild the rasters.
    for (const SceneStyle& style : {shifted(0.03), base, moreSparks, base, flipped}) {
        scene.draw(bitmap->context(), QSizeF(92, 92), style);
        EXPECT_EQ(scene.state().paints->style, style);
        EXPECT_EQ(scene.state().layers->style, style);
    }

    // The device scale counts, the stretch included.
    auto wide = BitmapContext::make(184, 92);
    ASSERT_TRUE(wide);
    // This context has no scaling of its own. At 92 by 92 the scale is therefore 1, and at 184 by
    // 92 the doubled width alone raises it to 2, giving a city raster of 92 * 2 = 184 pixels.
    scene.draw(wide->context(), QSizeF(92, 92), base);
    EXPECT_EQ(scene.state().layers->scale, 1);
    scene.draw(wide->context(), QSizeF(184, 92), base);
    EXPECT_EQ(scene.state().layers->scale, 2);
    EXPECT_EQ(scene.state().layers->city.image.width(), 184);
}

TEST(SkylineScene, OversizedLayersAreLeftOut)
{
    const SkylineScene scene(4);
    const auto p = SkylineScene::paints(SceneStyle::standard());
    const auto layers = scene.makeLayers(p, 50); // the city would be 4600 pixels wide
    // The size limit applies to each layer by itself: the city and the haze are dropped, while the
    // smaller moon is still made.
    EXPECT_TRUE(layers.city.image.isNull());
    EXPECT_TRUE(layers.haze.image.isNull());
    EXPECT_FALSE(layers.moon.image.isNull());
    // A scale of 0 must give null images too.
    const auto none = scene.makeLayers(p, 0);
    EXPECT_TRUE(none.moon.image.isNull());
}

TEST(SkylineScene, SingleSparkTints)
{
    SceneStyle style = SceneStyle::standard();
    // With a single spark there is no second one to read, so every tint has to come from the
    // first, mixed with white by 0.2.
    style.sparks.resize(1);
    const auto p = SkylineScene::paints(style);
    for (const RGB& tint : p.tints) {
        EXPECT_EQ(tint, style.sparks[0].mixed(RGB(1, 1, 1), 0.2));
    }
}
