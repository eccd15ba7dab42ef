// The scene test harness itself: its scripts drive AudioFeatures as their names say, runs are
// deterministic, and the sheets are written.
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

// Checks the harness that scene tests rely on, from its scripts to its picture sheets. A script
// yields one audio frame per tick, the frames become inputs with beats, breakdown and drop, and a
// run feeds those to a scene and keeps pictures at chosen ticks. Difference and coverage then
// measure such pictures, and the sheets lay them out in files. The expected frame values are
// worked out here independently, so a change to a script's formulas has to be made in both places.
TEST(SceneHarnessTest, ScriptsAndLooks)
{
    EXPECT_EQ(SH::toString(SH::Script::steady120), "steady-120");
    EXPECT_EQ(SH::toString(SH::Script::breakdownDrop), "breakdown-drop");
    EXPECT_EQ(SH::length(SH::Script::silence), 240);
    EXPECT_EQ(SH::length(SH::Script::steady120), 480);
    EXPECT_EQ(SH::length(SH::Script::breakdownDrop), 960);
    EXPECT_EQ(SH::style(SH::Look::dark), SceneStyle::standard());
    EXPECT_TRUE(SH::style(SH::Look::light).isLight);
    EXPECT_EQ(SH::palette(SH::Look::light), ArtworkPalette::window(ModernTint::teal, false));
}

TEST(SceneHarnessTest, FramesFollowTheirFormulas)
{
    // Silence is a row of empty frames, not frames filled with zeros.
    for (const auto& frame : SH::frames(SH::Script::silence))
        EXPECT_FALSE(frame);
    const auto steady = SH::frames(SH::Script::steady120);
    ASSERT_EQ(steady.size(), 480u);
    EXPECT_FLOAT_EQ(steady[0]->bars[0], 0.85f);
    // Tick 31 is one past the beat at 30 and still at full height, so the fall starts a tick
    // later. That is why tick 5 has fallen four times, to about 0.35.
    EXPECT_FLOAT_EQ(steady[31]->bars[3], 0.85f);
    EXPECT_FLOAT_EQ(steady[5]->bars[0], static_cast<float>(0.85 * std::pow(0.8, 4)));
    // Nine falls would leave about 0.11, so the bar is resting on its floor of 0.3.
    EXPECT_FLOAT_EQ(steady[10]->bars[0], 0.3f);
    EXPECT_FLOAT_EQ(steady[60]->bars[4], 0.4f);
    EXPECT_FLOAT_EQ(steady[30]->bars[11], 0.5f);
    EXPECT_FLOAT_EQ(steady[15]->bars[12], 0.4f);
    EXPECT_FLOAT_EQ(steady[17]->bars[18], 0.25f);
    EXPECT_EQ(steady[17]->peaks, steady[17]->bars);
    // Four waves span the 76 points, and the phase moves one full turn every 30 ticks. Some
    // samples are compared exactly, so reordering this arithmetic can break them in the last bit.
    const auto sample = [](int i, int k) {
        return static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * (4.0 * k / 76 + 2.0 * i / 60)));
    };
    EXPECT_EQ(steady[7]->scope[3], sample(7, 3));
    EXPECT_EQ(steady[0]->scope[0], 0.0f);
    const auto drop = SH::frames(SH::Script::breakdownDrop);
    ASSERT_EQ(drop.size(), 960u);
    // The first 480 ticks repeat the steady script; then the bars drop, the scope halves, and the
    // full beat is back at tick 720.
    EXPECT_EQ(drop[479], steady[479]);
    EXPECT_FLOAT_EQ(drop[600]->bars[0], 0.04f);
    EXPECT_FLOAT_EQ(drop[600]->bars[12], 0.2f);
    EXPECT_FLOAT_EQ(drop[481]->scope[5], 0.5f * sample(481, 5));
    EXPECT_FLOAT_EQ(drop[720]->bars[0], 0.85f);
}

TEST(SceneHarnessTest, SteadyBeatsEveryThirtyTicks)
{
    const auto inputs = SH::inputs(SH::Script::steady120);
    ASSERT_EQ(inputs.size(), 480u);
    for (int i = 0; i < 480; ++i) {
        EXPECT_EQ(inputs[static_cast<std::size_t>(i)].beat, i % 30 == 0) << "tick " << i;
        // The interval is only held to half a second from tick 60 on, once the beats at 0, 30 and
        // 60 have been seen.
        if (i >= 60) {
            EXPECT_GE(inputs[static_cast<std::size_t>(i)].beatInterval, 0.49) << "tick " << i;
            EXPECT_LE(inputs[static_cast<std::size_t>(i)].beatInterval, 0.51) << "tick " << i;
        }
    }
    EXPECT_EQ(SH::inputs(SH::Script::steady120, "Artist - Title")[0].caption, "Artist - Title");
}

TEST(SceneHarnessTest, BreakdownAndDrop)
{
    const auto inputs = SH::inputs(SH::Script::breakdownDrop);
    ASSERT_EQ(inputs.size(), 960u);
    // Tick 720 is itself a multiple of 30, so the silent stretch ends just before the beat that
    // brings the music back.
    for (int i = 480; i < 720; ++i)
        EXPECT_FALSE(inputs[static_cast<std::size_t>(i)].beat) << "tick " << i;
    EXPECT_GT(inputs[600].breakdown, 0.9f);
    // The drop is true on one tick only, not for as long as the music stays loud.
    for (int i = 0; i < 960; ++i)
        EXPECT_EQ(inputs[static_cast<std::size_t>(i)].drop, i == SH::dropTick) << "tick " << i;
    // Sixty ticks after the beat returns, the breakdown value must have died away.
    EXPECT_LT(inputs[780].breakdown, 0.1f);
}

TEST(SceneHarnessTest, SilenceIsSilent)
{
    for (const auto& input : SH::inputs(SH::Script::silence)) {
        EXPECT_FALSE(input.beat);
        EXPECT_EQ(input.level, 0);
    }
}

TEST(SceneHarnessTest, RunsKeepTheirShotsAndAreDeterministic)
{
    SH::TestScene first(7), second(7), other(8);
    const auto a = SH::run(first, SH::Script::steady120, SH::Look::dark);
    const auto b = SH::run(second, SH::Script::steady120, SH::Look::dark);
    const auto c = SH::run(other, SH::Script::steady120, SH::Look::dark);
    ASSERT_EQ(a.shots.size(), 3u);
    EXPECT_EQ(a.shots[0].tick, 120);
    EXPECT_EQ(a.shots[2].tick, 479);
    // Glow and inputs are kept for every tick, while pictures are kept only for the chosen ones.
    EXPECT_EQ(a.glow.size(), 480u);
    EXPECT_EQ(a.inputs.size(), 480u);
    EXPECT_EQ(a.shot(135).size(), QSize(184, 184));
    // A shot is found by its exact tick; a neighbouring tick gives a null image instead of the
    // nearest picture.
    EXPECT_TRUE(a.shot(136).isNull());
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        const QImage& left = a.shots[i].image;
        const QImage& right = b.shots[i].image;
        // memcmp reads the left image's size from both buffers, so unequal sizes must stop the
        // test first.
        ASSERT_EQ(left.sizeInBytes(), right.sizeInBytes());
        EXPECT_EQ(0, std::memcmp(left.constBits(), right.constBits(), static_cast<std::size_t>(left.sizeInBytes())));
        EXPECT_EQ(SH::difference(left, right), 0);
    }
    EXPECT_GT(SH::difference(a.shots[0].image, c.shots[0].image), 0) << "another seed, another picture";
    EXPECT_GT(SH::coverage(a.shot(120)), 0.05);

    SH::TestScene small(7);
    SH::Options options;
    options.size = QSizeF(20, 10);
    options.scale = 1;
    // The ticks are asked for out of order and come back sorted. At scale 1 the image has as many
    // pixels as the size has points.
    options.shots = {5, 1};
    const auto chosen = SH::run(small, SH::Script::silence, SH::Look::light, options);
    ASSERT_EQ(chosen.shots.size(), 2u);
    EXPECT_EQ(chosen.shots[0].tick, 1);
    EXPECT_EQ(chosen.shots[1].image.size(), QSize(20, 10));
    // Off makes no scene, so its run has nothing to picture.
    EXPECT_TRUE(SH::run(ModernPlayerState::Visualizer::off, 1, SH::Script::silence, SH::Look::dark).shots.empty());
    EXPECT_EQ(SH::run(ModernPlayerState::Visualizer::spectrum, 1, SH::Script::silence, SH::Look::dark).shots.size(),
              1u);
}

TEST(SceneHarnessTest, DifferenceAndCoverage)
{
    QImage a(4, 2, QImage::Format_RGBA8888_Premultiplied);
    a.fill(Qt::transparent);
    QImage b = a.copy();
    EXPECT_EQ(SH::difference(a, b), 0);
    EXPECT_EQ(SH::coverage(a), 0);
    // The three alphas straddle the default threshold: 255 and 8 count and 7 does not, so 2 of 8
    // pixels are covered. With a threshold of 255 only the first counts.
    b.setPixelColor(1, 1, QColor(10, 20, 30, 255));
    b.setPixelColor(2, 1, QColor(0, 0, 0, 8));
    b.setPixelColor(3, 1, QColor(0, 0, 0, 7));
    // The measure is the largest difference in a single channel, here 255 from alpha; a sum over
    // the channels would exceed it.
    EXPECT_EQ(SH::difference(a, b), 255);
    EXPECT_DOUBLE_EQ(SH::coverage(b), 2.0 / 8);
    EXPECT_DOUBLE_EQ(SH::coverage(b, 255), 1.0 / 8);
    // Images of different size, or a null one, count as wholly different, so a missing picture
    // cannot pass as a match.
    EXPECT_EQ(SH::difference(a, QImage(4, 3, QImage::Format_RGBA8888_Premultiplied)), 255);
    EXPECT_EQ(SH::difference(a, QImage()), 255);
    // A null image has no pixels to divide by, so its coverage is defined as 0.
    EXPECT_EQ(SH::coverage(QImage()), 0);
}

TEST(SceneHarnessTest, WritesSheets)
{
    const auto paths =
        SH::writeSheets("test-scene", [](std::uint64_t seed) { return std::make_shared<SH::TestScene>(seed); });
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].filename(), "test-scene-dark.png");
    EXPECT_EQ(paths[1].filename(), "test-scene-light.png");
    for (const auto& path : paths) {
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        const QImage sheet(QString::fromStdString(path.string()));
        // Each cell is a 184 pixel picture plus a 6 pixel gap, with one more gap to close the row:
        // 4 x 190 + 6 by 3 x 190 + 6 is 766 x 576.
        EXPECT_EQ(sheet.size(), QSize(4 * 190 + 6, 3 * 190 + 6));
    }
    const auto standIn = SH::writeSheets(ModernPlayerState::Visualizer::drummingCat);
    ASSERT_EQ(standIn.size(), 2u);
    EXPECT_EQ(standIn[0].filename(), "drumming-cat-dark.png");
    EXPECT_EQ(standIn[0].parent_path().filename(), "scene-shots");
}
