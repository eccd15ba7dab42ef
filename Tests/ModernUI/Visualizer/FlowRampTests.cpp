// The flow scenes' colour ramps, beat-driven hues and step clock.
#include "ModernUI/Visualizer/FlowRamp.hpp"

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace modernui;

namespace {

// Pins down how colour ramps are built and blended, how the hue pair moves on with beats, and how
// the step clock hands out time. Two fixed styles feed the ramp and hue tests: a dark one with
// five sparks and a light one with a single spark. The hue tests follow one path: a random draw
// sets the index, counted beats shift it, elapsed time raises the fade, and the fade then mixes
// the ramps of the old and the new colour. Expected hue ramps are rebuilt with the same make and
// blend calls that the ramp tests check by number.
SceneStyle flowDarkStyle()
{
    return SceneStyle(RGB(0.9, 0.9, 0.8), RGB(0.5, 0.8, 1), RGB(1, 0.5, 0.2),
                      {RGB(1, 0, 0), RGB(0, 1, 0), RGB(0, 0, 1), RGB(1, 1, 0), RGB(0, 1, 1)}, RGB(0.02, 0.03, 0.08),
                      RGB(0.1, 0.1, 0.2), false);
}

SceneStyle flowLightStyle()
{
    return SceneStyle(RGB(0.15, 0.1, 0.3), RGB(0.9, 0.6, 0.3), RGB(0.8, 0.2, 0.3), {RGB(0.3, 0.5, 0.9)},
                      RGB(0.95, 0.93, 0.9), RGB(0.9, 0.88, 0.85), true);
}

// In a premultiplied word no colour byte can exceed alpha, which sits in the top byte. 0x80000080
// passes because 0x80 is not above 0x80; 0x40000080 would fail.
bool flowPremultiplied(std::uint32_t word)
{
    const std::uint32_t alpha = word >> 24;
    return (word & 0xFF) <= alpha && ((word >> 8) & 0xFF) <= alpha && ((word >> 16) & 0xFF) <= alpha;
}

} // namespace

// --- FlowRamp

TEST(FlowRamp, AnEmptyRampIsOneTransparentColour)
{
    // An empty list becomes one zero word, so there is still an entry to read, and a reach of 0
    // falls back to 1.
    const FlowRamp ramp({}, 0);
    EXPECT_EQ(ramp.colours(), std::vector<std::uint32_t>{0});
    EXPECT_EQ(ramp.reach(), 1.0f);
    // NaN and negative reaches fall back to 1 as well, while a positive 0.5 is kept: 1 is the
    // fallback, not a lower limit.
    EXPECT_EQ(FlowRamp({5}, std::numeric_limits<float>::quiet_NaN()).reach(), 1.0f);
    EXPECT_EQ(FlowRamp({5}, -2).reach(), 1.0f);
    EXPECT_EQ(FlowRamp({5}, 0.5f).reach(), 0.5f);
}

TEST(FlowRamp, IdentityFollowsCountColoursAndReach)
{
    const FlowRamp ramp({1, 2, 3}, 1);
    EXPECT_EQ(ramp.identity(), FlowRamp({1, 2, 3}, 1).identity());
    EXPECT_EQ(ramp, FlowRamp({1, 2, 3}, 1));
    EXPECT_NE(ramp.identity(), FlowRamp({1, 2, 4}, 1).identity());
    // The count is part of the identity, so an appended zero word still makes a different ramp.
    EXPECT_NE(ramp.identity(), FlowRamp({1, 2, 3, 0}, 1).identity());
    EXPECT_NE(ramp.identity(), FlowRamp({1, 2, 3}, 2).identity());
    // The empty ramp holds one zero word, so this pair differs in nothing but its count.
    EXPECT_NE(FlowRamp({}, 1).identity(), FlowRamp({0, 0}, 1).identity());
}

TEST(FlowRamp, BlendsByteByByte)
{
    const FlowRamp black(std::vector<std::uint32_t>(256, 0), 1);
    const FlowRamp white(std::vector<std::uint32_t>(256, 0xFFFFFFFF), 2);
    const FlowRamp half = FlowRamp::blend(black, white, 0.5);
    EXPECT_EQ(half.colours(), std::vector<std::uint32_t>(256, 0x80808080)); // 127.5 rounds up
    // The reach is not averaged: 1 and 2 give 2 here, not 1.5.
    EXPECT_EQ(half.reach(), 2.0f);
    // Fractions at or below 0, and NaN, give back the first ramp with its own reach; fractions at
    // or above 1 give back the second.
    EXPECT_EQ(FlowRamp::blend(black, white, -3), black);
    EXPECT_EQ(FlowRamp::blend(black, white, 0), black);
    EXPECT_EQ(FlowRamp::blend(black, white, std::numeric_limits<double>::quiet_NaN()), black);
    EXPECT_EQ(FlowRamp::blend(black, white, 2), white);
    EXPECT_EQ(FlowRamp::blend(black, white, 1), white);
    const FlowRamp one({0xFF0000FF}, 3);
    // Ramps of different lengths cannot be paired word by word, so the second one is returned
    // whole, even at a fraction of 0.01.
    EXPECT_EQ(FlowRamp::blend(black, one, 0.5), one);
    EXPECT_EQ(FlowRamp::blend(one, black, 0.01), black);

    // From the top byte down: 16 towards 48 gives 24 (0x18), 32 towards 16 gives 28 (0x1C), 48
    // towards 32 gives 44 (0x2C) and 64 towards 80 gives 68 (0x44).
    const FlowRamp mixed = FlowRamp::blend(FlowRamp({0x10203040}, 1), FlowRamp({0x30102050}, 1), 0.25);
    EXPECT_EQ(mixed.colours()[0], 0x181C2C44u); // round(0.25 x (b - a) + a) per byte
}

TEST(FlowRamp, MakeGivesTwoHundredFiftySixPremultipliedWords)
{
    for (const SceneStyle& style : {flowDarkStyle(), flowLightStyle()}) {
        for (const double bands : {0.0, 3.0}) {
            for (const RGB& base : {RGB(1, 0, 0), RGB(0.2, 0.6, 0.9), RGB(0.5, 0.5, 0.5), RGB(0, 0, 0)}) {
                const FlowRamp ramp = FlowRamp::make(base, style, 1, bands, 1);
                ASSERT_EQ(ramp.colours().size(), 256u);
                EXPECT_EQ(ramp.reach(), 1.0f);
                // The lowest entry has to be fully transparent for every base, style and band
                // setting.
                EXPECT_EQ(ramp.colours()[0], 0u);
                for (const std::uint32_t word : ramp.colours())
                    ASSERT_TRUE(flowPremultiplied(word)) << std::hex << word;
                EXPECT_EQ(FlowRamp::make(base, style, 0.5, bands, 0).colours(), std::vector<std::uint32_t>(256, 0));
            }
        }
    }
}

TEST(FlowRamp, ADarkRampRisesToOpaqueWhite)
{
    const FlowRamp ramp = FlowRamp::make(RGB(0.2, 0.6, 0.9), flowDarkStyle(), 1, 0, 1);
    EXPECT_EQ(ramp.colours()[0], 0u);
    EXPECT_EQ(ramp.colours()[255], 0xFFFFFFFFu);
    // Alpha never falls as the ramp rises, and the strongest channel leads.
    for (std::size_t i = 1; i < 256; ++i)
        ASSERT_GE(ramp.colours()[i] >> 24, ramp.colours()[i - 1] >> 24);
    // Red is the low byte and blue the third, so with a base of 0.2 red and 0.9 blue the third
    // byte must be larger while the ramp is still on its way to white.
    const std::uint32_t middle = ramp.colours()[100];
    EXPECT_GT((middle >> 16) & 0xFF, middle & 0xFF);

    // A light ramp is the base pulled towards the ink, at most 0.92 opaque.
    const FlowRamp ink = FlowRamp::make(RGB(1, 0, 0), flowLightStyle(), 1, 0, 1);
    // 0.92 x 255 is 234.6, which rounds to 235.
    EXPECT_EQ(ink.colours()[255] >> 24, 235u);
}

// --- FlowHues

TEST(FlowHues, PicksAccentAndInkOrSparks)
{
    const SceneStyle light = flowLightStyle();
    // A light style goes by whether the index is odd. In C++ -3 % 2 is -1, so a test for a
    // remainder of exactly 1 would miss the negative odd index.
    EXPECT_EQ(FlowHues::colour(light, 3), light.accent);
    EXPECT_EQ(FlowHues::colour(light, -3), light.accent);
    EXPECT_EQ(FlowHues::colour(light, 4), light.ink);
    const SceneStyle dark = flowDarkStyle();
    // A dark style wraps over its five sparks: 7 lands on 2, and -1 on 4, the last.
    EXPECT_EQ(FlowHues::colour(dark, 7), dark.sparks[2]);
    EXPECT_EQ(FlowHues::colour(dark, -1), dark.sparks[4]);
    EXPECT_EQ(FlowHues::colour(dark, 0), dark.sparks[0]);
}

TEST(FlowHues, StartsFromOneDraw)
{
    for (const std::uint64_t seed : {1ull, 42ull, 0xDEADBEEFull}) {
        SceneRandom random(seed);
        // The copy is taken before the constructor draws, so it can repeat that draw and then show
        // by its state that nothing else was consumed.
        SceneRandom expected = random;
        const FlowHues hues(random);
        const int drawn = expected.integer(8);
        EXPECT_EQ(hues.index, drawn);
        EXPECT_EQ(hues.from, drawn);
        // A fade of 1 means no change is under way, which fits from and index being equal at the
        // start.
        EXPECT_EQ(hues.fade, 1.0);
        EXPECT_EQ(hues.beats, 0);
        EXPECT_FALSE(hues.cache);
        EXPECT_EQ(random, expected); // exactly one step taken
    }
}

TEST(FlowHues, ShiftsOnTheThirtySecondBeat)
{
    SceneRandom random(7);
    FlowHues hues(random);
    const int start = hues.index;
    for (int beat = 1; beat <= 31; ++beat)
        hues.countBeat();
    EXPECT_EQ(hues.index, start);
    EXPECT_EQ(hues.beats, 31);
    // The 32nd beat moves the index on, keeps the old one as the colour to fade from, and restarts
    // both the fade and the count.
    hues.countBeat();
    EXPECT_EQ(hues.index, start + 1);
    EXPECT_EQ(hues.from, start);
    EXPECT_EQ(hues.fade, 0.0);
    EXPECT_EQ(hues.beats, 0);
}

TEST(FlowHues, RisesWithActivityAtMostATenthOfASecondATick)
{
    SceneRandom random(3);
    FlowHues hues(random);
    hues.shift();
    hues.rise(0.3, 1);
    // The 0.3 s step is cut to 0.1 s and divided by 1.5, so at full activity a whole change takes
    // 1.5 s.
    EXPECT_DOUBLE_EQ(hues.fade, 0.1 / 1.5);
    // Steps that are not positive and finite are dropped, not cut down: infinity must not count as
    // 0.1 s.
    for (const double dt :
         {-1.0, 0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        hues.rise(dt, 1);
    EXPECT_DOUBLE_EQ(hues.fade, 0.1 / 1.5);
    // The second argument scales the step: 0.05 x 0.5 / 1.5 adds about 0.017.
    hues.rise(0.05, 0.5);
    EXPECT_DOUBLE_EQ(hues.fade, 0.1 / 1.5 + 0.05 * 0.5 / 1.5);
    // These steps would add 2 in total, so the fade has to stop at exactly 1.
    for (int i = 0; i < 30; ++i)
        hues.rise(0.1, 1);
    EXPECT_EQ(hues.fade, 1.0);
}

TEST(FlowHues, RampQuantisesTheFadeAndCaches)
{
    const SceneStyle style = flowDarkStyle();
    SceneRandom random(11);
    FlowHues hues(random);
    const FlowRamp steady = hues.ramp(style);
    EXPECT_EQ(steady, FlowRamp::make(FlowHues::colour(style, hues.index), style, 1, 0, 1));

    hues.shift();
    struct Case {
        double fade;
        double quantised;
    };
    // The fade snaps to the nearest twentieth: 0.024 x 20 is 0.48 and goes to 0, 0.026 x 20 is
    // 0.52 and goes to 0.05, and 0.975 x 20 is 19.5 and goes to 1. Small changes of the fade can
    // thus share one cached ramp.
    for (const Case c : {Case{0.024, 0}, Case{0.026, 0.05}, Case{0.5, 0.5}, Case{0.975, 1}}) {
        hues.fade = c.fade;
        const FlowRamp ramp = hues.ramp(style);
        ASSERT_TRUE(hues.cache);
        EXPECT_EQ(hues.cache->fade, c.quantised) << c.fade;
        const FlowRamp from = FlowRamp::make(FlowHues::colour(style, hues.from), style, 1, 0, 1);
        const FlowRamp to = FlowRamp::make(FlowHues::colour(style, hues.index), style, 1, 0, 1);
        EXPECT_EQ(ramp, FlowRamp::blend(from, to, c.quantised)) << c.fade;
    }

    // Reused while the style is within 0.02 and the key matches; rebuilt otherwise.
    hues.fade = 0.5;
    const FlowRamp cached = hues.ramp(style);
    SceneStyle nudged = style;
    nudged.deep = RGB(style.deep.r + 0.01, style.deep.g, style.deep.b);
    hues.cache->ramp = FlowRamp({1}, 1); // a marker: only a cache hit returns it
    EXPECT_EQ(hues.ramp(nudged), FlowRamp({1}, 1));
    hues.fade = 0.51; // still 0.5
    EXPECT_EQ(hues.ramp(style), FlowRamp({1}, 1));
    // The rebuild replaces the marker, and its result equals the earlier ramp, so the result alone
    // shows that the cache was not used.
    nudged.glow = RGB(0, 0, 0); // not close, though a dark ramp does not use it
    EXPECT_EQ(hues.ramp(nudged), cached);
    // The index belongs to the cache key, so a changed target must give a new ramp even with the
    // same style and fade.
    hues.index += 1;
    EXPECT_NE(hues.ramp(nudged), cached);
}

// --- FlowClock

TEST(FlowClock, ReleasesGatheredTimeInSteps)
{
    FlowClock clock;
    // Two ticks of 0.01 s are only gathered; the third brings the sum to 0.03 s, which is released
    // whole and leaves nothing behind.
    EXPECT_FALSE(clock.tick(0.01));
    EXPECT_FALSE(clock.tick(0.01));
    const std::optional<double> third = clock.tick(0.01);
    ASSERT_TRUE(third);
    EXPECT_DOUBLE_EQ(*third, 0.03);
    EXPECT_EQ(clock.gathered, 0.0);

    // A long gap is released as a single step of 0.1 s, and the other 0.4 s is dropped, so no
    // burst of catch-up steps follows.
    EXPECT_EQ(clock.tick(0.5), 0.1);
    EXPECT_EQ(clock.gathered, 0.0);

    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), -1.0})
        EXPECT_FALSE(clock.tick(dt));
    EXPECT_EQ(clock.gathered, 0.0);
    // This only comes out at 0.03 if the rejected values above left the gathered time untouched;
    // one stored NaN would spoil every later sum.
    EXPECT_FALSE(clock.tick(0.02));
    const std::optional<double> next = clock.tick(0.01);
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(*next, 0.03);
}
