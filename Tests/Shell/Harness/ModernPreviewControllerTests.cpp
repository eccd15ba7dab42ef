/*
 * Checks the preview controller's synthetic track, the visualiser frames read from it by a media
 * clock, and the JSON dump of such frames. A manual clock makes the reads repeatable, so frames
 * can be compared exactly with those of a separately driven analyser. The dump is tested as a
 * value, as text parsed again, and as a file that the scene sheet reads.
 */
#include "Shell/Harness/ModernPreviewController.hpp"

#include "Core/Json.hpp"
#include "ModernUI/Visualizer/SceneSheetFrames.hpp"
#include "Shell/Harness/SyntheticMusic.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

using shell::ModernPreviewController;
namespace ModernPreview = shell::ModernPreview;

namespace {

// Copies the three ranges into vectors of its own, giving the type that the controller returns so
// the two can be compared directly.
modernui::ModernVisualizerFrame asModernPreviewFrame(const audio::VisualiserFrame& frame)
{
    const auto bars = frame.bars();
    const auto peaks = frame.peaks();
    const auto scope = frame.scope();
    return {std::vector<float>(bars.begin(), bars.end()), std::vector<float>(peaks.begin(), peaks.end()),
            std::vector<float>(scope.begin(), scope.end())};
}

// Every number of the dump as written: at most three decimals, no exponent.
bool hasAtMostThreeDumpDecimals(const std::string& number)
{
    // Exponents are refused first, since a number such as 1e-05 has no point and would pass the
    // count below.
    if (number.find_first_of("eE") != std::string::npos)
        return false;
    const auto point = number.find('.');
    // For "12.345" the size is 6 and the point is at 2, leaving 3 decimals; a whole number has no
    // point and passes.
    return point == std::string::npos || number.size() - point - 1 <= 3;
}

} // namespace

TEST(ModernPreviewController, StartsFromTheNamedState)
{
    ModernPreview::Options options;
    options.state = "live";
    const ModernPreviewController preview(options);
    EXPECT_EQ(preview.state(), ModernPreview::state("live"));
    EXPECT_EQ(preview.options(), options);
    // The start stays unset until the first fake frame is asked for.
    EXPECT_FALSE(preview.trackStart().has_value());
}

TEST(ModernPreviewController, TheTrackIsThirtyTwoSecondsOfTheLoop)
{
    ModernPreviewController preview(ModernPreview::Options{});
    const auto& track = preview.track();
    // 32 seconds at 48,000 samples a second.
    ASSERT_EQ(track.size(), 1'536'000u);
    // The same address on a second call shows that the track is kept and not built again, so
    // references to it stay usable.
    EXPECT_EQ(&preview.track(), &track);
    shell::SyntheticMusic music;
    for (std::size_t index = 0; index < 4800; ++index)
        ASSERT_EQ(track[index], music.next()) << index;
}

TEST(ModernPreviewController, FakeFramesLoopOverTheTrackOnTheMediaClock)
{
    // The controller only gets a pointer, so the clock is declared first and outlives it.
    modernui::ManualMediaClock clock(1000);
    ModernPreviewController preview(ModernPreview::Options{}, {.clock = &clock});
    const auto first = preview.fakeFrame();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(preview.trackStart(), 1000.0);
    clock.advance(40);
    const auto later = preview.fakeFrame();
    ASSERT_TRUE(later.has_value());
    // The first read fixes the start; later reads measure from it and must not move it.
    EXPECT_EQ(preview.trackStart(), 1000.0);

    // The same two reads by hand: sample 0 at 1000 s, then (40 × 48000) mod 1,534,976 = 385,024.
    const auto& track = preview.track();
    // The modulus is the track's 1,536,000 samples less one window of 1024, so a window never runs
    // past the end. The clock's 1000 seconds are passed to the analyser as nanoseconds.
    audio::VisualiserAnalyser reference(nullptr, audio::VisualiserAnalyser::Settings{});
    const auto window = [&](std::size_t start) { return std::span<const float>(track.data() + start, 1024); };
    EXPECT_EQ(*first, asModernPreviewFrame(reference.analyse(window(0), 1'000'000'000'000)));
    audio::VisualiserAnalyser again(nullptr, audio::VisualiserAnalyser::Settings{});
    // Primed with the same first window as the reference, so the later difference comes from the
    // single sample of offset alone.
    again.analyse(window(0), 1'000'000'000'000);
    const auto expected = asModernPreviewFrame(reference.analyse(window(385'024), 1'040'000'000'000));
    EXPECT_EQ(*later, expected);
    EXPECT_NE(*later, asModernPreviewFrame(again.analyse(window(385'025), 1'040'000'000'000)));
    EXPECT_EQ(later->bars.size(), 19u);
    EXPECT_EQ(later->scope.size(), 76u);
}

TEST(ModernPreviewController, AClockThatStepsBackReadsFromTheStart)
{
    modernui::ManualMediaClock clock(5);
    ModernPreviewController preview(ModernPreview::Options{}, {.clock = &clock});
    ASSERT_TRUE(preview.fakeFrame().has_value());
    clock.set(-3);
    EXPECT_TRUE(preview.fakeFrame().has_value());
    // NaN compares false with everything, so an ordinary test for a negative time would not catch
    // it.
    clock.set(std::nan(""));
    EXPECT_TRUE(preview.fakeFrame().has_value());
}

TEST(ModernPreviewController, TheFrameDumpHas1920RoundedFrames)
{
    const auto dump = ModernPreviewController::frameDump();
    ASSERT_TRUE(dump.is_array());
    ASSERT_EQ(dump.size(), 1920u);
    // Guards against a dump with the right shape but flat bars throughout.
    bool anyMovement = false;
    for (const auto& frame : dump) {
        ASSERT_EQ(frame.size(), 3u);
        ASSERT_EQ(frame.at("bars").size(), 19u);
        ASSERT_EQ(frame.at("peaks").size(), 19u);
        ASSERT_EQ(frame.at("scope").size(), 76u);
        for (const auto& value : frame.at("bars"))
            anyMovement = anyMovement || value.get<double>() > 0.1;
    }
    EXPECT_TRUE(anyMovement);

    const auto text = core::Json::write(dump);
    ASSERT_TRUE(text.has_value());
    // The numbers are checked after a round trip through text, as a reader of the file would get
    // them.
    const auto reparsed = core::Json::parse(*text);
    ASSERT_TRUE(reparsed.has_value());
    for (const auto& frame : *reparsed) {
        for (const auto& [key, list] : frame.items()) {
            for (const auto& value : list) {
                const auto number = core::Json::write(value);
                ASSERT_TRUE(number && hasAtMostThreeDumpDecimals(*number)) << key << " " << number.value_or("?");
                const float single = value.get<float>();
                // Rounding again must change nothing: 0.123 becomes 123 and then 0.123 once more.
                // The sum is done in float to match the single-precision value.
                ASSERT_EQ(std::round(single * 1000.0f) / 1000.0f, single) << *number;
            }
        }
    }
}

TEST(ModernPreviewController, DumpFramesWritesTheSameBytesEachTime)
{
    testsupport::TempDir dir;
    const auto path = (dir / "f.json").string();
    ASSERT_EQ(ModernPreviewController::dumpFrames(path), 0);
    const auto first = testsupport::readFile(path);
    // Writing to the same path again must replace the content, not add to it.
    ASSERT_EQ(ModernPreviewController::dumpFrames(path), 0);
    EXPECT_EQ(testsupport::readFile(path), first);
    EXPECT_EQ(first, core::Json::write(ModernPreviewController::frameDump()).value());
    EXPECT_EQ(first.front(), '[');
    EXPECT_EQ(first.find('\n'), std::string::npos);
    // The scene sheet reads it back as its frames file.
    const auto frames = modernui::SceneSheet::frames(first);
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(frames->size(), 1920u);

    // A missing parent folder gives the failure code 1 and is not created on the way.
    EXPECT_EQ(ModernPreviewController::dumpFrames((dir / "missing" / "f.json").string()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}
