// The waterfall scene: the column measure, the ring of committed rows, long and bad ticks, and
// what a frame shows (stripes, beat rows, the floor grid, the buffer's scale).
#include "ModernUI/Visualizer/Scenes/WaterfallScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// One tick of this length adds 1 to the row phase, so the loops below count committed rows by
// counting ticks.
constexpr double waterfallTick = 1.0 / 30;

// Silence with a single lit band. The band indexes the bars unchecked, so callers must stay within
// the 19 bands, 0 to 18.
VisualizerInput waterfallTone(int band, float value = 1)
{
    VisualizerInput input = VisualizerInput::silence();
    input.bars[static_cast<std::size_t>(band)] = value;
    input.level = 0.3f;
    return input;
}

// Renders 92 x 92 points, so the default scale of 2 gives a picture 184 pixels wide, the width
// behind the pixel bounds in the tests below.
QImage waterfallFrame(WaterfallScene& scene, SH::Look look = SH::Look::dark, double scale = 2)
{
    auto image = SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), scale);
    // A failed render is recorded here without ending the test; the caller then goes on with a
    // null image.
    EXPECT_TRUE(image);
    return image ? *image : QImage();
}

// Pixels are four bytes with alpha last, so x = 2 reads byte 11 of the line. Neither x nor y is
// checked against the size.
int waterfallAlpha(const QImage& image, int x, int y)
{
    return image.constScanLine(y)[4 * x + 3];
}

// The range is half open: x = to is not read, and an empty range gives 0.
int waterfallMaxAlpha(const QImage& image, int y, int from, int to)
{
    int most = 0;
    for (int x = from; x < to; ++x)
        most = std::max(most, waterfallAlpha(image, x, y));
    return most;
}

} // namespace

TEST(WaterfallScene, StartsEmpty)
{
    WaterfallScene scene;
    const auto& s = scene.state();
    EXPECT_EQ(scene.glow(), 0);
    EXPECT_EQ(scene.framesPerSecond(), 30);
    // The ring is one flat array, row after row: 64 rows of 46 columns, 2944 floats.
    EXPECT_EQ(s.history.size(), 64u * 46u);
    EXPECT_EQ(s.beats.size(), 64u);
    // A fresh ring counts as wholly silent, although no row has been committed yet.
    EXPECT_EQ(s.emptyRows, 64);
    EXPECT_TRUE(s.liveEmpty);
    EXPECT_TRUE(s.pixels.empty());
}

TEST(WaterfallScene, FreshSceneDrawsOnlyTheGrid)
{
    for (const auto look : SH::looks) {
        WaterfallScene scene;
        const QImage image = waterfallFrame(scene, look);
        const SceneStyle style = SH::style(look);
        const RGB colour = look == SH::Look::light ? style.accent : style.ink;
        // The alpha of one grid line in bytes: 0.14 * 255 = 35.7 rounds to 36 on dark, and 0.2 *
        // 255 gives 51 on light.
        const int most = static_cast<int>(std::lround((look == SH::Look::light ? 0.2 : 0.14) * 255));
        // The pixel loop sets upper limits on alpha, which a blank picture would also meet, so
        // something must be shown to be drawn first.
        EXPECT_GT(SH::coverage(image, 1), 0.01);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const uchar* p = image.constScanLine(y) + 4 * x;
                // Where two lines cross, both show.
                ASSERT_LE(p[3], 2 * most);
                // Colours are premultiplied, so a channel should equal the style's colour times
                // alpha. On fainter pixels the tolerance of 2 would be too large a share of the
                // value to tell colours apart.
                if (p[3] > 20) {
                    ASSERT_NEAR(p[0], colour.r * p[3], 2);
                    ASSERT_NEAR(p[1], colour.g * p[3], 2);
                }
            }
        // Nothing was rendered into the buffer.
        EXPECT_TRUE(scene.state().pixels.empty());
    }
}

TEST(WaterfallScene, OneRowPerThirtiethIntoARingOf64)
{
    WaterfallScene scene;
    // Half a row's time: the sound is already in the live row, but the head stays put until the
    // second half completes the row.
    scene.update(waterfallTone(9), 1.0 / 60);
    EXPECT_EQ(scene.state().head, 0);
    EXPECT_FALSE(scene.state().liveEmpty);
    scene.update(waterfallTone(9), 1.0 / 60);
    EXPECT_EQ(scene.state().head, 1);
    // The count is of silent rows since the last sound, not of unused slots: one loud row brings
    // it from 64 to 0 while 63 slots are still unwritten.
    EXPECT_EQ(scene.state().emptyRows, 0);
    // With the row above this makes 64, so the head wraps round to 0.
    for (int i = 0; i < 63; ++i)
        scene.update(waterfallTone(9), waterfallTick);
    EXPECT_EQ(scene.state().head, 0);
    // The measure: band 9 of 19 lands on the middle columns, tilted and thresholded.
    const auto& current = scene.state().current;
    EXPECT_EQ(current[0], 0.0f);
    // Column 22 lies about halfway along the 46 columns, as band 9 does along the 19 bands.
    EXPECT_GT(current[22], 0.5f);
    // With the head back at 0 the newest row is in the last slot, that is, the last 46 floats of
    // the ring.
    EXPECT_EQ(std::vector<float>(scene.state().history.end() - 46, scene.state().history.end()), current);
}

TEST(WaterfallScene, LowestBandDrawsOneStripeInTheMiddle)
{
    WaterfallScene scene;
    // More than 64 rows, so the whole ring holds the tone and every height of the picture can be
    // checked.
    for (int i = 0; i < 70; ++i)
        scene.update(waterfallTone(0), waterfallTick);
    const QImage image = waterfallFrame(scene);
    const int width = image.width();
    for (const int y : {image.height() - 1, image.height() / 2}) {
        EXPECT_GT(waterfallAlpha(image, width / 2, y), 64) << y;
        // At 184 pixels wide, columns 0 to 72 and 110 to 183 must be clear, which confines the
        // stripe to 73 to 109.
        EXPECT_EQ(waterfallMaxAlpha(image, y, 0, width * 2 / 5), 0) << y;
        EXPECT_EQ(waterfallMaxAlpha(image, y, width * 3 / 5, width), 0) << y;
    }
}

TEST(WaterfallScene, HighestBandDrawsTwoStripesAtTheRowEnds)
{
    WaterfallScene scene;
    for (int i = 0; i < 70; ++i)
        scene.update(waterfallTone(18), waterfallTick);
    const QImage image = waterfallFrame(scene);
    const int width = image.width();
    // Halfway up a row is 0.81 of the picture wide, so its ends lie 0.095 in from the sides.
    const int y = image.height() / 2;
    // 184 * 0.095 = 17.48 is cut to 17, so the stripes are looked for in columns 12 to 21 and 162
    // to 171.
    const int end = static_cast<int>(width * 0.095);
    EXPECT_GT(waterfallMaxAlpha(image, y, end - 5, end + 5), 16);
    EXPECT_GT(waterfallMaxAlpha(image, y, width - end - 5, width - end + 5), 16);
    EXPECT_EQ(waterfallMaxAlpha(image, y, 0, end - 5), 0);
    EXPECT_EQ(waterfallMaxAlpha(image, y, width / 5, width * 4 / 5), 0);
    // The two halves of a row mirror each other; one level of alpha is allowed for rounding.
    for (int x = 0; x < width; ++x)
        EXPECT_NEAR(waterfallAlpha(image, x, y), waterfallAlpha(image, width - 1 - x, y), 1) << x;
    // The bottom rows are wider than the picture: their ends lie outside it.
    EXPECT_EQ(waterfallMaxAlpha(image, image.height() - 1, 0, width), 0);
}

TEST(WaterfallScene, BeatTintsItsRowsAcrossTheWidth)
{
    WaterfallScene scene;
    VisualizerInput beat = VisualizerInput::silence();
    beat.beat = true;
    scene.update(beat, waterfallTick);
    EXPECT_EQ(scene.state().beats[0], 1);
    // A beat alone makes a row count as not empty, even when its input is otherwise silent. If it
    // did not, the tint would be lost to the plain grid.
    EXPECT_EQ(scene.state().emptyRows, 0);
    const QImage image = waterfallFrame(scene);
    const int width = image.width();
    // The newest row is drawn at the bottom edge, so the beat just committed is read there.
    const int y = image.height() - 1;
    const int middle = waterfallAlpha(image, width / 2, y);
    EXPECT_GT(middle, 30);
    // Columns 27 to 155 of 184 must match exactly: the tint is flat and no stripe lies over it.
    for (int x = width * 15 / 100; x < width * 85 / 100; ++x)
        ASSERT_EQ(waterfallAlpha(image, x, y), middle) << x;
    // The tint recedes with its row.
    EXPECT_LT(waterfallAlpha(image, width / 2, image.height() * 3 / 4), middle / 2);
}

TEST(WaterfallScene, SilenceBringsBackTheGrid)
{
    WaterfallScene fresh;
    const QImage grid = waterfallFrame(fresh);
    WaterfallScene scene;
    for (int i = 0; i < 30; ++i)
        scene.update(waterfallTone(0), waterfallTick);
    // The first silent tick still commits the last sound; then one silent row a tick.
    scene.update(VisualizerInput::silence(), waterfallTick);
    EXPECT_EQ(scene.state().emptyRows, 0);
    for (int rows = 1; rows <= 63; ++rows) {
        scene.update(VisualizerInput::silence(), waterfallTick);
        ASSERT_EQ(scene.state().emptyRows, rows);
        // Halfway through, the older rows still hold the tone, so the picture must not have fallen
        // back to the bare grid yet.
        if (rows == 31) {
            EXPECT_GT(SH::difference(waterfallFrame(scene), grid), 0);
        }
    }
    // After 63 silent rows one slot of the ring still holds the tone, yet the picture already
    // equals the grid.
    EXPECT_EQ(SH::difference(waterfallFrame(scene), grid), 0);
    // Five more would make 68; the count stops at 64, the size of the ring.
    for (int i = 0; i < 5; ++i)
        scene.update(VisualizerInput::silence(), waterfallTick);
    EXPECT_EQ(scene.state().emptyRows, 64);
    EXPECT_EQ(SH::difference(waterfallFrame(scene), grid), 0);
}

TEST(WaterfallScene, BufferHasAtMostThreePixelsAPoint)
{
    struct Case {
        double scale;
        std::size_t side;
    };
    // The side is 92 points times the scale, with the scale held between 1 and 3: 4 gives 276 as 3
    // does, and 0.5 gives 92 as 1 does.
    for (const Case c : {Case{1, 92}, Case{2, 184}, Case{3, 276}, Case{4, 276}, Case{0.5, 92}}) {
        WaterfallScene scene;
        // One loud row is needed, because a silent scene draws the grid without filling the
        // buffer.
        scene.update(waterfallTone(3), waterfallTick);
        (void)waterfallFrame(scene, SH::Look::dark, c.scale);
        EXPECT_EQ(scene.state().pixels.size(), c.side * c.side) << c.scale;
    }
}

TEST(WaterfallScene, LongTickFillsTheRingAtOnce)
{
    WaterfallScene scene;
    // Ten ticks of 2/3 row make 6.67 rows: the long tick starts from head 6 and a phase of about
    // 0.67, so a lost remainder would show.
    for (int i = 0; i < 10; ++i)
        scene.update(waterfallTone(5), 1.0 / 45);
    const double phase = scene.state().phase;
    const int head = scene.state().head;
    VisualizerInput tone = waterfallTone(12);
    tone.beat = true;
    // Row by row, a billion seconds would run for hours: the ring is filled at once.
    scene.update(tone, 1e9);
    const auto& s = scene.state();
    // Near 3e10 a double keeps only about 18 bits of fraction. The comparison below is exact, so
    // the sum has to be formed in the same way as the scene forms it.
    const double gathered = phase + 1e9 * 30;
    EXPECT_EQ(s.phase, gathered - std::floor(gathered));
    // The remainder is taken before the cast because 30 billion rows do not fit an int. That
    // number is a multiple of 64, so the head ends where it began.
    EXPECT_EQ(s.head, (head + static_cast<int>(std::fmod(std::floor(gathered), 64))) % 64);
    for (int row = 0; row < 64; ++row)
        ASSERT_EQ(std::vector<float>(s.history.begin() + row * 46, s.history.begin() + row * 46 + 46), s.current)
            << row;
    // The tick carried a beat, but so many rows passed after it that none of the last 64 may still
    // be marked.
    EXPECT_EQ(s.beats, std::vector<float>(64, 0.0f));
    EXPECT_EQ(s.emptyRows, 0);
    // The next live row starts from the measure just committed, with its beat cleared. This is why
    // the first silent tick after a sound still commits a loud row.
    EXPECT_EQ(s.live, s.current);
    EXPECT_EQ(s.liveBeat, 0);
    // Silent, the long tick leaves 64 silent rows.
    scene.update(VisualizerInput::silence(), 1e9);
    EXPECT_EQ(scene.state().emptyRows, 64);
}

TEST(WaterfallScene, LongTickLeavesWhatTheRowsOneByOneWould)
{
    WaterfallScene once;
    WaterfallScene stepped;
    // Seven rows first, so that both rings start away from slot 0. After 105 more, both heads
    // stand at 112 mod 64 = 48.
    for (int i = 0; i < 7; ++i) {
        once.update(waterfallTone(4), waterfallTick);
        stepped.update(waterfallTone(4), waterfallTick);
    }
    // 3.5 s is 105 rows exactly.
    once.update(waterfallTone(14), 3.5);
    for (int i = 0; i < 105; ++i)
        stepped.update(waterfallTone(14), waterfallTick);
    const auto& a = once.state();
    const auto& b = stepped.state();
    EXPECT_EQ(a.history, b.history);
    EXPECT_EQ(a.beats, b.beats);
    EXPECT_EQ(a.head, b.head);
    EXPECT_EQ(a.emptyRows, b.emptyRows);
    EXPECT_EQ(a.live, b.live);
    EXPECT_EQ(a.liveEmpty, b.liveEmpty);
    EXPECT_EQ(a.phase, b.phase);
}

TEST(WaterfallScene, BadTicksCommitNothing)
{
    WaterfallScene scene;
    // Leaves the phase at 2/3 with no row committed, so both a reset phase and a stray row would
    // be noticed.
    scene.update(waterfallTone(2), 1.0 / 45);
    // This must be a copy: a reference would follow the updates and compare the state with itself.
    const auto before = scene.state();
    // An infinite tick would turn the phase into NaN, which equals nothing and so fails the
    // comparison.
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
        scene.update(waterfallTone(2), dt);
        EXPECT_EQ(scene.state().phase, before.phase) << dt;
        EXPECT_EQ(scene.state().head, before.head) << dt;
        EXPECT_EQ(scene.state().history, before.history) << dt;
    }
}

TEST(WaterfallScene, RampFollowsTheStyle)
{
    const auto dark = WaterfallScene::ramp(SH::style(SH::Look::dark));
    // Alpha is the top byte of a word. On dark the ramp starts fully transparent, while on light
    // it starts at alpha 20.
    EXPECT_EQ(dark.colors[0], 0u);
    EXPECT_EQ(dark.colors[255] >> 24, 255u);
    EXPECT_EQ(dark.beat >> 24, 41u);
    const auto light = WaterfallScene::ramp(SH::style(SH::Look::light));
    EXPECT_EQ(light.colors[0] >> 24, 20u);
    EXPECT_EQ(light.colors[255] >> 24, 242u);
    EXPECT_EQ(light.beat >> 24, 26u);
    // Premultiplied words may have no colour byte above their alpha: with alpha 20 each channel is
    // at most 20.
    for (const auto& ramp : {dark, light})
        for (const std::uint32_t word : ramp.colors)
            for (int shift : {0, 8, 16})
                ASSERT_LE((word >> shift) & 0xFF, word >> 24);
}

TEST(WaterfallScene, SeedIsIgnored)
{
    const auto a = SH::run(SH::Visualizer::waterfall, 1, SH::Script::steady120, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::waterfall, 2, SH::Script::steady120, SH::Look::dark);
    // The loop indexes both runs by the first one's count, so unequal counts must end the test
    // here.
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i)
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
}

TEST(WaterfallScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::waterfall).size(), 2u);
}
