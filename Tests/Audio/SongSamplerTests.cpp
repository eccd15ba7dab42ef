/*
 * Writes known frames into a real ring through RingDriver, polls SongSampler and checks which
 * frames it then holds. Most tests use counter frames, whose value is their own ring position, so
 * a lost, repeated or shifted frame shows up as a wrong number. Samples arrive through poll(), so
 * each check depends on the order of writes and polls before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Audio/SongSampler.hpp"
#include "RingDriver.hpp"

using audio::SongSampler;
using audiotest::RingDriver;

namespace {

// Checks that the sampler holds exactly the frames first ... first + count - 1 of a counter ring.
void expectCounterRun(const SongSampler& sampler, std::uint64_t first, std::size_t count)
{
    const auto& s = sampler.samples();
    ASSERT_EQ(s.size(), count);
    // front() and back() below are undefined on an empty vector, and the case with nothing written
    // gets here with a count of 0.
    if (count == 0)
        return;
    // The mask repeats the wrap in writeCounter(); integers below 2^24 are exact as floats, so
    // plain equality is enough.
    EXPECT_EQ(s.front(), static_cast<float>(first & 0xFFFFFF));
    EXPECT_EQ(s.back(), static_cast<float>((first + count - 1) & 0xFFFFFF));
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i] != static_cast<float>((first + i) & 0xFFFFFF)) {
            ADD_FAILURE() << "gap at " << i;
            return;
        }
}

} // namespace

TEST(SongSampler, StartsOneSecondBack)
{
    // The start is the written count less 48000, but not below 0: 50000 gives 2000, while 30000 is
    // less than a second and gives 0.
    const struct {
        std::uint64_t written;
        std::uint64_t start;
    } cases[] = {
        {0, 0}, {30000, 0}, {48000, 0}, {50000, 2000}, {1'000'000, 952'000},
    };
    for (const auto& c : cases) {
        RingDriver ring;
        ring.writeCounter(c.written);
        SongSampler sampler(ring.bridge, 13.5);
        EXPECT_TRUE(sampler.samples().empty());
        EXPECT_EQ(sampler.duration(), 0.0);
        sampler.poll();
        SCOPED_TRACE(c.written);
        expectCounterRun(sampler, c.start, c.written - c.start);
        EXPECT_FALSE(sampler.fellBehind());
    }
}

TEST(SongSampler, FirstPollCollectsThePrecedingSecond)
{
    RingDriver ring;
    ring.writeCounter(200000);
    SongSampler sampler(ring.bridge, 13.5);
    sampler.poll();
    EXPECT_EQ(sampler.samples().size(), 48000u);
    EXPECT_EQ(sampler.duration(), 1.0);
    sampler.poll(); // nothing new
    expectCounterRun(sampler, 152000, 48000);
}

TEST(SongSampler, KeepsTheNewestWindow)
{
    RingDriver ring;
    ring.writeCounter(10000);
    SongSampler sampler(ring.bridge, 13.5);
    EXPECT_EQ(sampler.maxFrames(), 648000);
    // Polls every 0.5 s for 20 s of audio.
    for (int tick = 0; tick < 40; ++tick) {
        // The 27th poll is the first that must drop frames: 10000 + 27 * 24000 = 658000, which is
        // 10000 over the window. After 40 polls 970000 are written and the window starts at
        // 322000.
        ring.writeCounter(24000);
        sampler.poll();
        const std::uint64_t written = ring.written();
        ASSERT_LE(sampler.samples().size(), 648000u);
        EXPECT_EQ(sampler.samples().back(), static_cast<float>((written - 1) & 0xFFFFFF));
    }
    const std::uint64_t written = ring.written();
    expectCounterRun(sampler, written - 648000, 648000);
    EXPECT_EQ(sampler.duration(), 13.5);
    EXPECT_FALSE(sampler.fellBehind());
}

TEST(SongSampler, WindowLength)
{
    // Fractions of a frame are cut off (2.9 gives 2) and the window is at least one frame.
    // Converting NaN or 1e300 straight to an integer would be undefined, so both need a fixed
    // result.
    const struct {
        double seconds;
        std::int64_t frames;
    } cases[] = {
        {13.5, 648000}, {0.0, 1}, {-3.0, 1}, {1.0 / 48000.0 * 2.9, 2}, {NAN, 1}, {1e300, INT64_MAX},
    };
    for (const auto& c : cases) {
        RingDriver ring;
        EXPECT_EQ(SongSampler(ring.bridge, c.seconds).maxFrames(), c.frames) << c.seconds;
    }
}

TEST(SongSampler, ZeroSecondsKeepsOnlyTheNewestFrame)
{
    RingDriver ring;
    ring.writeCounter(70000);
    SongSampler sampler(ring.bridge, 0.0);
    sampler.poll();
    expectCounterRun(sampler, 69999, 1);
}

TEST(SongSampler, FallsBehindAfterAGapAndRestartsOneSecondBack)
{
    RingDriver ring;
    ring.writeCounter(100000);
    SongSampler sampler(ring.bridge, 13.5);
    sampler.poll();
    ring.writeCounter(24000);
    sampler.poll();
    expectCounterRun(sampler, 52000, 72000);

    // 144000 new frames are more than the 61440 the ring can still give back, so the old run
    // cannot be continued without a gap. With 268000 written, the sampler drops what it held and
    // restarts at 220000.
    ring.writeCounter(3 * 48000); // a poll 3 s late
    sampler.poll();
    EXPECT_TRUE(sampler.fellBehind());
    const std::uint64_t written = ring.written();
    expectCounterRun(sampler, written - 48000, 48000);

    // The mark stays once set, while the sampler carries on normally.
    ring.writeCounter(1000);
    sampler.poll();
    EXPECT_TRUE(sampler.fellBehind());
    expectCounterRun(sampler, written - 48000, 49000);
}

TEST(SongSampler, GapJustWithinTheRingHistoryIsKept)
{
    RingDriver ring;
    ring.writeCounter(48000);
    SongSampler sampler(ring.bridge, 13.5);
    sampler.poll();
    ring.writeCounter(61440); // exactly the readable history
    sampler.poll();
    EXPECT_FALSE(sampler.fellBehind());
    expectCounterRun(sampler, 0, 48000 + 61440);
}

TEST(SongSampler, TornCopiesEndThePoll)
{
    RingDriver ring;
    ring.writeCounter(100000);
    SongSampler sampler(ring.bridge, 13.5);
    ring.tearCopies(); // every try fails, and the poll still ends
    sampler.poll();
    EXPECT_TRUE(sampler.fellBehind());
    EXPECT_TRUE(sampler.samples().empty());

    // The failed poll must not use up the frames: the next one still starts at 52000.
    ring.mendCopies();
    sampler.poll();
    expectCounterRun(sampler, 52000, 48000);
}

TEST(SongSampler, Rms)
{
    RingDriver ring;
    // A sampler that has not polled has no frames to average, and must give 0 rather than divide
    // by zero.
    EXPECT_EQ(SongSampler(ring.bridge, 13.5).rms(), 0.0f);

    const std::vector<float> half(30000, 0.5f);
    ring.write(half);
    SongSampler steady(ring.bridge, 13.5);
    steady.poll();
    EXPECT_EQ(steady.rms(), 0.5f);

    RingDriver mixed;
    const std::vector<float> values{3.0f, -4.0f, 0.0f, 0.0f};
    mixed.write(values);
    SongSampler sampler(mixed.bridge, 13.5);
    sampler.poll();
    // The squares 9 and 16 over four frames average 6.25, whose root is 2.5.
    EXPECT_FLOAT_EQ(sampler.rms(), 2.5f);
    EXPECT_EQ(SongSampler::sampleRate, 48000.0);
}
