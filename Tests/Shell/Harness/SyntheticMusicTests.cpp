/*
 * Checks a sample-by-sample music generator against fixed numbers and against second instances of
 * itself. Asking for a sample moves the noise state by one step but leaves the position alone,
 * while next() also advances the position. The breakdown, the kick and the pad level are static
 * functions of time, so they are tested without an instance.
 */
#include "Shell/Harness/SyntheticMusic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using shell::SyntheticMusic;

TEST(SyntheticMusic, TheFirstSampleIsTheHiHatOfTheFirstNoiseValue)
{
    SyntheticMusic music;
    const float first = music.sample(0);
    // Dividing the signed 64-bit state by 2 to the 63rd maps it to between -1 and 1. It is read
    // after sample(0), which has already moved it: 0.18 * 0.99549 gives the 0.179188 expected
    // below.
    const double noise = static_cast<double>(static_cast<std::int64_t>(music.noise)) / 9223372036854775808.0;
    EXPECT_NEAR(noise, 0.99549, 1e-5);
    EXPECT_NEAR(first, 0.179188, 1e-6);
    EXPECT_EQ(first, static_cast<float>(0.18 * noise));
    EXPECT_EQ(music.position, 0);
}

TEST(SyntheticMusic, TheBreakdownHasNoKickAndAFlatPad)
{
    // Bars 8 to 11 run from 8 bars to 12 bars: 15.48 s to 23.23 s, and again 16 bars later.
    const double cycle = 16 * SyntheticMusic::bar;
    for (double offset : {0.0, cycle}) {
        for (double t = offset + 8 * SyntheticMusic::bar; t < offset + 12 * SyntheticMusic::bar; t += 0.01) {
            ASSERT_TRUE(SyntheticMusic::isBreakdown(t)) << t;
            ASSERT_EQ(SyntheticMusic::kick(t), 0.0) << t;
            ASSERT_EQ(SyntheticMusic::padLevel(t), 0.08) << t;
        }
    }
    EXPECT_NEAR(8 * SyntheticMusic::bar, 15.48, 0.01);
    EXPECT_NEAR(12 * SyntheticMusic::bar, 23.23, 0.01);
    // Either side, the kick sounds shortly after a beat and the pad swells.
    for (double t : {15.40, 23.30}) {
        EXPECT_FALSE(SyntheticMusic::isBreakdown(t)) << t;
        // Rounds t down to the start of its beat; 2 ms later the kick must already sound.
        const double beatStart = std::floor(t / SyntheticMusic::beat) * SyntheticMusic::beat;
        EXPECT_NE(SyntheticMusic::kick(beatStart + 0.002), 0.0) << t;
        EXPECT_NE(SyntheticMusic::padLevel(t), 0.08) << t;
    }
}

TEST(SyntheticMusic, SamplesStayWithinOneAndRepeat)
{
    SyntheticMusic first;
    SyntheticMusic second;
    for (int index = 0; index < 48000; ++index) {
        const float a = first.next();
        ASSERT_EQ(a, second.next()) << index;
        ASSERT_LE(std::fabs(a), 1.0f) << index;
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.position, 48000);
    // A rendered block is the same run of next().
    SyntheticMusic block;
    const auto samples = block.render(4800);
    SyntheticMusic stepped;
    for (float value : samples)
        ASSERT_EQ(value, stepped.next());
    EXPECT_EQ(block, stepped);
}

TEST(SyntheticMusic, EveryCallMovesTheNoiseOnce)
{
    SyntheticMusic outOfOrder;
    SyntheticMusic inOrder;
    const float late = outOfOrder.sample(96000);
    inOrder.next();
    EXPECT_EQ(outOfOrder.noise, inOrder.noise);
    EXPECT_EQ(outOfOrder.position, 0);
    // The same index after a different history hears a different hi-hat.
    SyntheticMusic fresh;
    for (int index = 0; index < 3; ++index)
        fresh.next();
    // Three next() calls put this on the fourth noise value, while late was made from the first.
    EXPECT_NE(fresh.sample(96000), late);
}
