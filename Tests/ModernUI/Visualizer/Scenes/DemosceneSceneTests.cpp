// The demoscene scene: the plasma's tables and clocks, the copper bars, the flash and the caption
// scroller's layout, settling and drawing.
#include "ModernUI/Visualizer/Scenes/DemosceneScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Level, bass and beat are all that differ from silence. No caption is set here; a test that cares
// about the text during sound fills it in afterwards.
VisualizerInput demoSound(bool beat = false, float bass = 0.5f)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = bass;
    input.beat = beat;
    return input;
}

// Time passes but the level stays silent, which is what lets the plasma freeze and the scroller
// settle. An empty caption selects the scene's default text; a single space is the way to get no
// letters.
VisualizerInput demoQuiet(const std::string& caption = "")
{
    VisualizerInput input = VisualizerInput::silence();
    input.caption = caption;
    return input;
}

// A frame that can't be made comes back as a null image, so callers can test isNull. With the
// default size and scale one pixel equals one unit of the 92 units that the scroller is laid out
// in.
QImage demoRender(DemosceneScene& scene, const SceneStyle& style, QSizeF size = QSizeF(92, 92), double scale = 1)
{
    const auto image = SceneRenderer::renderScene(scene, style, size, scale);
    return image ? *image : QImage();
}

// The typographic width of the laid-out text.
double demoWidth(const DemosceneScene& scene)
{
    return scene.state().period - DemosceneScene::gap;
}

// With every colour of the style the same grey, colour in a picture can only come from a glyph
// that brings its own.
SceneStyle demoGrey()
{
    const RGB grey(0.5, 0.5, 0.5);
    return SceneStyle(grey, grey, grey, {grey}, grey, grey, false);
}

// Measures the spread between the strongest and weakest channel. (120, 110, 100) spreads 20 and
// still counts as grey, while (200, 100, 100) spreads 100 and counts as coloured.
bool demoColoured(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::max({r, g, b}) - std::min({r, g, b}) > 24;
}

} // namespace

// The table holds one turn in 1024 steps with a height of 64, so a quarter turn is entry 256 and
// three quarters are entry 768.
TEST(DemosceneScene, SineTable)
{
    const DemosceneScene scene(1);
    ASSERT_EQ(scene.state().sine.size(), 1024u);
    EXPECT_EQ(scene.state().sine[0], 0);
    EXPECT_EQ(scene.state().sine[256], 64);
    EXPECT_EQ(scene.state().sine[768], -64);
}

// Two scenes from one seed must agree in each value, and the ranges are half-open: the first step
// may be 18 but not 32. Bar colours follow one another from the first bar's.
TEST(DemosceneScene, SetUpFromTheSeed)
{
    for (const std::uint64_t seed : {0ull, 1ull, 99ull}) {
        const DemosceneScene a(seed);
        const DemosceneScene b(seed);
        const auto& s = a.state();
        EXPECT_EQ(s.steps, b.state().steps);
        EXPECT_EQ(s.phases, b.state().phases);
        EXPECT_EQ(s.rates, b.state().rates);
        EXPECT_EQ(s.orbit, b.state().orbit);
        EXPECT_EQ(s.bars, b.state().bars);
        EXPECT_EQ(s.cycle, b.state().cycle);
        EXPECT_TRUE(s.steps[0] >= 18 && s.steps[0] < 32);
        EXPECT_TRUE(s.steps[1] >= 16 && s.steps[1] < 30);
        EXPECT_TRUE(s.steps[2] >= 10 && s.steps[2] < 20);
        EXPECT_TRUE(s.steps[3] >= 22 && s.steps[3] < 36);
        EXPECT_TRUE(s.rates[1] >= -120 && s.rates[1] < -70);
        EXPECT_TRUE(s.cycle >= 0 && s.cycle < 256);
        ASSERT_EQ(s.bars.size(), 3u);
        EXPECT_EQ(s.bars[0].phase, 0);
        EXPECT_EQ(s.bars[1].colour, s.bars[0].colour + 1);
        EXPECT_EQ(s.bars[2].colour, s.bars[0].colour + 2);
        EXPECT_TRUE(s.bars[2].phase >= 0.6 && s.bars[2].phase < 0.7);
        EXPECT_EQ(a.glow(), 0);
    }
    EXPECT_NE(DemosceneScene(1).state().phases, DemosceneScene(2).state().phases);
}

TEST(DemosceneScene, SilenceFreezesThePlasmaButFollowsTheBreakdown)
{
    DemosceneScene scene(3);
    for (int i = 0; i < 30; ++i)
        scene.update(demoSound(), 1.0 / 30);
    const double energy = scene.state().energy;
    VisualizerInput quiet = demoQuiet();
    quiet.breakdown = 1;
    scene.update(quiet, 0.05);
    // One silent step of 0.05 s scales the energy by exp(-0.625), about 0.54. The formula holds
    // for a single step, so it is checked before the longer silence.
    EXPECT_NEAR(scene.state().energy, energy * std::exp(-0.05 / 0.08), 1e-12);
    // Two seconds are 25 time constants of 0.08 s, which leaves about 1e-11 of the energy. The
    // clocks still creep by that remainder, hence the small tolerances below instead of equality.
    for (int i = 0; i < 60; ++i)
        scene.update(quiet, 1.0 / 30);
    const auto phases = scene.state().phases;
    const double cycle = scene.state().cycle;
    const double barTime = scene.state().barTime;
    const double calm = scene.state().calm;
    for (int i = 0; i < 30; ++i)
        scene.update(quiet, 1.0 / 30);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(scene.state().phases[i], phases[i], 1e-3);
    EXPECT_NEAR(scene.state().cycle, cycle, 1e-4);
    EXPECT_NEAR(scene.state().barTime, barTime, 1e-5);
    EXPECT_GT(scene.state().calm, calm);
    demoRender(scene, SH::style(SH::Look::dark));
    // The palette takes over the calm when the scene is drawn, not when it is updated, so the draw
    // has to come before this check.
    EXPECT_EQ(scene.state().paletteShade, scene.state().calm);
}

TEST(DemosceneScene, DropBurstsAndFlashes)
{
    for (const auto look : SH::looks) {
        DemosceneScene scene(4);
        for (int i = 0; i < 30; ++i)
            scene.update(demoSound(), 1.0 / 30);
        const double phase = scene.state().phases[0];
        VisualizerInput drop = demoSound();
        drop.drop = true;
        // A step of zero length triggers the drop without letting any time pass. The burst and the
        // flash can therefore be compared with exactly 1, before they decay.
        scene.update(drop, 0);
        EXPECT_EQ(scene.state().burst, 1);
        EXPECT_EQ(scene.state().flash, 1);
        const QImage flashed = demoRender(scene, SH::style(look));
        // The flash pulls every pixel toward white or the accent.
        DemosceneScene plain(4);
        for (int i = 0; i < 30; ++i)
            plain.update(demoSound(), 1.0 / 30);
        const QImage before = demoRender(plain, SH::style(look));
        EXPECT_GT(SH::difference(flashed, before), 40);
        // After 0.1 s the flash is down to exp(-0.5), about 0.61, and the slower burst to
        // exp(-1/7), about 0.87.
        scene.update(demoSound(), 0.1);
        EXPECT_NEAR(scene.state().flash, std::exp(-0.1 / 0.2), 1e-12);
        EXPECT_NEAR(scene.state().burst, std::exp(-0.1 / 0.7), 1e-12);
        // The plasma runs faster than before the drop.
        DemosceneScene calm(4);
        for (int i = 0; i < 30; ++i)
            calm.update(demoSound(), 1.0 / 30);
        calm.update(demoSound(), 0);
        calm.update(demoSound(), 0.1);
        EXPECT_GT(std::abs(scene.state().phases[0] - phase), 2 * std::abs(calm.state().phases[0] - phase));
    }
}

TEST(DemosceneScene, KickHopsOnlyWithSound)
{
    DemosceneScene scene(5);
    VisualizerInput quietBeat = demoQuiet();
    quietBeat.beat = true;
    quietBeat.bass = 1;
    // The beat flag and full bass aren't enough: with a silent level the kick is ignored. The time
    // since the last kick starts out large, so a new scene doesn't look as if it had just been
    // kicked.
    scene.update(quietBeat, 0.02);
    EXPECT_EQ(scene.state().hop, 0);
    EXPECT_GT(scene.state().sinceKick, 10);
    scene.update(demoSound(true, 0.75f), 0.02);
    // The hop grows with the bass: 4 * 0.75 + 5 = 8. The time since the kick is 0 at the end of
    // this step, although the step itself lasted 0.02 s.
    EXPECT_DOUBLE_EQ(scene.state().hop, 4 * 0.75 + 5);
    EXPECT_EQ(scene.state().sinceKick, 0);
}

TEST(DemosceneScene, ShortBeatIntervalsCountAsThreeTenths)
{
    std::vector<double> times;
    // The first interval is the lower limit itself and serves as the reference. Shorter, zero and
    // negative ones must move the bars by the same amount.
    for (const double interval : {0.3, 0.1, 0.0, -1.0}) {
        DemosceneScene scene(6);
        VisualizerInput input = demoSound();
        input.beatInterval = interval;
        for (int i = 0; i < 20; ++i)
            scene.update(input, 1.0 / 30);
        times.push_back(scene.state().barTime);
    }
    for (const double t : times)
        EXPECT_DOUBLE_EQ(t, times[0]);
}

TEST(DemosceneScene, BadDtMovesNothing)
{
    // NaN needs its own case because every ordered comparison with it is false, so a test for a
    // negative step alone would let it through and spoil the clocks for good.
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
        DemosceneScene scene(7);
        scene.update(demoSound(), 1.0 / 30);
        // A copy of the whole state, since the rejected update works on the same object that
        // state() refers to.
        const auto before = scene.state();
        scene.update(demoSound(), dt);
        EXPECT_EQ(scene.state().phases, before.phases);
        EXPECT_EQ(scene.state().cycle, before.cycle);
        EXPECT_EQ(scene.state().barTime, before.barTime);
        EXPECT_EQ(scene.state().scroll, before.scroll);
        EXPECT_EQ(scene.state().energy, before.energy);
    }
}

// The two counters rise while drawing, so each change is followed by a draw before they are read.
// A new style rebuilds both the paints and the palette; a change in calm rebuilds only the
// palette.
TEST(DemosceneScene, PaletteRebuildsOnStyleAndCalm)
{
    DemosceneScene scene(8);
    scene.update(demoSound(), 1.0 / 30);
    demoRender(scene, SH::style(SH::Look::dark));
    EXPECT_EQ(scene.state().paintBuilds, 1);
    EXPECT_EQ(scene.state().paletteBuilds, 1);
    VisualizerInput input = demoSound();
    input.breakdown = 0.007f; // calm moves by about 0.00046 a tick
    scene.update(input, 1.0 / 30);
    // So small a move in the calm must not rebuild the palette. Otherwise a slowly changing
    // breakdown would cost a rebuild on every frame.
    demoRender(scene, SH::style(SH::Look::dark));
    EXPECT_EQ(scene.state().paletteBuilds, 1);
    EXPECT_EQ(scene.state().paintBuilds, 1);
    demoRender(scene, SH::style(SH::Look::light));
    EXPECT_EQ(scene.state().paintBuilds, 2);
    EXPECT_EQ(scene.state().paletteBuilds, 2);
    input.breakdown = 1;
    // Full breakdown for 0.1 s moves the calm far enough for a new palette, while the paints
    // depend on the style and stay.
    scene.update(input, 0.1);
    demoRender(scene, SH::style(SH::Look::light));
    EXPECT_EQ(scene.state().paletteBuilds, 3);
    EXPECT_EQ(scene.state().paintBuilds, 2);
}

TEST(DemosceneScene, PlasmaCellsAreHardBlocks)
{
    DemosceneScene scene(9);
    VisualizerInput input = demoSound();
    input.caption = " "; // no letters over the plasma
    for (int i = 0; i < 20; ++i)
        scene.update(input, 1.0 / 30);
    const QImage image = demoRender(scene, SH::style(SH::Look::dark));
    ASSERT_EQ(image.size(), QSize(92, 92));
    int checked = 0;
    for (int y = 0; y < 92; y += 2) {
        for (int x = 0; x < 92; x += 2) {
            const QRgb p = image.pixel(x, y);
            // Looks at pairs within a row only, because a copper bar may cross between two rows.
            // Stepping by 2 in both directions gives 46 * 46 = 2116 pairs, and every one has to
            // match.
            if (image.pixel(x + 1, y) == p)
                ++checked;
            EXPECT_EQ(image.pixel(x, y) >> 24, 255u);
        }
    }
    EXPECT_EQ(checked, 46 * 46); // columns pair up everywhere; rows may carry a bar
}

TEST(DemosceneScene, PaintsOnlyTheCentredSquare)
{
    DemosceneScene scene(10);
    scene.update(demoQuiet(" "), 1.0 / 30);
    // In a frame 184 wide and 92 high the square covers columns 46 to 137. Columns 10 and 173 lie
    // outside and stay transparent; 46 is the first one inside.
    const QImage wide = demoRender(scene, SH::style(SH::Look::dark), QSizeF(184, 92));
    ASSERT_FALSE(wide.isNull());
    EXPECT_EQ(qAlpha(wide.pixel(10, 46)), 0);
    EXPECT_EQ(qAlpha(wide.pixel(173, 46)), 0);
    EXPECT_EQ(qAlpha(wide.pixel(92, 46)), 255);
    EXPECT_EQ(qAlpha(wide.pixel(46, 46)), 255);
    const QImage tall = demoRender(scene, SH::style(SH::Look::dark), QSizeF(92, 184));
    EXPECT_EQ(qAlpha(tall.pixel(46, 10)), 0);
    EXPECT_EQ(qAlpha(tall.pixel(46, 92)), 255);
    auto bitmap = BitmapContext::make(8, 8);
    ASSERT_TRUE(bitmap);
    // An empty size has to leave the bitmap untouched. It is drawn directly here, without the
    // renderer in between.
    scene.draw(bitmap->context(), QSizeF(0, 0), SH::style(SH::Look::dark));
    EXPECT_EQ(SH::coverage(bitmap->makeImage(), 1), 0);
}

TEST(DemosceneScene, DefaultCaption)
{
    DemosceneScene scene(1);
    scene.update(demoQuiet(), 1.0 / 30);
    ASSERT_TRUE(scene.state().caption);
    EXPECT_EQ(*scene.state().caption, DemosceneScene::defaultCaption);
    ASSERT_EQ(scene.state().anchors.size(), 7u);
    EXPECT_DOUBLE_EQ(scene.state().anchors[0], 0);
    // Anchors mark where the words begin, the first at 0. They must rise strictly, or two words
    // would share one resting place.
    for (std::size_t i = 1; i < 7; ++i)
        EXPECT_GT(scene.state().anchors[i], scene.state().anchors[i - 1]);
    EXPECT_GT(scene.state().letters.size(), 35u);
    const auto& last = scene.state().letters.back();
    EXPECT_NEAR(last.x + last.width, demoWidth(scene), 1.0);
    // Equal positions are allowed here, unlike for the anchors, because several glyphs can belong
    // to one character.
    for (std::size_t i = 1; i < scene.state().letters.size(); ++i)
        EXPECT_LE(scene.state().letters[i - 1].x, scene.state().letters[i].x);
}

TEST(DemosceneScene, LaysOutOncePerCaption)
{
    DemosceneScene scene(1);
    const auto inputs = SH::inputs(SH::Script::steady120, "SOME SONG");
    // The same caption arrives with each input, and only a changed one may cause a new layout. The
    // scroll stays from 0 up to but not including the period, whatever the script does.
    for (const auto& input : inputs) {
        scene.update(input, SH::tick);
        EXPECT_GE(scene.state().scroll, 0);
        EXPECT_LT(scene.state().scroll, scene.state().period);
    }
    EXPECT_EQ(scene.state().layouts, 1);
    scene.update(demoQuiet("OTHER"), SH::tick);
    EXPECT_EQ(scene.state().layouts, 2);
}

TEST(DemosceneScene, SettlesCentredOrOnAWord)
{
    {
        DemosceneScene scene(1);
        scene.update(demoQuiet("HI"), 1.0 / 30);
        const double w = demoWidth(scene);
        ASSERT_LE(w, 78);
        // Text up to 78 units wide rests in the middle. With a width of 20 the offset is -(92 -
        // 20) / 2 = -36, and adding one period brings it into the range that the scroll is kept
        // in.
        const double settled = -(92 - w) / 2 + scene.state().period;
        EXPECT_NEAR(scene.state().scroll, settled, 1e-9); // already there after the layout
        for (int i = 0; i < 20; ++i)
            scene.update(demoSound(), 1.0 / 30);
        for (int i = 0; i < 60; ++i)
            scene.update(demoQuiet("HI"), 1.0 / 30);
        EXPECT_NEAR(scene.state().scroll, settled, 1e-3);
    }
    {
        DemosceneScene scene(1);
        scene.update(demoQuiet(), 1.0 / 30);
        const auto onAWord = [&] {
            double best = 1e9;
            for (const double a : scene.state().anchors) {
                // A word at rest begins 7 units from the left edge, so the scroll should equal its
                // anchor minus 7. The text repeats, so the shorter way round counts: 299 in a
                // period of 300 is only 1 away.
                double f = std::fmod(a - 7 - scene.state().scroll, scene.state().period);
                f = std::min(std::abs(f), scene.state().period - std::abs(f));
                best = std::min(best, f);
            }
            return best;
        };
        EXPECT_LT(onAWord(), 1e-6);
        VisualizerInput sound = demoSound();
        // This many ticks leave the text between two words. The check after the loop makes sure of
        // that, since otherwise the return to a word would prove nothing.
        for (int i = 0; i < 47; ++i)
            scene.update(sound, 1.0 / 30);
        EXPECT_GT(onAWord(), 0.5);
        for (int i = 0; i < 90; ++i)
            scene.update(demoQuiet(), 1.0 / 30);
        EXPECT_LT(onAWord(), 1e-3);
    }
}

TEST(DemosceneScene, TextsWithoutWords)
{
    DemosceneScene scene(1);
    const std::string dots =
        "\u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7 \u00B7";
    scene.update(demoQuiet(dots), 1.0 / 30);
    ASSERT_GT(demoWidth(scene), 78);
    // Dots alone give no anchor, and the text is too wide to be centred. With no resting place to
    // aim for, the scroll simply runs out and must then stay where it stopped.
    EXPECT_TRUE(scene.state().anchors.empty());
    for (int i = 0; i < 10; ++i)
        scene.update(demoSound(), 1.0 / 30);
    const double scroll = scene.state().scroll;
    for (int i = 0; i < 60; ++i)
        scene.update(demoQuiet(dots), 1.0 / 30);
    EXPECT_GT(std::abs(scene.state().scroll - scroll), 0); // coasting to a stop
    const double stopped = scene.state().scroll;
    for (int i = 0; i < 30; ++i)
        scene.update(demoQuiet(dots), 1.0 / 30);
    EXPECT_NEAR(scene.state().scroll, stopped, 1e-6);

    DemosceneScene spaces(1);
    spaces.update(demoQuiet("      "), 1.0 / 30);
    // Blanks still get a layout but no letters, and drawing them has to cope with an empty path.
    EXPECT_TRUE(spaces.state().letters.empty());
    demoRender(spaces, SH::style(SH::Look::dark));
    EXPECT_TRUE(spaces.state().textPath.isEmpty());
}

TEST(DemosceneScene, CombiningMarksAndNormalForms)
{
    std::vector<QImage> frames;
    // A decomposed, a precomposed and a lower-case spelling must give the same frame to the pixel,
    // so the text is normalised and put in capitals before it is laid out.
    for (const std::string caption : {"NAI\u0308VE", "NA\u00CFVE", "na\u00efve"}) {
        DemosceneScene scene(2);
        for (int i = 0; i < 40; ++i) {
            VisualizerInput input = demoSound(i % 15 == 0);
            input.caption = caption;
            scene.update(input, 1.0 / 30);
        }
        frames.push_back(demoRender(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 2));
    }
    EXPECT_EQ(SH::difference(frames[0], frames[1]), 0);
    EXPECT_EQ(SH::difference(frames[0], frames[2]), 0);

    // Q has no precomposed form with a diaeresis: two glyphs, one centre.
    DemosceneScene scene(2);
    scene.update(demoQuiet("Q\u0308X"), 1.0 / 30);
    std::vector<double> centres;
    // Cluster 0 is the Q with its mark; the X belongs to another one. Both glyphs must carry the
    // same centre exactly, not two that are merely close.
    for (const auto& letter : scene.state().letters)
        if (letter.cluster == 0)
            centres.push_back(letter.centre);
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_EQ(centres[0], centres[1]);
}

TEST(DemosceneScene, FallbackFontsAndColourGlyphs)
{
    DemosceneScene scene(2);
    scene.update(demoQuiet("A \u4E2D \U0001F98A B"), 1.0 / 30);
    std::set<QString> families;
    bool colour = false;
    for (const auto& letter : scene.state().letters) {
        families.insert(letter.font.familyName());
        // A letter without a path has no outline to fill and is drawn with its own colours.
        // Finding one shows that a colour font is present.
        colour = colour || !letter.path;
    }
    EXPECT_GE(families.size(), 2u);
    // The rest needs such a font, so the test stops here without one. The check of the font
    // families above has already run by then.
    if (!colour)
        GTEST_SKIP() << "no colour emoji font installed";
    const QImage image = demoRender(scene, demoGrey(), QSizeF(92, 92), 2);
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            coloured += demoColoured(image.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(coloured, 20);
    // The same text without the emoji is the counter-check: no pixel may count as coloured, so the
    // colour found before came from that glyph.
    DemosceneScene plain(2);
    plain.update(demoQuiet("A \u4E2D B"), 1.0 / 30);
    const QImage grey = demoRender(plain, demoGrey(), QSizeF(92, 92), 2);
    int greyColoured = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            greyColoured += demoColoured(grey.pixel(x, y)) ? 1 : 0;
    EXPECT_EQ(greyColoured, 0);
}

TEST(DemosceneScene, KickHopRollsAcross)
{
    // 0.1 s after a kick the hop has reached the letters up to 26 units from the left, no further.
    DemosceneScene kicked(2);
    DemosceneScene still(2);
    for (int i = 0; i < 20; ++i) {
        kicked.update(demoSound(), 1.0 / 30);
        still.update(demoSound(), 1.0 / 30);
    }
    // Both scenes get full bass here, so the beat flag is the only difference and the plasma
    // behind the letters stays the same in both.
    kicked.update(demoSound(true, 1), 1.0 / 30);
    still.update(demoSound(false, 1), 1.0 / 30);
    kicked.update(demoSound(), 0.1);
    still.update(demoSound(), 0.1);
    EXPECT_DOUBLE_EQ(kicked.state().sinceKick, 0.1);
    const QImage a = demoRender(kicked, SH::style(SH::Look::dark), QSizeF(92, 92), 2);
    const QImage b = demoRender(still, SH::style(SH::Look::dark), QSizeF(92, 92), 2);
    // At scale 2 the hop's 26 units end at pixel 52. The left 50 pixels must differ and those from
    // 100 on must not; the strip between is left out, as a letter that starts within reach may
    // extend past it.
    EXPECT_GT(SH::difference(a.copy(0, 0, 50, 184), b.copy(0, 0, 50, 184)), 40);
    EXPECT_EQ(SH::difference(a.copy(100, 0, 84, 184), b.copy(100, 0, 84, 184)), 0);
}

TEST(DemosceneScene, Deterministic)
{
    const auto a = SH::run(SH::Visualizer::demoscene, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::demoscene, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::demoscene, 8, SH::Script::breakdownDrop, SH::Look::dark);
    // The shot counts have to match before the loop indexes both lists. A different seed must then
    // show in every single shot, not just in some.
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
        EXPECT_GT(SH::difference(a.shots[i].image, c.shots[i].image), 0);
    }
}

TEST(DemosceneScene, Sheets)
{
    // Only the number of returned entries is checked, not what the sheets look like.
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::demoscene).size(), 2u);
}

TEST(DemosceneScene, OddCaptionsAreSafe)
{
    // Covers invalid UTF-8, an embedded NUL, right-to-left text, marks without a base letter,
    // control characters and a very long word. The explicit lengths matter: built from the bare
    // literal, the second string would end at its NUL.
    const std::vector<std::string> captions{std::string("\xFF\xFE\xC3", 3),
                                            std::string("A\0B", 3),
                                            "\u05E9\u05DC\u05D5\u05DD WORLD",
                                            "\u0308\u0308\u0308",
                                            "\t\n\r",
                                            std::string(600, 'W')};
    for (const std::string& caption : captions) {
        DemosceneScene scene(3);
        for (int i = 0; i < 20; ++i) {
            VisualizerInput input = demoSound(i % 10 == 0);
            input.caption = caption;
            scene.update(input, 1.0 / 30);
            EXPECT_GE(scene.state().scroll, 0);
            // Together with the check above this also demands a period greater than zero, even for
            // captions that leave nothing to draw.
            EXPECT_LT(scene.state().scroll, scene.state().period);
        }
        EXPECT_FALSE(demoRender(scene, SH::style(SH::Look::light)).isNull());
        // One layout for 20 updates means that even a malformed caption is recognised as unchanged
        // and isn't laid out again on each tick.
        EXPECT_EQ(scene.state().layouts, 1);
    }
}
