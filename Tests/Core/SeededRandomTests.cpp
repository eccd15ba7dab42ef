/*
 * Pins the seeded generator to the exact SplitMix64 sequence, so a stored seed keeps giving the
 * same results. The remaining tests build on that sequence: copies carry on from the same state,
 * doubles are made from the high bits of a draw, and standard algorithms can use the generator
 * directly.
 */
#include "Core/SeededRandom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using core::SeededRandom;

// std::shuffle and the standard distributions require this of a generator.
static_assert(std::uniform_random_bit_generator<SeededRandom>);

// A seed and the first three draws it must give.
struct SequenceCase {
    std::uint64_t seed;
    std::uint64_t first, second, third;
};

class SeededRandomSequence : public testing::TestWithParam<SequenceCase> { };

TEST_P(SeededRandomSequence, MatchesSplitMix64)
{
    const auto& c = GetParam();
    SeededRandom random(c.seed);
    EXPECT_EQ(random.next(), c.first);
    EXPECT_EQ(random.next(), c.second);
    EXPECT_EQ(random.next(), c.third);
}

// Reference values from an independent SplitMix64 computation.
INSTANTIATE_TEST_SUITE_P(
    Seeds, SeededRandomSequence,
    testing::Values(SequenceCase{0, 0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull, 0x06C45D188009454Full},
                    SequenceCase{1, 0x910A2DEC89025CC1ull, 0xBEEB8DA1658EEC67ull, 0xF893A2EEFB32555Eull},
                    SequenceCase{12345, 0x22118258A9D111A0ull, 0x346EDCE5F713F8EDull, 0x1E9A57BC80E6721Dull},
                    SequenceCase{0xFFFFFFFFFFFFFFFFull, 0xE4D971771B652C20ull, 0xE99FF867DBF682C9ull,
                                 0x382FF84CB27281E9ull}),
    [](const auto& info) { return "seed" + std::to_string(info.index); });

TEST(SeededRandom, CopiesContinueTheSameSequenceIndependently)
{
    SeededRandom a(42);
    // One draw before the copy shows that the current state is copied, not just the seed.
    a.next();
    SeededRandom b = a;
    const auto fromA = std::vector{a.next(), a.next(), a.next()};
    const auto fromB = std::vector{b.next(), b.next(), b.next()};
    EXPECT_EQ(fromA, fromB);
    EXPECT_EQ(a, b);
    SeededRandom c(42);
    c.next();
    EXPECT_EQ(c.next(), fromA[0]) << "same seed, same sequence";
}

TEST(SeededRandom, UnitIntervalUsesTheTop53Bits)
{
    SeededRandom random(0);
    EXPECT_EQ(random.unitInterval(), 0.8833108082136426);
    // Shifting right by 11 leaves 53 of the 64 bits, which a double holds exactly, and ldexp
    // scales them by 2^-53 into [0, 1).
    EXPECT_EQ(random.unitInterval(), std::ldexp(static_cast<double>(0x6E789E6AA1B965F4ull >> 11), -53));
}

TEST(SeededRandom, UnitIntervalStaysBelowOne)
{
    // From this state the next draw is all ones, the largest value unitInterval can see.
    SeededRandom edge(0x31628AF67B2131ABull);
    // The copy is used to look at the next draw without spending it.
    SeededRandom copy = edge;
    ASSERT_EQ(copy.next(), 0xFFFFFFFFFFFFFFFFull);
    const double top = edge.unitInterval();
    EXPECT_LT(top, 1.0);
    // All ones shifted by 11 is 2^53 - 1, which gives 1 - 2^-53. Dividing the full 64-bit value
    // instead would round up to 1.0.
    EXPECT_EQ(top, 1.0 - std::ldexp(1.0, -53));
}

TEST(SeededRandom, DrivesStandardAlgorithmsRepeatably)
{
    std::vector<int> a(20), b(20);
    std::iota(a.begin(), a.end(), 0);
    b = a;
    SeededRandom r1(7), r2(7);
    std::shuffle(a.begin(), a.end(), r1);
    std::shuffle(b.begin(), b.end(), r2);
    EXPECT_EQ(a, b);
    std::uniform_int_distribution<int> dist(1, 6);
    EXPECT_EQ(dist(r1), dist(r2));
    // Equal states show that both sides also used the same number of draws.
    EXPECT_EQ(r1, r2);
}
