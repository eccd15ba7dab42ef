/*
 * Checks how audio levels and samples become the whole-number bar heights, peaks and scope rows of
 * a visualizer frame. The adapter scales and clamps each value and brings the lists to a fixed
 * length. It takes peaks from the snapshot when that has them, and otherwise from the tracker the
 * caller passes in. The tracker keeps state between calls, so the order and number of updates
 * decide what it returns.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "SkinUI/VisualizerAdapter.hpp"

using namespace skinui;
using Mode = skinkit::VisualizerFrame::Mode;

TEST(VisualizerAdapter, BarHeightsAndScopeRows)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Heights are level * 16, rounded and held to 0 to 16: 0.03 gives 0.48 and no bar, 0.032 gives
    // 0.512 and a bar of 1.
    for (auto [level, height] :
         {std::pair{0.5f, 8}, {1.0f, 16}, {7.3f, 16}, {0.03f, 0}, {0.032f, 1}, {-0.2f, 0}, {nan, 0}})
        EXPECT_EQ(VisualizerAdapter::barHeight(level), height) << level;
    for (auto [sample, row] : {std::pair{1.0f, 0}, {-1.0f, 15}, {0.0f, 8}, {0.5f, 4}, {nan, 8}, {3.0f, 0}})
        EXPECT_EQ(VisualizerAdapter::scopeRow(sample), row) << sample;
}

TEST(VisualizerAdapter, PadsAndCutsLists)
{
    PeakTracker tracker(8, 0.5);
    const auto silent = VisualizerAdapter::frame(std::nullopt, Mode::oscilloscope, tracker);
    EXPECT_EQ(silent.mode, Mode::oscilloscope);
    EXPECT_EQ(silent.bars, std::vector<std::int64_t>(19, 0));
    EXPECT_EQ(silent.peaks, std::vector<std::int64_t>(19, 0));
    // Row 8 is where a zero sample lies, so silence draws a level line.
    EXPECT_EQ(silent.scope, std::vector<std::int64_t>(76, 8));

    // Ten bars are padded with zeros to 19, and 80 samples are cut to 76.
    VisualizerSnapshot snapshot{std::vector<float>(10, 1.0f), std::vector<float>(80, 1.0f), std::nullopt};
    const auto frame = VisualizerAdapter::frame(snapshot, Mode::spectrum, tracker);
    ASSERT_EQ(frame.bars.size(), 19u);
    EXPECT_EQ(frame.bars[9], 16);
    EXPECT_EQ(frame.bars[10], 0);
    EXPECT_EQ(frame.scope, std::vector<std::int64_t>(76, 0));
}

TEST(PeakTracker, HoldsThenFallsAndRestarts)
{
    PeakTracker tracker(8, 0.5);
    std::vector<std::int64_t> bars(19, 0);
    bars[0] = 12;
    std::vector<std::int64_t> shown{tracker.update(bars)[0]};
    bars[0] = 0;
    for (int i = 0; i < 12; ++i)
        shown.push_back(tracker.update(bars)[0]);
    // The first update shows 12 and the next eight hold it. After that the peak loses 0.5 per
    // update and is shown rounded down: 11.5, 11, 10.5 and 10 appear as 11, 11, 10 and 10.
    EXPECT_EQ(shown, (std::vector<std::int64_t>{12, 12, 12, 12, 12, 12, 12, 12, 12, 11, 11, 10, 10}));
    bars[0] = 12;
    // A bar that reaches above the fallen peak starts the full hold of eight updates again.
    EXPECT_EQ(tracker.update(bars)[0], 12);
    bars[0] = 0;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tracker.update(bars)[0], 12);
    tracker.reset();
    EXPECT_EQ(tracker.update(bars)[0], 0);
}

TEST(PeakTracker, GivenPeaksBypassTheTracker)
{
    PeakTracker tracker(8, 0.5);
    VisualizerSnapshot hit{std::vector<float>(19, 0.75f), {}, std::nullopt};
    VisualizerAdapter::frame(hit, Mode::spectrum, tracker); // tracker at 12
    // The copy shows that a frame with its own peaks leaves the tracker's height and hold
    // untouched.
    const PeakTracker before = tracker;
    VisualizerSnapshot withPeaks{std::vector<float>(19, 0.0f), {}, std::vector<float>{0.5f}};
    const auto frame = VisualizerAdapter::frame(withPeaks, Mode::spectrum, tracker);
    EXPECT_EQ(frame.peaks[0], 8);
    EXPECT_EQ(frame.peaks[1], 0);
    EXPECT_EQ(tracker, before);
}
