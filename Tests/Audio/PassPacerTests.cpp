#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/PassPacer.hpp"
#include "Audio/PulseAudioOutput.hpp"

using audio::PassPacer;
using audio::PulseAudioOutput;

namespace {

constexpr uint64_t ms = 1'000'000;
constexpr uint64_t us = 1'000;

PassPacer outputsPacer()
{
    return PassPacer(PulseAudioOutput::passFrames, static_cast<uint64_t>(PulseAudioOutput::passMicroseconds) * us);
}

// libmpv's buffer as traced while a stream started: 9600 frames (one more decoded frame over
// that when full), refilled to full by its core thread once a quarter has drained, but only
// between our passes: the core thread shares the CPU with the output's and runs once a pass is
// done. A pass that finds less than it takes plays a gap.
struct DecoderBuffer {
    int level = 9600;
    int gaps = 0;
    void pass(int frames)
    {
        if (frames <= 0)
            return;
        if (level < frames)
            ++gaps;
        level = level >= frames ? level - frames : 0;
    }
    void between()
    {
        if (level <= 9600 - 9600 / 4)
            level = 9600 + 431;
    }
};

} // namespace

TEST(PassPacer, TakesAPassAtOnceAndTheNextNoSoonerThanTheSpacing)
{
    struct Step {
        uint64_t at;
        int wanted;
        int taken;
        uint64_t wait;
    };
    const std::vector<Step> steps = {
        {0, 19200, 4800, 40 * ms},                // a new stream's empty buffer: one pass now
        {300 * us, 14400, 0, 40 * ms - 300 * us}, // the server's next request, at once: later
        {40 * ms, 14400, 4800, 40 * ms},          // due
        {79 * ms, 9600, 0, 1 * ms},
        {80 * ms, 9600, 4800, 40 * ms},
        {400 * ms, 100, 100, 40 * ms}, // a small request after a quiet spell: at once
        {400 * ms + 1, 0, 0, 40 * ms - 1},
    };
    PassPacer pacer = outputsPacer();
    for (const Step& step : steps) {
        EXPECT_EQ(pacer.take(step.at, step.wanted), step.taken) << "at " << step.at;
        EXPECT_EQ(pacer.waitNanos(step.at), step.wait) << "at " << step.at;
    }
    // A fresh stream starts at once.
    pacer.reset();
    EXPECT_EQ(pacer.waitNanos(400 * ms + 2), 0u);
    EXPECT_EQ(pacer.take(400 * ms + 2, 9600), 4800);
}

// A stream that played a gap as it started (traced): two requests of 100 ms each came 0.2 ms
// apart while libmpv held 7300 frames. Taken as they came, the two passes ran back to back and
// emptied libmpv before its core thread could refill it; paced, it refills in between.
TEST(PassPacer, TwoRequestsTogetherAreTakenAPassApart)
{
    const int request = 4800;
    DecoderBuffer together;
    together.level = 7300;
    together.pass(request);
    together.pass(request);
    EXPECT_EQ(together.gaps, 1);

    PassPacer pacer = outputsPacer();
    DecoderBuffer paced;
    paced.level = 7300;
    const uint64_t first = 5000 * ms;
    paced.pass(pacer.take(first, request));
    const uint64_t second = first + 200 * us;
    EXPECT_EQ(pacer.take(second, request), 0);
    const uint64_t due = second + pacer.waitNanos(second);
    EXPECT_GE(due - first, static_cast<uint64_t>(PulseAudioOutput::passMicroseconds) * us);
    paced.between();
    paced.pass(pacer.take(due, request));
    EXPECT_EQ(paced.gaps, 0);
}
