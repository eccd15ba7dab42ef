/*
 * Feeds a DeliveryWatch made-up half-second samples and checks when it ends a load for lack of
 * sound. Feed keeps running totals of time, rendered and delivered sound and input bytes, and
 * hands all of them to the watch at each step. The tests usually play healthily for 20 s first,
 * then change the sound, the input or the held flag and look for a verdict.
 */
#include "Playback/DeliveryWatch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using playback::DeliveryWatch;

namespace {

constexpr std::uint64_t second = 48000;

// A load fed in half seconds: each step renders half a second and brings `sound` of it (0 ... 1)
// and `input` bytes.
class Feed {
public:
    std::optional<std::string> step(double sound, std::int64_t input, bool held = false)
    {
        nanos_ += 500'000'000;
        rendered_ += second / 2;
        // The cast drops any fraction: full sound adds 24000, none adds 0.
        delivered_ += static_cast<std::uint64_t>(sound * static_cast<double>(second / 2));
        input_ += input;
        // The watch gets totals since the start, not the amounts of this step.
        watch_.sample({.nanos = nanos_, .rendered = rendered_, .delivered = delivered_, .input = input_, .held = held});
        return watch_.verdict();
    }
    // Steps until a verdict or `seconds` have passed; the seconds it took, or none.
    std::optional<double> until(double seconds, double sound, std::int64_t input)
    {
        // Seven seconds make 14 steps, and a verdict on the first step is returned as 0.5.
        for (int i = 1; i <= static_cast<int>(seconds * 2); ++i) {
            if (step(sound, input))
                return i / 2.0;
        }
        return std::nullopt;
    }
    const DeliveryWatch& watch() const { return watch_; }

private:
    DeliveryWatch watch_;
    std::uint64_t nanos_ = 0;
    std::uint64_t rendered_ = 0;
    std::uint64_t delivered_ = 0;
    std::int64_t input_ = 0;
};

// 16 kB/s: a 128 kb/s station, in half seconds.
constexpr std::int64_t fullInput = 8000;

} // namespace

TEST(DeliveryWatch, HealthyPlayAndAQuietPassageGoOn)
{
    Feed feed;
    EXPECT_FALSE(feed.until(120, 1.0, fullInput));
}

TEST(DeliveryWatch, NoSoundAndNoInputEndsAfterTheBound)
{
    Feed feed;
    ASSERT_FALSE(feed.until(20, 1.0, fullInput));
    const auto after = feed.until(30, 0.0, 0);
    ASSERT_TRUE(after);
    // Half-second multiples are exact in a double, so exact equality holds.
    EXPECT_DOUBLE_EQ(*after, DeliveryWatch::stallSeconds);
    EXPECT_EQ(feed.step(0.0, 0), "no audio for 10 s");
}

TEST(DeliveryWatch, ASevenSecondDropPlaysThrough)
{
    Feed feed;
    ASSERT_FALSE(feed.until(20, 1.0, fullInput));
    EXPECT_FALSE(feed.until(7, 0.0, 0));
    EXPECT_FALSE(feed.until(60, 1.0, fullInput));
}

TEST(DeliveryWatch, ATrickleEndsWithinTheWindow)
{
    Feed feed;
    ASSERT_FALSE(feed.until(20, 1.0, fullInput));
    // A tenth of the input, and a second of sound every ten.
    std::optional<std::string> verdict;
    double seconds = 0;
    for (int i = 0; i < 120 && !verdict; ++i) {
        // Two steps of every twenty carry sound, with 800 bytes of input each step.
        verdict = feed.step(i % 20 < 2 ? 1.0 : 0.0, fullInput / 10);
        seconds += 0.5;
    }
    ASSERT_TRUE(verdict);
    EXPECT_LE(seconds, 25);
    EXPECT_TRUE(verdict->starts_with("only ")) << *verdict;
}

TEST(DeliveryWatch, InputThatDoesNotDecodeKeepsTheLoadWaiting)
{
    Feed feed;
    ASSERT_FALSE(feed.until(20, 1.0, fullInput));
    // The same 30 s of silence ends a load when no input arrives; here input goes on.
    EXPECT_FALSE(feed.until(30, 0.0, fullInput));
    EXPECT_FALSE(feed.until(60, 1.0, fullInput));
}

TEST(DeliveryWatch, APauseStartsTheCountAgain)
{
    Feed feed;
    ASSERT_FALSE(feed.until(20, 1.0, fullInput));
    EXPECT_FALSE(feed.until(8, 0.0, 0));
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(feed.step(0.0, 0, true));
    // 8 s on each side of the pause would pass the bound if added together.
    EXPECT_FALSE(feed.until(8, 0.0, 0)) << "the silence before the pause is not counted after it";
    // Three more seconds make 11 s of unbroken silence.
    EXPECT_TRUE(feed.until(3, 0.0, 0));
}

TEST(DeliveryWatch, AnOutputThatRendersNothingNeverStalls)
{
    DeliveryWatch watch;
    for (int i = 0; i < 200; ++i) {
        // Time moves on by 100 s while rendered stays at 1000, so the clock alone must not count
        // as silence.
        watch.sample(
            {.nanos = static_cast<std::uint64_t>(i) * 500'000'000, .rendered = 1000, .delivered = 1000, .input = 5});
        EXPECT_FALSE(watch.verdict());
    }
}
