// Scene input from analyser frames: cleaning, levels, kicks, the beat clock, breakdowns and drops.
#include "ModernUI/Visualizer/AudioFeatures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace modernui;

namespace {

constexpr double audioTick = 0.05;

// 19 bars: the bass bars 0-3 at `bass`, the others at `rest`.
std::optional<ModernVisualizerFrame> featuresFrame(float bass, float rest)
{
    std::vector<float> bars(19, rest);
    for (int i = 0; i < 4; ++i)
        bars[static_cast<std::size_t>(i)] = bass;
    // No peaks are given, and the scope is 76 silent samples, the length the features keep, so
    // only the bars affect these tests.
    return ModernVisualizerFrame(bars, std::nullopt, std::vector<float>(76, 0.0f));
}

// Bass and rest at the same value, for tests where only the overall loudness matters.
std::optional<ModernVisualizerFrame> levelFrame(float all)
{
    return featuresFrame(all, all);
}

// A state one tick before a kick `since` seconds after the last one, at beat phase `phase` once
// the tick has run: nothing else stands in the kick's way.
AudioFeatures featuresBeforeKick(double since, double phase, std::int64_t beats, bool lastKickOffbeat = false)
{
    AudioFeatures features;
    features.input.beats = beats;
    // The next tick adds its own length before a kick is judged, so one tick is taken off here and
    // the kick sees exactly `since`.
    features.sinceKick = since - audioTick;
    // The clock is counted in beats and its fraction is the phase. For phase 0.5 it starts at 3.4,
    // and the tick's 0.05 / 0.5 = 0.1 brings it to 3.5.
    features.clock = 3 + phase - audioTick / features.interval;
    features.lastKickOffbeat = lastKickOffbeat;
    return features;
}

} // namespace

TEST(AudioFeaturesTest, FirstLoudTickAfterSilenceIsAKick)
{
    AudioFeatures features;
    const VisualizerInput& input = features.next(levelFrame(0.5f), 1.0 / 60);
    EXPECT_TRUE(input.beat);
    EXPECT_EQ(input.beats, 1);
    EXPECT_EQ(input.pulse, 1.0f);
    EXPECT_EQ(input.groove, 0);
    EXPECT_EQ(input.beatInterval, 0.5);
    EXPECT_EQ(features.sinceKick, 0);
    EXPECT_DOUBLE_EQ(input.time, 1.0 / 60);
    EXPECT_GT(input.bass, 0.0f);
    // The level is smoothed and does not jump. One sixtieth of a second covers 0.6 of the way up,
    // so the bass reaches about 0.3 of the 0.5 played.
    EXPECT_LT(input.bass, 0.5f);
}

TEST(AudioFeaturesTest, BassOfAQuarterNeverKicks)
{
    AudioFeatures features;
    for (int i = 0; i < 200; ++i) {
        // Four ticks on and four off, for ten seconds. The sharp rises are there, so it is the low
        // level that prevents a kick.
        const VisualizerInput& input = features.next(i % 8 < 4 ? levelFrame(0.25f) : levelFrame(0.0f), audioTick);
        EXPECT_FALSE(input.beat) << i;
    }
    EXPECT_EQ(features.input.beats, 0);
}

TEST(AudioFeaturesTest, KicksTooCloseAreRefused)
{
    AudioFeatures features;
    ASSERT_TRUE(features.next(levelFrame(0.5f), audioTick).beat);
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(features.next(levelFrame(0), audioTick).beat);
    // Three silent ticks have passed since the kick. The next tick makes it 0.2 s, which is still
    // too soon after a kick on the beat.
    EXPECT_NEAR(features.sinceKick, 0.15, 1e-12);
    EXPECT_FALSE(features.next(levelFrame(0.5f), audioTick).beat) << "0.2 s after the last kick";

    // After an off-beat kick, 0.2 s is enough near the beat, and not away from it.
    AudioFeatures near = featuresBeforeKick(0.2, 0.05, 4, true);
    EXPECT_TRUE(near.next(levelFrame(0.5f), audioTick).beat);
    // A kick near the beat clears the off-beat mark, so the shorter gap is allowed only straight
    // after an off-beat kick.
    EXPECT_FALSE(near.lastKickOffbeat);
    AudioFeatures away = featuresBeforeKick(0.2, 0.5, 4, true);
    EXPECT_FALSE(away.next(levelFrame(0.5f), audioTick).beat);
    AudioFeatures onBeatBefore = featuresBeforeKick(0.2, 0.05, 4, false);
    EXPECT_FALSE(onBeatBefore.next(levelFrame(0.5f), audioTick).beat);
    // Everything else favours this kick, but 0.09 s is below the shortest gap allowed under any
    // condition.
    AudioFeatures tooClose = featuresBeforeKick(0.09, 0.05, 4, true);
    EXPECT_FALSE(tooClose.next(levelFrame(0.5f), audioTick).beat);
}

TEST(AudioFeaturesTest, EarlyOffBeatKickRestartsTheClock)
{
    AudioFeatures features = featuresBeforeKick(0.45, 0.5, 1);
    const VisualizerInput& input = features.next(levelFrame(0.5f), audioTick);
    ASSERT_TRUE(input.beat);
    // With just one beat counted the tempo is still a guess, so the gap itself becomes the
    // interval and the clock restarts on this kick, which puts the groove at 0.
    EXPECT_NEAR(input.beatInterval, 0.45, 1e-12);
    EXPECT_EQ(input.groove, 0);
    EXPECT_FALSE(features.lastKickOffbeat) << "counted off-beat only from two beats on";

    // Later, an off-beat kick leaves the clock alone and is remembered.
    AudioFeatures later = featuresBeforeKick(0.45, 0.5, 5);
    const VisualizerInput& kept = later.next(levelFrame(0.5f), audioTick);
    ASSERT_TRUE(kept.beat);
    // With five beats counted the tempo is settled. The kick at phase 0.5 still counts as a beat
    // but changes neither the interval nor the clock.
    EXPECT_EQ(kept.beatInterval, 0.5);
    EXPECT_NEAR(kept.groove, 0.5, 1e-9);
    EXPECT_TRUE(later.lastKickOffbeat);
}

TEST(AudioFeaturesTest, OnBeatKickNudgesTheInterval)
{
    AudioFeatures features;
    ASSERT_TRUE(features.next(levelFrame(0.5f), audioTick).beat);
    for (int i = 0; i < 10; ++i)
        ASSERT_FALSE(features.next(levelFrame(0), audioTick).beat);
    const VisualizerInput& input = features.next(levelFrame(0.5f), audioTick);
    ASSERT_TRUE(input.beat);
    // Ten silent ticks and this one make a gap of 0.55 s, or 1.1 beats, close enough to count as
    // on the beat. The interval moves 35% of the way towards the gap: 0.5 + 0.35 * 0.05 = 0.5175.
    EXPECT_NEAR(input.beatInterval, 0.5175, 1e-12);
    EXPECT_EQ(input.groove, 0) << "snapped to the beat";
    EXPECT_EQ(input.beats, 2);

    // A gap far from the interval sets it outright only while few beats are counted.
    const struct {
        std::int64_t beats;
        double expected;
    } cases[] = {{2, 0.9}, {3, 0.5}};
    // `beats` is the count before the kick. At 2 the gap of 0.9 s replaces the interval; at 3 it
    // is too far off to be believed and 0.5 stays.
    for (const auto& c : cases) {
        AudioFeatures far = featuresBeforeKick(0.9, 0.1, c.beats);
        ASSERT_TRUE(far.next(levelFrame(0.5f), audioTick).beat);
        EXPECT_NEAR(far.interval, c.expected, 1e-12) << c.beats;
    }
}

TEST(AudioFeaturesTest, TickLengthsAreSanitised)
{
    AudioFeatures half, quarter;
    half.next(levelFrame(0.3f), 0.5);
    quarter.next(levelFrame(0.3f), 0.25);
    // A tick is capped at 0.25 s, so a long pause cannot throw the state far ahead. The whole
    // state is compared, not only the input.
    EXPECT_EQ(half, quarter);

    // All four lengths count as 0: nothing moves and no kick is taken, although 0.6 straight after
    // silence would otherwise be one.
    for (double dt : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0}) {
        AudioFeatures features;
        features.next(levelFrame(0.3f), audioTick);
        features.next(levelFrame(0), audioTick);
        // A copy and not a reference, because the next call changes features.input.
        const VisualizerInput before = features.input;
        const VisualizerInput& input = features.next(levelFrame(0.6f), dt);
        EXPECT_FALSE(input.beat) << dt;
        EXPECT_EQ(input.bass, before.bass) << dt;
        EXPECT_EQ(input.mid, before.mid) << dt;
        EXPECT_EQ(input.treble, before.treble) << dt;
        EXPECT_EQ(input.level, before.level) << dt;
        EXPECT_EQ(input.pulse, before.pulse) << dt;
        EXPECT_EQ(input.time, before.time) << dt;
        EXPECT_EQ(input.bars[0], 0.6f) << "the lists are this tick's";
    }
}

TEST(AudioFeaturesTest, EachTickTakesTheFactorsOfItsOwnStep)
{
    // Steps as pictures at different rates take them in turn: each tick's smoothing and decay are
    // those of its own step, whatever step the tick before it took.
    for (const double step : {1.0 / 30, 1.0 / 30, audioTick, 1.0 / 30, 0.25, 0.0, 0.01, 0.01}) {
        AudioFeatures features;
        features.input.pulse = 1;
        const auto frame = levelFrame(0.2f); // too quiet to kick
        const float bass = AudioFeatures::mean(frame->bars, 0, 4);
        features.next(frame, step);
        const float risen = features.input.bass;
        // Rising bass keeps 0.4 of its distance to the target per sixtieth of a second. For a step
        // of 1/30 that is 0.4 squared, 0.16, so 0.2 is reached up to 0.168. The equality is exact,
        // so the factor has to be worked out in double and narrowed once.
        EXPECT_EQ(risen, bass * static_cast<float>(1 - std::pow(0.4, 60 * step))) << step;
        EXPECT_EQ(features.input.pulse, static_cast<float>(std::exp(-5.5 * step))) << step;
        EXPECT_EQ(features.slowBass, bass * static_cast<float>(1 - std::exp(-step))) << step;
        features.next(levelFrame(0), step);
        // Falling is slower than rising: 0.82 is kept per sixtieth, so after 1/30 s about 0.67 of
        // the bass is still there.
        const float falling = static_cast<float>(1 - std::pow(0.82, 60 * step));
        EXPECT_EQ(features.input.bass, risen + (0 - risen) * falling) << step;
    }
}

TEST(AudioFeaturesTest, ListsAreCleaned)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> bars{0.5f, inf, -0.2f, nan, 1.5f, 0, 0.25f, -inf, 0.1f, 0.9f};
    std::vector<float> scope{3.0f, -7.0f, nan, 0.5f, inf};
    scope.resize(80, 0.25f); // four too many
    AudioFeatures features;
    // A tick of length 0 is enough here, since the lists are filled even when no time passes.
    const VisualizerInput& input = features.next(ModernVisualizerFrame(bars, std::vector<float>(30, 2.0f), scope), 0);
    // Values that are not finite become 0 and are not clamped, so infinity gives 0 while 1.5 gives
    // 1. Negative bars become 0, and a short list is filled with zeros up to 19.
    const std::vector<float> expectedBars{0.5f, 0, 0, 0, 1, 0, 0.25f, 0, 0.1f, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(input.bars, expectedBars);
    EXPECT_EQ(input.peaks, std::vector<float>(19, 1.0f));
    ASSERT_EQ(input.scope.size(), 76u);
    // The scope is signed and clamps to -1 to 1, so -7 becomes -1 instead of 0. Index 75 is the
    // last sample kept of the 80.
    EXPECT_EQ(input.scope[0], 1.0f);
    EXPECT_EQ(input.scope[1], -1.0f);
    EXPECT_EQ(input.scope[2], 0.0f);
    EXPECT_EQ(input.scope[3], 0.5f);
    EXPECT_EQ(input.scope[4], 0.0f);
    EXPECT_EQ(input.scope[75], 0.25f);

    // A missing frame gives the silent lists at once, with nothing left over from the previous
    // tick.
    const VisualizerInput& none = features.next(std::nullopt, audioTick);
    EXPECT_EQ(none.bars, VisualizerInput::silence().bars);
    EXPECT_EQ(none.peaks, VisualizerInput::silence().peaks);
    EXPECT_EQ(none.scope, VisualizerInput::silence().scope);
}

TEST(AudioFeaturesTest, CaptionIsCopiedIntoEveryResult)
{
    AudioFeatures features;
    features.caption = "Artist \xE2\x80\x93 Title";
    EXPECT_EQ(features.next(std::nullopt, audioTick).caption, features.caption);
    features.caption.clear();
    // The caption is taken afresh on each tick, so clearing it shows in the very next result.
    EXPECT_EQ(features.next(std::nullopt, audioTick).caption, "");
}

TEST(AudioFeaturesTest, BreakdownRisesThenADropEndsIt)
{
    AudioFeatures features;
    // Three seconds of steady music set the usual bass floor.
    for (int i = 0; i < 60; ++i)
        features.next(featuresFrame(0.5f, 0.4f), audioTick);
    EXPECT_EQ(features.input.breakdown, 0.0f);
    // The bass thins out while the rest plays on.
    for (int i = 0; i < 50; ++i) {
        const VisualizerInput& input = features.next(featuresFrame(0.15f, 0.4f), audioTick);
        EXPECT_FALSE(input.drop);
        // Thin bass has to last more than a second before the breakdown starts to rise, so a short
        // gap in the bass does not count as one.
        if (features.lowFor <= 1) {
            EXPECT_LT(input.breakdown, 0.01f) << i;
        }
    }
    EXPECT_GT(features.lowFor, 1.5);
    EXPECT_GT(features.input.breakdown, 0.9f);

    // The bass returns with a kick near the beat: a drop.
    while (std::fmod(features.clock + audioTick / features.interval, 1.0) >= 0.3)
        features.next(featuresFrame(0.15f, 0.4f), audioTick);
    // The loop above looks one tick ahead because this call moves the clock before it judges the
    // kick, which then falls within the first 0.3 of a beat.
    const VisualizerInput& back = features.next(featuresFrame(0.8f, 0.4f), audioTick);
    EXPECT_TRUE(back.beat);
    EXPECT_TRUE(back.drop);
    EXPECT_EQ(features.sinceDrop, 0);
    // The drop uses up the breakdown: the low-bass time starts again from 0, so the same breakdown
    // cannot set off a second drop.
    EXPECT_EQ(features.lowFor, 0);
    for (int i = 0; i < 40; ++i)
        features.next(featuresFrame(0.8f, 0.4f), audioTick);
    EXPECT_LT(features.input.breakdown, 0.01f);

    // Silence lets the breakdown sink fast and stops the sound clock.
    features.calm = 0.5f;
    features.next(std::nullopt, audioTick);
    // In silence calm loses 9 per second in proportion, so one tick takes 0.5 to 0.5 * 0.55 =
    // 0.275.
    EXPECT_NEAR(features.calm, 0.5f * (1 - 9 * audioTick), 1e-6);
    EXPECT_EQ(features.soundFor, 0);
}

TEST(AudioFeaturesTest, MeanClampsItsRange)
{
    const std::vector<float> values{1, 2, 3};
    // The end is exclusive and both ends are clamped to the list: -5 to 1 covers only the first
    // value, and 2 to 10 only the last.
    EXPECT_EQ(AudioFeatures::mean(values, -5, 1), 1.0f);
    EXPECT_EQ(AudioFeatures::mean(values, 2, 10), 3.0f);
    EXPECT_EQ(AudioFeatures::mean(values, 0, 3), 2.0f);
    // A reversed range or an empty list holds no values and gives 0 instead of dividing by zero.
    EXPECT_EQ(AudioFeatures::mean(values, 2, 1), 0.0f);
    EXPECT_EQ(AudioFeatures::mean({}, 0, 4), 0.0f);
}
