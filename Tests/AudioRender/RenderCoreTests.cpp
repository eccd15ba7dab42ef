/*
 * Drives the render core one callback at a time and checks the output buffers, counters, mono ring
 * and probe records it leaves behind. A typical test creates a record, installs a scripted reader
 * or tone source as the supplier of samples, runs callbacks and then reads the state back. Levels,
 * gains, fades and ring position carry over from one callback to the next, so the order of calls
 * inside a test is part of what it checks. Frame counts turn into time at 48 kHz, so 480 frames
 * are 10 ms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "AudioRender/qb_render.hpp"
#include "RenderRecord.hpp"

using namespace audio;

namespace {

// The returned handle owns the record and destroys it when the test ends. EXPECT is used because
// ASSERT needs a function returning void, so a failed create is reported here and the empty handle
// is still returned.
testsupport::RenderRecord makeRecord()
{
    testsupport::RenderRecord record(qb_render_create());
    EXPECT_TRUE(record);
    return record;
}

// A reader that hands out a constant level (or fewer frames than asked) and
// remembers what it was asked for.
struct ScriptedReader {
    float leftLevel = 0.5f;
    float rightLevel = 0.25f;
    int32_t limit = -1; // deliver at most this many frames; -1 = all
    int32_t result = 0; // used when `unavailable`
    bool unavailable = false;
    // Copied out on each read. A delivery below the request counts as a short read when this is
    // true.
    bool streaming = true;
    // Minus one means no read has happened yet, which a real request cannot be mistaken for.
    int32_t lastWanted = -1;
    int64_t lastDelay = -1;
    int calls = 0;

    // Static so that it fits a plain function pointer; the object travels in context and must
    // outlive the last callback that reads from it. The request is recorded before the
    // availability check, so refused reads are counted too.
    static int32_t read(void* context, float* left, float* right, int32_t frames, int64_t delay, bool* streaming)
    {
        auto* self = static_cast<ScriptedReader*>(context);
        ++self->calls;
        self->lastWanted = frames;
        self->lastDelay = delay;
        *streaming = self->streaming;
        if (self->unavailable)
            return -1;
        // Frames past n are left untouched, so whatever follows a short delivery is the core's own
        // work. With limit 10 and 64 frames asked, 10 are written and 10 is returned; limit 0
        // returns 0, which differs from the -1 of an unavailable source.
        const int32_t n = self->limit >= 0 ? std::min(self->limit, frames) : frames;
        for (int32_t i = 0; i < n; ++i) {
            left[i] = self->leftLevel;
            right[i] = self->rightLevel;
        }
        return n;
    }
};

// Owns both channel buffers, so a test can keep one callback's output and compare it after running
// others.
struct Callback {
    std::vector<float> left;
    std::vector<float> right;
    bool silence = false;
};

// One callback into buffers pre-filled with garbage, to see what the core overwrites.
Callback process(QBRender* s, int32_t n)
{
    // At least one element is allocated, so data() points at real storage even for n = 0. After a
    // silent callback, a sample still at 7.0 would show that the core did not write it.
    Callback c{std::vector<float>(static_cast<size_t>(std::max(n, 1)), 7.0f),
               std::vector<float>(static_cast<size_t>(std::max(n, 1)), 7.0f), false};
    qb_render_process(s, c.left.data(), c.right.data(), n, &c.silence);
    return c;
}

} // namespace

// With no reader installed the callback is still counted and timed, its buffers are zeroed, and it
// goes down as unavailable rather than as a short read.
TEST(RenderCore, FreshRecordWithoutLibmpvIsSilentAndUnavailable)
{
    auto s = makeRecord();
    const Callback c = process(s.get(), 512);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(c.left[i], 0.0f);
        ASSERT_EQ(c.right[i], 0.0f);
    }
    EXPECT_TRUE(c.silence);
    const QBRenderCounters counters = qb_render_counters(s.get());
    EXPECT_EQ(counters.callbacks, 1u);
    EXPECT_EQ(counters.frames, 512u);
    EXPECT_EQ(counters.aoUnavailable, 1u);
    EXPECT_EQ(counters.silentCallbacks, 1u);
    EXPECT_EQ(counters.shortReads, 0u);
    EXPECT_EQ(counters.lastFrameCount, 512u);
    EXPECT_NE(counters.lastCallbackNanos, 0u);
    // The ring moves on by the whole callback even without a source, so its positions follow
    // callback frames, not delivered ones.
    EXPECT_EQ(qb_render_ring_written(s.get()), 512u);
}

TEST(RenderCore, DelayIsLatencyPlusRequestedFrames)
{
    auto s = makeRecord();
    ScriptedReader reader;
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    qb_render_set_latency_ns(s.get(), 12'500'000);
    process(s.get(), 480);
    EXPECT_EQ(reader.lastWanted, 480);
    // 480 frames at 48 kHz last 10'000'000 ns, added to the 12'500'000 ns of latency: 22'500'000
    // in total.
    EXPECT_EQ(reader.lastDelay, 12'500'000 + 10'000'000);
    // A negative latency is stored as zero.
    qb_render_set_latency_ns(s.get(), -5);
    EXPECT_EQ(qb_render_latency_ns(s.get()), 0);
}

TEST(RenderCore, HostPauseRampsOver240FramesThenStopsReading)
{
    auto s = makeRecord();
    ScriptedReader reader{.leftLevel = 1.0f, .rightLevel = 1.0f};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    // Runs once at full level, so that the pause below ramps down from playing audio.
    process(s.get(), 512);

    qb_render_set_host_paused(s.get(), true);
    EXPECT_TRUE(qb_render_host_paused(s.get()));
    EXPECT_FALSE(qb_render_host_pause_settled(s.get()));
    const Callback c = process(s.get(), 512);
    // The level falls by 1/240 per frame, so a fall from 1 needs 240 frames; the core asks for
    // those and not for all 512, leaving the rest with the source.
    EXPECT_EQ(reader.lastWanted, 240);
    // The step is applied before the sample: frame 0 is already at 239/240 and frame 239 lands
    // exactly on zero.
    for (int i = 0; i < 240; ++i)
        ASSERT_NEAR(c.left[i], 1.0f - (i + 1) / 240.0f, 2e-6f) << i;
    EXPECT_EQ(c.left[239], 0.0f);
    for (int i = 240; i < 512; ++i) {
        ASSERT_EQ(c.left[i], 0.0f) << i;
        ASSERT_EQ(c.right[i], 0.0f) << i;
    }
    EXPECT_TRUE(qb_render_host_pause_settled(s.get()));

    const int callsBefore = reader.calls;
    const Callback later = process(s.get(), 512);
    // Once settled, the core no longer calls the reader, so the source keeps its place until
    // playback resumes.
    EXPECT_EQ(reader.calls, callsBefore);
    EXPECT_TRUE(later.silence);
    // Two callbacks have run under the pause, but the first still carried the ramp, so one is
    // counted.
    EXPECT_EQ(qb_render_counters(s.get()).hostPausedCallbacks, 1u);

    // Pausing again while paused keeps the settled flag.
    qb_render_set_host_paused(s.get(), true);
    EXPECT_TRUE(qb_render_host_pause_settled(s.get()));

    // Resume climbs back by 1/240 per delivered frame.
    qb_render_set_host_paused(s.get(), false);
    const Callback resumed = process(s.get(), 512);
    EXPECT_NEAR(resumed.left[0], 1.0f / 240.0f, 1e-6f);
    // Frame 119 has taken 120 steps, and 120/240 is one half. Frame 239 takes the last step and
    // must equal 1.0 exactly, with no rounding left over.
    EXPECT_NEAR(resumed.left[119], 0.5f, 1e-5f);
    EXPECT_EQ(resumed.left[239], 1.0f);
    EXPECT_EQ(resumed.left[511], 1.0f);
    EXPECT_FALSE(qb_render_host_pause_settled(s.get()));
}

// The ramp may span callbacks of different sizes. The first is shorter than the ramp and asks for
// all its 100 frames; the second asks for about the 140 that remain, although it has room for 512.
TEST(RenderCore, PausedCallbacksPullOnlyWhatTheRampNeeds)
{
    auto s = makeRecord();
    ScriptedReader reader{.leftLevel = 1.0f, .rightLevel = 1.0f};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    qb_render_set_host_paused(s.get(), true);
    process(s.get(), 100); // level 1 -> 140/240 left
    EXPECT_EQ(reader.lastWanted, 100);
    process(s.get(), 512);
    EXPECT_NEAR(reader.lastWanted, 140, 1) << "ceil of the remaining level, give or take rounding";
    EXPECT_TRUE(qb_render_host_pause_settled(s.get()));
}

// Null buffers are accepted when there are no frames. Such a callback adds to the host-paused
// count although no pause was set, and not to the unavailable count, since the reader is not
// asked.
TEST(RenderCore, ZeroFrameCallbackCountsAsSilentAndHostPaused)
{
    auto s = makeRecord();
    ScriptedReader reader;
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    bool silence = false;
    qb_render_process(s.get(), nullptr, nullptr, 0, &silence);
    EXPECT_TRUE(silence);
    EXPECT_EQ(reader.calls, 0);
    const QBRenderCounters c = qb_render_counters(s.get());
    EXPECT_EQ(c.callbacks, 1u);
    EXPECT_EQ(c.silentCallbacks, 1u);
    EXPECT_EQ(c.hostPausedCallbacks, 1u);
    EXPECT_EQ(c.frames, 0u);
    EXPECT_EQ(c.aoUnavailable, 0u);
    EXPECT_EQ(qb_render_ring_written(s.get()), 0u);
}

TEST(RenderCore, FadeLengths)
{
    struct Case {
        double seconds;
        uint32_t frames;
    };
    // Lengths are seconds times 48'000, held between 1 and 4'000'000'000. Half a frame and
    // negative times both give 1, while 1e9 seconds would be 4.8e13 frames, too many for 32 bits,
    // and meets the upper bound. NaN gives 0 instead of the minimum.
    const Case cases[] = {
        {0.0, 1},      {1.0 / 96'000.0, 1},   {-3.0, 1},         {0.5, 24'000},
        {1.0, 48'000}, {1e9, 4'000'000'000u}, {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        auto s = makeRecord();
        qb_render_fade_in(s.get(), c.seconds);
        // Looks at the pending request itself; no callback has run that could have taken it up.
        EXPECT_EQ(s->fade_request.load(), c.frames) << c.seconds;
    }
}

// Delivered frame k of an N-frame fade is scaled by k/N. With N = 1, frame 0 is silent and frame 1
// is already at full level.
TEST(RenderCore, OneFrameFadeStartsAtZeroThenFullLevel)
{
    auto s = makeRecord();
    ScriptedReader reader{.leftLevel = 0.5f, .rightLevel = 0.5f};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    qb_render_fade_in(s.get(), 0.0);
    const Callback c = process(s.get(), 4);
    EXPECT_EQ(c.left[0], 0.0f);
    EXPECT_EQ(c.left[1], 0.5f);
    EXPECT_EQ(c.right[3], 0.5f);
}

TEST(RenderCore, HalfSecondFadeRisesLinearlyOver24000Frames)
{
    auto s = makeRecord();
    ScriptedReader reader{.leftLevel = 1.0f, .rightLevel = 1.0f};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    qb_render_fade_in(s.get(), 0.5);
    std::vector<float> levels;
    // 50 callbacks of 512 give 25'600 frames, enough to pass the end of the 24'000-frame fade and
    // see the level hold.
    for (int k = 0; k < 50; ++k) {
        const Callback c = process(s.get(), 512);
        levels.insert(levels.end(), c.left.begin(), c.left.end());
    }
    EXPECT_EQ(levels[0], 0.0f);
    EXPECT_NEAR(levels[12'000], 0.5f, 1e-3f);
    EXPECT_NEAR(levels[23'999], 1.0f, 1e-3f);
    EXPECT_EQ(levels[24'100], 1.0f);
    // Compares neighbours across callback borders as well, where a fade that lost its position
    // would drop back.
    for (size_t i = 1; i < levels.size(); ++i)
        ASSERT_GE(levels[i], levels[i - 1]) << i;
}

TEST(RenderCore, FadeAdvancesOnlyOnDeliveredFrames)
{
    auto s = makeRecord();
    ScriptedReader reader{.leftLevel = 1.0f, .rightLevel = 1.0f, .limit = 0};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    // Ten frames long, so delivered frame 5 sits at one half and frame 10 at full level.
    qb_render_fade_in(s.get(), 10.0 / 48'000.0);
    process(s.get(), 512); // nothing delivered: the fade waits
    reader.limit = -1;
    const Callback c = process(s.get(), 16);
    // Starting from zero here shows that the 512 undelivered frames used up none of the fade.
    EXPECT_EQ(c.left[0], 0.0f);
    EXPECT_NEAR(c.left[5], 0.5f, 1e-6f);
    EXPECT_EQ(c.left[10], 1.0f);
}

TEST(RenderCore, ChannelGainsInterpolateAcrossOneCallback)
{
    auto s = makeRecord();
    ScriptedReader reader{.leftLevel = 1.0f, .rightLevel = 1.0f};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    process(s.get(), 512);
    qb_render_set_channel_gains(s.get(), 0.0f, 1.0f);
    const Callback ramp = process(s.get(), 512);
    // The gain covers the distance to its target in as many equal steps as the callback has
    // frames, stepping before each sample: 511/512 at frame 0, 256/512 at frame 255 and zero at
    // frame 511.
    EXPECT_NEAR(ramp.left[0], 1.0f - 1.0f / 512.0f, 1e-6f);
    EXPECT_NEAR(ramp.left[255], 0.5f, 1e-6f);
    EXPECT_EQ(ramp.left[511], 0.0f);
    for (int i = 1; i < 512; ++i)
        ASSERT_LT(ramp.left[i], ramp.left[i - 1]);
    // The right target equals the current gain, so that channel must not move at all.
    for (float v : ramp.right)
        ASSERT_EQ(v, 1.0f);
    const Callback held = process(s.get(), 512);
    for (float v : held.left)
        ASSERT_EQ(v, 0.0f);

    // Odd sizes still land exactly on the target.
    qb_render_set_channel_gains(s.get(), 0.3f, 2.0f);
    // Steps of 1/333 are not exact in binary, yet the last frame has to equal the target bit for
    // bit, or an error would carry into later callbacks. The right gain of 2.0 comes out as 1.0.
    const Callback odd = process(s.get(), 333);
    EXPECT_EQ(odd.left[332], 0.3f);
    EXPECT_EQ(odd.right[332], 1.0f);
    // A negative gain is stored as zero. After a NaN the stored gain reads 1.0; a stored NaN would
    // spread to each sample it multiplies.
    qb_render_set_channel_gains(s.get(), -1.0f, std::nanf(""));
    EXPECT_EQ(s->gain_left.load(), 0.0f);
    EXPECT_EQ(s->gain_right.load(), 1.0f);
}

// Mute acts on the device buffers after the level has been measured, so peak, ring and first-audio
// time still see the 0.5 signal.
TEST(RenderCore, MuteZeroesTheDeviceButNotTheMeasurements)
{
    auto s = makeRecord();
    ScriptedReader reader{.leftLevel = 0.5f, .rightLevel = 0.5f};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    ASSERT_TRUE(qb_render_probe_enable(s.get(), 4));
    qb_render_set_output_muted(s.get(), true);
    qb_render_arm_ttfa(s.get());
    const Callback c = process(s.get(), 64);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(c.left[i], 0.0f);
        ASSERT_EQ(c.right[i], 0.0f);
    }
    EXPECT_TRUE(c.silence);
    EXPECT_NE(qb_render_ttfa_ns(s.get()), 0u);
    EXPECT_EQ(qb_render_probe_records(s.get())[0].peak, 0.5f);
    float ring[64];
    ASSERT_EQ(qb_render_ring_copy_newest(s.get(), ring, 64, 0), 64);
    EXPECT_EQ(ring[10], 0.5f);
    // The silence flag describes the muted buffers, while this counter follows the measured
    // signal, so the two differ here.
    EXPECT_EQ(qb_render_counters(s.get()).silentCallbacks, 0u);
}

namespace {

// Resident pages of the record's ring (mincore).
std::size_t residentRingPages(const QBRender* s)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // mincore fills one byte per page, so the vector size is rounded up to cover a partly used
    // last page.
    const std::size_t bytes = std::size_t(kQBRingFrames) * sizeof(float);
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    // On failure the result exceeds the number of pages, so it matches neither count the test
    // expects and a failed call cannot pass for an empty ring.
    if (::mincore(s->ring, bytes, resident.data()) != 0)
        return resident.size() + 1;
    std::size_t count = 0;
    // The lowest bit of each byte tells whether the page is in memory; the other bits are masked
    // off.
    for (const unsigned char r : resident)
        count += r & 1;
    return count;
}

} // namespace

// A player that has not played keeps none of the ring; the first load's arming makes it
// resident before the render thread writes it, keeping what was there, and the ring works as before.
TEST(RenderCore, TheRingIsResidentFromTheFirstArmingOn)
{
    auto s = makeRecord();
    // This division truncates while the helper rounds up, so the two agree only when the ring
    // fills whole pages.
    const std::size_t pages =
        std::size_t(kQBRingFrames) * sizeof(float) / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(residentRingPages(s.get()), 0u);

    // Residency is counted before the loop below reads the ring, because reading would itself
    // bring pages in and hide an arming that did nothing.
    qb_render_arm_ttfa(s.get());
    EXPECT_EQ(residentRingPages(s.get()), pages);
    for (std::size_t i = 0; i < kQBRingFrames; ++i)
        ASSERT_EQ(s->ring[i], 0.0f) << i;

    ScriptedReader reader{.leftLevel = 0.5f, .rightLevel = 0.25f};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    process(s.get(), 64);
    // Arms again with audio already in the ring, to show that bringing pages in does not overwrite
    // them.
    qb_render_arm_ttfa(s.get());
    float ring[64];
    ASSERT_EQ(qb_render_ring_copy_newest(s.get(), ring, 64, 0), 64);
    // The ring holds the mean of both channels: (0.5 + 0.25) / 2 = 0.375.
    EXPECT_EQ(ring[0], 0.375f);
    EXPECT_EQ(ring[63], 0.375f);
}

TEST(RenderCore, TimeToFirstAudio)
{
    auto s = makeRecord();
    ScriptedReader reader{.leftLevel = 0.0f, .rightLevel = 0.0f};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    process(s.get(), 64);
    EXPECT_EQ(qb_render_ttfa_armed_ns(s.get()), 0u);
    // Audible sound without an arming leaves the stamp at zero.
    reader.leftLevel = 0.1f;
    process(s.get(), 64);
    EXPECT_EQ(qb_render_ttfa_ns(s.get()), 0u) << "never armed";

    reader.leftLevel = 0.0f;
    qb_render_arm_ttfa(s.get());
    const uint64_t armed = qb_render_ttfa_armed_ns(s.get());
    EXPECT_NE(armed, 0u);
    process(s.get(), 64);
    EXPECT_EQ(qb_render_ttfa_ns(s.get()), 0u) << "silent callback";

    reader.leftLevel = 0.1f;
    process(s.get(), 64);
    const uint64_t stamp = qb_render_ttfa_ns(s.get());
    EXPECT_GE(stamp, armed);
    // The stamp is the same clock value as the callback's own time, so the two can be compared
    // directly.
    EXPECT_EQ(stamp, qb_render_counters(s.get()).lastCallbackNanos);
    process(s.get(), 64);
    EXPECT_EQ(qb_render_ttfa_ns(s.get()), stamp) << "stamped once per arming";

    // Arming again clears the old stamp, so zero means that no sound has been heard since the
    // latest arming.
    qb_render_arm_ttfa(s.get());
    EXPECT_EQ(qb_render_ttfa_ns(s.get()), 0u);
}

// Comparisons with NaN are false, so turning a loudness test round could make NaN pass for sound.
// Here it must leave the callback silent and the armed stamp empty.
TEST(RenderCore, NaNNeverCountsAsAudible)
{
    auto s = makeRecord();
    ScriptedReader reader{.leftLevel = std::nanf(""), .rightLevel = 0.0f};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    qb_render_arm_ttfa(s.get());
    const Callback c = process(s.get(), 32);
    EXPECT_TRUE(c.silence);
    EXPECT_EQ(qb_render_ttfa_ns(s.get()), 0u);
}

TEST(RenderCore, ShortReadsCountOnlyWhileStreaming)
{
    struct Case {
        bool streaming;
        int32_t limit;
        uint64_t shortReads;
    };
    // A short read needs both a streaming source and fewer than the 256 frames asked. Delivering
    // nothing counts as well, as long as the source is streaming.
    const Case cases[] = {{true, 100, 1}, {false, 100, 0}, {true, -1, 0}, {true, 0, 1}};
    for (const Case& c : cases) {
        auto s = makeRecord();
        ScriptedReader reader{.limit = c.limit, .streaming = c.streaming};
        qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
        const Callback out = process(s.get(), 256);
        EXPECT_EQ(qb_render_counters(s.get()).shortReads, c.shortReads) << c.streaming << " " << c.limit;
        // Skips the rows without a partial delivery, where limit would not be a usable index. The
        // first frame past the delivery must have been zeroed.
        if (c.limit > 0) {
            EXPECT_NE(out.left[c.limit - 1], 0.0f);
            EXPECT_EQ(out.left[c.limit], 0.0f);
        }
    }
}

TEST(RenderCore, RingLagsAndRefusals)
{
    auto s = makeRecord();
    // Kind 2 writes the frame number into both channels, so their mean in the ring equals the ring
    // position and each copied sample tells where it came from.
    QBToneSource tone{.kind = 2};
    qb_render_set_reader(s.get(), &qb_tone_source_read, &tone);
    process(s.get(), 100);
    std::vector<float> out(61'441);

    ASSERT_EQ(qb_render_ring_copy_newest(s.get(), out.data(), 50, 0), 50);
    EXPECT_EQ(out[0], 50.0f);
    EXPECT_EQ(out[49], 99.0f);
    // With 100 frames written, a lag of 10 moves the window from 50..99 to 40..89. A lag of 60
    // would need 110 frames and is refused with 0, not shortened.
    ASSERT_EQ(qb_render_ring_copy_newest(s.get(), out.data(), 50, 10), 50);
    EXPECT_EQ(out[49], 89.0f);
    EXPECT_EQ(qb_render_ring_copy_newest(s.get(), out.data(), 50, 60), 0);
    EXPECT_EQ(qb_render_ring_copy_newest(s.get(), out.data(), 61'441, 0), 0);
    EXPECT_EQ(qb_render_ring_copy_newest(s.get(), out.data(), 0, 0), 0);
    EXPECT_EQ(qb_render_ring_copy_newest(s.get(), out.data(), 10, -1), 0);

    ASSERT_EQ(qb_render_ring_copy_from(s.get(), out.data(), 20, 30), 30);
    EXPECT_EQ(out[0], 20.0f);
    EXPECT_EQ(qb_render_ring_copy_from(s.get(), out.data(), 90, 11), 0) << "not written yet";
    // Position plus count wraps to 0 here, so a plain sum compared with the written count would
    // let this request through.
    EXPECT_EQ(qb_render_ring_copy_from(s.get(), out.data(), UINT64_MAX, 1), 0);

    // Run well past the ring's size: old positions are refused, wrap-around reads stay ordered.
    for (int k = 0; k < 200; ++k)
        process(s.get(), 512);
    const uint64_t written = qb_render_ring_written(s.get());
    EXPECT_EQ(written, 100u + 200u * 512u);
    // 102'500 frames are written and the last 61'440 can be read, so 41'060 is the oldest position
    // allowed and the one before it is refused. Floats hold whole numbers of this size exactly, so
    // the samples can be compared for equality.
    EXPECT_EQ(qb_render_ring_copy_from(s.get(), out.data(), written - 61'441, 1), 0);
    ASSERT_EQ(qb_render_ring_copy_from(s.get(), out.data(), written - 61'440, 61'440), 61'440);
    EXPECT_EQ(out[0], static_cast<float>(written - 61'440));
    EXPECT_EQ(out[61'439], static_cast<float>(written - 1));
    // 1'024 + 60'416 = 61'440, the furthest back that a lagged copy may reach.
    ASSERT_EQ(qb_render_ring_copy_newest(s.get(), out.data(), 1024, 60'416), 1024);
    EXPECT_EQ(out[1023], static_cast<float>(written - 1 - 60'416));
}

TEST(RenderCore, TornRingCopyIsRefused)
{
    auto s = makeRecord();
    QBToneSource tone{.kind = 2};
    qb_render_set_reader(s.get(), &qb_tone_source_read, &tone);
    process(s.get(), 1000);
    // A writer that reserved far ahead (as if mid-callback after lapping the reader).
    s->ring_write_end.store(qb_render_ring_written(s.get()) + 65'536);
    std::vector<float> out(100);
    // Positions 900 to 999 were written in full, but the reserved end now stands at 66'536, so the
    // writer may be overwriting them. The copy returns 0 rather than mixed samples.
    EXPECT_EQ(qb_render_ring_copy_newest(s.get(), out.data(), 100, 0), 0);
    EXPECT_EQ(qb_render_ring_copy_from(s.get(), out.data(), 900, 100), 0);
}

TEST(RenderCore, ProbesRecordTheNextCallbacks)
{
    auto s = makeRecord();
    EXPECT_EQ(qb_render_probe_records(s.get()), nullptr);
    EXPECT_FALSE(qb_render_probe_enable(s.get(), 0));
    ASSERT_TRUE(qb_render_probe_enable(s.get(), 4));
    // Enabling again succeeds but keeps the first capacity of 4 and ignores the 100.
    EXPECT_TRUE(qb_render_probe_enable(s.get(), 100));
    EXPECT_EQ(s->probe_capacity.load(), 4u);

    process(s.get(), 64); // no libmpv: -1
    ScriptedReader reader{.leftLevel = 0.5f, .rightLevel = 0.25f, .limit = 10};
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    qb_render_fade_in(s.get(), 1.0);
    process(s.get(), 64);
    bool silence = false;
    qb_render_process(s.get(), nullptr, nullptr, 0, &silence); // -2
    // Removing the reader leaves the record without a source, so the next probe shows -1 again.
    qb_render_set_reader(s.get(), nullptr, nullptr);
    process(s.get(), 32);
    process(s.get(), 32); // beyond capacity

    ASSERT_EQ(qb_render_probe_count(s.get()), 4u);
    // got holds the delivered frames, or -1 for no source and -2 for a callback of zero frames.
    // The fifth callback found no free record and left these four as they were.
    const QBProbeRecord* p = qb_render_probe_records(s.get());
    EXPECT_EQ(p[0].got, -1);
    EXPECT_EQ(p[0].frames, 64);
    EXPECT_EQ(p[0].peak, 0.0f);
    EXPECT_EQ(p[1].got, 10);
    EXPECT_EQ(p[1].firstR, 0.25f);
    EXPECT_EQ(p[1].lastR, 0.25f);
    // The RMS is taken before the fade and the peak after it. Ten frames into a 48'000-frame fade
    // the level is at most 9/48'000, so the peak is near 0.0001 while the RMS stays at 0.5.
    EXPECT_FLOAT_EQ(p[1].rmsL, 0.5f);
    EXPECT_GT(p[1].peak, 0.0f);
    EXPECT_LT(p[1].peak, 0.01f) << "peak is after the fade";
    EXPECT_EQ(p[2].got, -2);
    EXPECT_EQ(p[2].frames, 0);
    EXPECT_EQ(p[3].got, -1);
    EXPECT_EQ(p[3].frames, 32);
    EXPECT_LE(p[0].nanos, p[1].nanos);
}

TEST(RenderCore, ToneSourceKinds)
{
    float left[600];
    float right[600];
    bool streaming = false;

    // The source keeps its frame number between reads, so the second block goes on at 300.
    QBToneSource counter{.kind = 2};
    ASSERT_EQ(qb_tone_source_read(&counter, left, right, 300, 0, &streaming), 300);
    EXPECT_TRUE(streaming);
    ASSERT_EQ(qb_tone_source_read(&counter, left, right, 300, 0, &streaming), 300);
    EXPECT_EQ(left[0], 300.0f);
    EXPECT_EQ(right[299], 599.0f);
    EXPECT_EQ(counter.frame, 600u);

    QBToneSource sine{
        .kind = 0, .frequency = 1000.0, .amplitude_left = 0.5f, .amplitude_right = 0.25f, .start_frame = 1000};
    float peak = 0;
    // Four reads of 250 bring the source exactly to start_frame, so the next read opens with its
    // first sounding frame.
    for (int k = 0; k < 4; ++k) {
        qb_tone_source_read(&sine, left, right, 250, 0, &streaming);
        for (int i = 0; i < 250; ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    EXPECT_EQ(peak, 0.0f) << "silent before start_frame";
    qb_tone_source_read(&sine, left, right, 48, 0, &streaming);
    for (int k = 0; k < 48; ++k) {
        // The phase comes from the absolute frame number, not from the distance to start_frame:
        // frame 1000 is at 20.833 turns, so its sample is not zero. The equality checks below need
        // the same operations in the same order as the source.
        const double phase = std::fmod(1000.0 * (1000.0 + k) / 48000.0, 1.0);
        const auto t = static_cast<float>(std::sin(6.283185307179586 * phase));
        ASSERT_EQ(left[k], 0.5f * t) << k;
        ASSERT_EQ(right[k], 0.25f * t) << k;
    }
    EXPECT_NE(left[0], 0.0f) << "sounds from start_frame on";

    QBToneSource noise{.kind = 1, .amplitude_left = 1.0f, .amplitude_right = 1.0f, .seed = 0};
    qb_tone_source_read(&noise, left, right, 1, 0, &streaming);
    // A seed of zero is replaced by the default, because xorshift maps zero to zero and would give
    // a constant.
    uint64_t s = kQBNoiseDefaultSeed;
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    EXPECT_EQ(noise.seed, s);
    // The top 53 bits scaled by 2^-53 give a double in [0, 1), which is then stretched to the
    // range around zero. One frame moves the seed by one step.
    EXPECT_EQ(left[0], 2.0f * static_cast<float>(static_cast<double>(s >> 11) * 0x1.0p-53) - 1.0f);

    // The first sine stands still at zero, leaving the second: 12'000 Hz is a quarter turn per
    // frame at 48 kHz, so frame 1 is at its 0.5 peak in both channels.
    QBToneSource two{.kind = 0, .frequency = 0.0, .frequency2 = 12'000.0, .amplitude2 = 0.5f};
    qb_tone_source_read(&two, left, right, 2, 0, &streaming);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_NEAR(left[1], 0.5f, 1e-6f);
    EXPECT_NEAR(right[1], 0.5f, 1e-6f);
}

// What came from the reader, not how loud it was: digital silence delivered counts as sound that
// arrived, a short read counts what it gave, and an unavailable source or a settled host pause
// counts nothing.
TEST(RenderCore, DeliveredFramesCountWhatTheReaderGave)
{
    auto s = makeRecord();
    ScriptedReader reader;
    qb_render_set_reader(s.get(), &ScriptedReader::read, &reader);
    EXPECT_EQ(qb_render_delivered_frames(s.get()), 0u);

    reader.leftLevel = 0.0f;
    reader.rightLevel = 0.0f;
    EXPECT_TRUE(process(s.get(), 512).silence);
    EXPECT_EQ(qb_render_delivered_frames(s.get()), 512u);

    reader.leftLevel = 0.5f;
    reader.limit = 100;
    process(s.get(), 512);
    EXPECT_EQ(qb_render_delivered_frames(s.get()), 612u);

    reader.unavailable = true;
    process(s.get(), 512);
    EXPECT_EQ(qb_render_delivered_frames(s.get()), 612u);

    reader.unavailable = false;
    reader.limit = -1;
    qb_render_set_host_paused(s.get(), true);
    // The 240-frame ramp ends inside the first of these callbacks, so the other two deliver
    // nothing.
    for (int i = 0; i < 3; ++i)
        process(s.get(), 512);
    EXPECT_TRUE(qb_render_host_pause_settled(s.get()));
    const uint64_t paused = qb_render_delivered_frames(s.get());
    process(s.get(), 512);
    EXPECT_EQ(qb_render_delivered_frames(s.get()), paused) << "no read while the pause is settled";
    // The frame counter takes in all seven callbacks, including those that were unavailable or
    // paused.
    EXPECT_EQ(qb_render_counters(s.get()).frames, 7u * 512u);
}
