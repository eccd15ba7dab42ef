/*
 * Renders audio through the bridge's source node without an audio device and checks samples,
 * flags, counters and stored settings. A test configures a bridge, pulls one or more blocks from
 * it, and then reads the results; settings such as a pause or an armed timer show their effect
 * only once a block is pulled. With no test signal set, the bridge reads from libmpv's output,
 * which is absent here, so those blocks are silent. Test signals replace that source with
 * predictable samples. Each test builds its own bridge, so counters and signal positions start
 * fresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/RenderBridge.hpp"
#include "AudioRender/AudioRender.hpp"
#include "MPV/LibMPV.hpp"

using namespace audio;

namespace {

// Drives the bridge's source node the way the audio output does.
struct Output {
    std::vector<float> left;
    std::vector<float> right;
    bool silence = false;
};

// Calls the node once for two separate channel buffers, whose sizes are given in bytes, 4 per
// float. The samples start at 9.0, a value no test signal here produces at the frames checked, so
// frames left unwritten would stand out from silence.
Output pull(const RenderBridge& bridge, uint32_t frames)
{
    Output out{std::vector<float>(frames, 9.0f), std::vector<float>(frames, 9.0f), false};
    AudioBuffer buffers[2] = {{out.left.data(), frames * 4}, {out.right.data(), frames * 4}};
    EXPECT_EQ(bridge.sourceNode()->render(&out.silence, 0, frames, buffers), 0);
    return out;
}

} // namespace

TEST(RenderBridge, BalanceLaw)
{
    struct Case {
        double balance;
        float left;
        float right;
    };
    // Turning to one side lowers only the opposite channel: -0.25 keeps left at 1 and gives right
    // 1 - 0.25 = 0.75. Values beyond -1 and 1 are clamped, and NaN counts as centred.
    const Case cases[] = {
        {-1.0, 1.0f, 0.0f}, {-0.25, 1.0f, 0.75f}, {0.0, 1.0f, 1.0f},          {0.5, 0.5f, 1.0f},
        {2.0, 0.0f, 1.0f},  {-7.0, 1.0f, 0.0f},   {std::nan(""), 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const ChannelGains gains = RenderBridge::channelGains(c.balance);
        EXPECT_EQ(gains.left, c.left) << c.balance;
        EXPECT_EQ(gains.right, c.right) << c.balance;
    }
    RenderBridge bridge;
    bridge.setBalance(0.5);
    EXPECT_EQ(bridge.render()->gain_left.load(), 0.5f);
    EXPECT_EQ(bridge.render()->gain_right.load(), 1.0f);
}

TEST(RenderBridge, Latency)
{
    struct Case {
        double seconds;
        int64_t nanos;
        int64_t frames;
    };
    // Negative and NaN latencies become zero, and a value too large for 64-bit nanoseconds
    // saturates. At 48,000 Hz, 0.0125 s is 12,500,000 ns or 600 frames. A frames value of -1 skips
    // the frame check.
    const Case cases[] = {
        {-0.01, 0, 0},
        {std::nan(""), 0, 0},
        {0.0125, 12'500'000, 600},
        {1e30, INT64_MAX, -1},
    };
    for (const Case& c : cases) {
        RenderBridge bridge;
        bridge.setLatency(c.seconds);
        EXPECT_EQ(qb_render_latency_ns(bridge.render()), c.nanos) << c.seconds;
        if (c.frames >= 0) {
            EXPECT_EQ(bridge.latencyFrames(), c.frames) << c.seconds;
        }
    }
    RenderBridge bridge;
    bridge.setLatency(0.0125);
    EXPECT_DOUBLE_EQ(bridge.latencySeconds(), 0.0125);
}

TEST(RenderBridge, TimeToFirstAudioInMilliseconds)
{
    RenderBridge bridge;
    EXPECT_FALSE(bridge.ttfaNanos());
    EXPECT_FALSE(bridge.ttfaMilliseconds());
    // Arming starts the measurement, but a silent block does not end it; the first block with
    // sound does. Arming again clears the earlier result.
    bridge.armTTFA();
    pull(bridge, 256); // no libmpv: silent
    EXPECT_FALSE(bridge.ttfaMilliseconds());
    bridge.setTestSignal(TestSignal::sine(1000.0, 0.5f));
    pull(bridge, 256);
    ASSERT_TRUE(bridge.ttfaNanos());
    ASSERT_TRUE(bridge.ttfaMilliseconds());
    // Both values are time stamps in nanoseconds, so the delay is their difference divided by 1e6.
    EXPECT_DOUBLE_EQ(*bridge.ttfaMilliseconds(),
                     static_cast<double>(*bridge.ttfaNanos() - bridge.ttfaArmedNanos()) / 1e6);
    bridge.armTTFA();
    EXPECT_FALSE(bridge.ttfaNanos());
}

TEST(RenderBridge, RingCopies)
{
    RenderBridge bridge;
    EXPECT_FALSE(bridge.copyNewest(0, 0));
    EXPECT_FALSE(bridge.copyNewest(1024, 0)) << "nothing rendered yet";
    // The counter signal gives each frame its own index as its value, so a copied sample tells
    // which frame it came from.
    bridge.setTestSignal(TestSignal::counter());
    pull(bridge, 512);
    // Only 512 frames exist, so a request for 1024 fails outright and is not filled partially.
    EXPECT_FALSE(bridge.copyNewest(1024, 0));
    pull(bridge, 512);
    const auto newest = bridge.copyNewest(1024, 0);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->front(), 0.0f);
    EXPECT_EQ(newest->back(), 1023.0f);

    std::vector<float> into(100);
    // The second argument is how far the copy ends behind the newest frame: 1023 - 24 = 999 is the
    // last value, so the span holds frames 900 to 999.
    EXPECT_TRUE(bridge.copyNewest(std::span(into), 24));
    EXPECT_EQ(into.back(), 999.0f);
    EXPECT_FALSE(bridge.copyNewest(std::span<float>(), 0));
    EXPECT_TRUE(bridge.copyFrames(10, std::span(into)));
    EXPECT_EQ(into.front(), 10.0f);
    // Frames 1000 to 1099 are requested, but the newest one written is 1023.
    EXPECT_FALSE(bridge.copyFrames(1000, std::span(into)));
    EXPECT_EQ(bridge.ringFramesWritten(), 1024u);

    // Length and lag together may reach 61,440 frames: 61,440 - 1024 = 60,416. A length beyond
    // that gives 0, not a negative lag.
    EXPECT_EQ(RenderBridge::maxLagFrames(1024), 60'416);
    EXPECT_EQ(RenderBridge::maxLagFrames(70'000), 0);
}

TEST(RenderBridge, ProbeRecordsAreCopiedFromAnIndex)
{
    RenderBridge bridge;
    EXPECT_TRUE(bridge.probeRecords(0).empty()) << "no probes";
    EXPECT_FALSE(bridge.enableProbe(0));
    ASSERT_TRUE(bridge.enableProbe(3));
    pull(bridge, 64);
    bridge.setTestSignal(TestSignal::counter());
    pull(bridge, 64);
    EXPECT_EQ(bridge.probeCount(), 2);
    const auto all = bridge.probeRecords(0);
    ASSERT_EQ(all.size(), 2u);
    // The first pull had no libmpv output to read from, and its record keeps the reader's -1
    // instead of a frame count.
    EXPECT_EQ(all[0].got, -1);
    EXPECT_TRUE(all[0].isSilent());
    EXPECT_EQ(all[1].got, 64);
    // The counter starts at 0 when the signal is set; the 64 silent frames before it do not count.
    EXPECT_EQ(all[1].firstR, 0.0f);
    EXPECT_EQ(all[1].lastR, 63.0f);
    EXPECT_FALSE(all[1].isSilent());
    EXPECT_EQ(bridge.probeRecords(1), std::vector<ProbeRecord>{all[1]});
    // An index equal to the record count is already past the end and gives an empty list, as does
    // a negative one.
    EXPECT_TRUE(bridge.probeRecords(2).empty());
    EXPECT_TRUE(bridge.probeRecords(-1).empty());
}

TEST(RenderBridge, SineTestSignalAndBackToPlayerAudio)
{
    RenderBridge bridge;
    bridge.setTestSignal(TestSignal::sine(1000.0, 0.5f));
    Output both = pull(bridge, 480);
    // Without a separate right amplitude, both channels get the same one.
    EXPECT_EQ(both.left, both.right);
    EXPECT_NEAR(*std::max_element(both.left.begin(), both.left.end()), 0.5f, 1e-6f);
    EXPECT_FALSE(both.silence);

    bridge.setTestSignal(TestSignal::sine(1000.0, 0.5f, 0.0f));
    Output leftOnly = pull(bridge, 480);
    // At 48,000 Hz a 1 kHz period lasts 48 frames, so the sine peaks at frame 12.
    EXPECT_NEAR(leftOnly.left[12], 0.5f, 1e-6f) << "restarted at frame 0";
    for (float v : leftOnly.right)
        ASSERT_EQ(v, 0.0f);

    bridge.setTestSignal(std::nullopt);
    Output player = pull(bridge, 480);
    EXPECT_TRUE(player.silence);
    // A count of 1 after three pulls shows that the two test signal blocks never asked the libmpv
    // reader.
    EXPECT_EQ(bridge.counters().aoUnavailable, 1u) << "the pull driver's reader again";
}

TEST(RenderBridge, TestSignalRecords)
{
    RenderBridge bridge;
    QBRender* s = bridge.render();
    bridge.setTestSignal(TestSignal::noise(0.25f, 0));
    // The context is a void pointer, so this cast is valid only while the tone reader is
    // installed, which the next line asserts before the first access. The pointer stays in use
    // below because the bridge updates the same record for each new signal.
    auto* tone = static_cast<QBToneSource*>(s->reader_context.load());
    ASSERT_EQ(s->reader.load(), &qb_tone_source_read);
    EXPECT_EQ(tone->kind, 1);
    // A seed of 0 selects the default seed.
    EXPECT_EQ(tone->seed, kQBNoiseDefaultSeed);
    EXPECT_EQ(tone->amplitude_right, 0.25f);
    bridge.setTestSignal(TestSignal::noise(0.25f, 42));
    EXPECT_EQ(tone->seed, 42u);
    bridge.setTestSignal(TestSignal::twoTone(100.0, 0.2f, 5000.0, 0.1f));
    EXPECT_EQ(tone->kind, 0);
    EXPECT_EQ(tone->frequency2, 5000.0);
    EXPECT_EQ(tone->amplitude2, 0.1f);
    // Each signal rewrites the whole record: the seed 42 is gone here, and the later sine clears
    // the second frequency.
    EXPECT_EQ(tone->seed, kQBNoiseDefaultSeed);
    bridge.setTestSignal(TestSignal::sine(440.0, 0.3f, std::nullopt, 77));
    EXPECT_EQ(tone->start_frame, 77u);
    EXPECT_EQ(tone->frequency2, 0.0);
    EXPECT_EQ(tone->frame, 0u);
    EXPECT_EQ(TestSignal::counter(), TestSignal::counter());
    EXPECT_NE(TestSignal::sine(1.0, 1.0f), TestSignal::sine(1.0, 1.0f, 1.0f));
}

TEST(RenderBridge, SingleBufferCallbackIsSilencedWithoutTheCore)
{
    RenderBridge bridge;
    std::vector<float> mono(256, 3.0f);
    AudioBuffer one[1] = {{mono.data(), 256 * 4}};
    bool silence = false;
    EXPECT_EQ(bridge.sourceNode()->render(&silence, 0, 256, one), 0);
    EXPECT_TRUE(silence);
    for (float v : mono)
        ASSERT_EQ(v, 0.0f);
    // Counters still at their defaults show that the render core was not entered, although the
    // callback returned 0 and silenced the buffer.
    EXPECT_EQ(bridge.counters(), RenderCounters{});

    // Buffers smaller than the frame count are not written past their end.
    std::vector<float> small(300, 3.0f);
    // The vector is split into left (0 to 99), right (100 to 199) and an untouched guard area from
    // 200. The call asks for 200 frames while each buffer holds 100, so writing by frame count
    // would overwrite the guard value at 200.
    AudioBuffer undersized[2] = {{small.data(), 100 * 4}, {small.data() + 100, 100 * 4}};
    EXPECT_EQ(bridge.sourceNode()->render(&silence, 0, 200, undersized), 0);
    EXPECT_EQ(small[199], 0.0f);
    EXPECT_EQ(small[200], 3.0f);
    EXPECT_EQ(bridge.counters(), RenderCounters{});
}

TEST(RenderBridge, FormatDescriptionAndCountersJson)
{
    RenderBridge bridge;
    EXPECT_EQ(bridge.format(), AudioFormat::standard(48000.0, 2));
    EXPECT_FALSE(bridge.format().interleaved);
    ASSERT_TRUE(mpv::LibMPV::shared()) << mpv::LibMPV::shared().error();
    EXPECT_EQ(RenderBridge::aoDescription(), "vardle pull AO");
    EXPECT_EQ(bridge.sourceNode()->format(), bridge.format());

    bridge.setTestSignal(TestSignal::counter());
    pull(bridge, 16);
    RenderCounters c = bridge.counters();
    // The time stamp differs on every run, so it is fixed before comparing. The JSON library sorts
    // object keys, which makes the text below independent of the order of the fields.
    c.lastCallbackNanos = 5;
    EXPECT_EQ(nlohmann::json(c).dump(),
              R"({"aoUnavailable":0,"callbacks":1,"frames":16,"hostPausedCallbacks":0,)"
              R"("lastCallbackNanos":5,"lastFrameCount":16,"shortReads":0,"silentCallbacks":0})");
}

TEST(RenderBridge, HostPauseAndMuteThroughTheBridge)
{
    RenderBridge bridge;
    bridge.setTestSignal(TestSignal::sine(1000.0, 0.5f));
    bridge.setHostPaused(true);
    EXPECT_TRUE(bridge.isHostPaused());
    pull(bridge, 512);
    // The pause counts as settled only after a callback has handled it, hence the pull first; one
    // block of 512 frames is enough.
    EXPECT_TRUE(bridge.isHostPauseSettled());
    bridge.setHostPaused(false);
    bridge.fadeIn(0.0);
    bridge.setOutputMuted(true);
    Output muted = pull(bridge, 512);
    EXPECT_TRUE(muted.silence);
    // The buffers started at 9.0, so a maximum of 0 shows that muting overwrites the samples as
    // well as setting the silence flag.
    EXPECT_EQ(*std::max_element(muted.left.begin(), muted.left.end()), 0.0f);
    bridge.setOutputMuted(false);
    Output open = pull(bridge, 512);
    EXPECT_FALSE(open.silence);
}
