// Cost of the equalizer unit per 512-frame stereo block, as the render path calls it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Audio/EQPresets.hpp"
#include "Audio/EqualizerUnit.hpp"

namespace {

// Sets the buffer length, the frame count given to the unit and the item count together, so the
// reported rate is in frames per second.
constexpr int blockFrames = 512;

// One second of a two-tone signal, copied block by block into the buffers the unit works on
// (the copy costs far less than a microsecond).
struct Signal {
    std::vector<float> left = std::vector<float>(48000);
    std::vector<float> right = std::vector<float>(48000);

    Signal()
    {
        for (std::size_t i = 0; i < left.size(); ++i) {
            const double t = static_cast<double>(i) / 48000.0;
            left[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 440 * t));
            right[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 660 * t));
        }
    }
};

void run(benchmark::State& state, audio::EqualizerUnit& eq, bool changeEveryBlock)
{
    const Signal signal;
    std::vector<float> left(blockFrames), right(blockFrames);
    std::size_t offset = 0;
    int step = 0;
    for (auto _ : state) {
        // The unit writes its result back into these buffers, so each pass refills them first;
        // otherwise it would equalise its own previous output.
        std::copy_n(signal.left.begin() + static_cast<std::ptrdiff_t>(offset), blockFrames, left.begin());
        std::copy_n(signal.right.begin() + static_cast<std::ptrdiff_t>(offset), blockFrames, right.begin());
        // The modulus is 48000 - 512 = 47488, so offset is at most 47487 and a 512-frame copy ends
        // inside the signal. After offset 47104 the sum 47616 wraps to 128, so later rounds cut
        // the tones at different places.
        offset = (offset + blockFrames) % (signal.left.size() - blockFrames);
        if (changeEveryBlock) {
            ++step;
            // The gain cycles through -12 to 11: step 1 gives -11, step 23 gives 11 and step 24
            // gives -12 again. The band moves on with each step too, so consecutive blocks change
            // different bands.
            eq.setBandGain(step % audio::EqualizerUnit::bandCount, static_cast<float>(step % 24 - 12));
        }
        eq.process(left.data(), right.data(), blockFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        // Together with the two calls above, this makes the compiler treat the samples as read, so
        // it can't drop the writes to them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}

void BM_EqualizerFlat(benchmark::State& state)
{
    audio::EqualizerUnit eq;
    // No settings are applied here, so this measures the unit just as its constructor leaves it.
    run(state, eq, false);
}

void BM_EqualizerRockPreset(benchmark::State& state)
{
    audio::EqualizerUnit eq;
    eq.apply(audio::EQPresets::named("Rock")->settings(true), audio::EQHeadroom::defaultValue());
    eq.reset();
    run(state, eq, false);
}

void BM_EqualizerAllBandsBoosted(benchmark::State& state)
{
    audio::EqualizerUnit eq;
    eq.apply(audio::EQSettings(true, 0, std::vector<float>(10, 6.0f)), audio::EQHeadroom::defaultValue());
    eq.reset();
    run(state, eq, false);
}

void BM_EqualizerGainRamping(benchmark::State& state)
{
    audio::EqualizerUnit eq;
    eq.apply(audio::EQSettings(true, 0, std::vector<float>(10, 6.0f)), audio::EQHeadroom::defaultValue());
    eq.reset();
    // Passing true makes the loop call setBandGain before each block, so the time covers that call
    // as well as the processing. All ten bands start at 6.
    run(state, eq, true);
}

void BM_EqualizerInterleaved(benchmark::State& state)
{
    audio::EqualizerUnit eq;
    eq.apply(audio::EQSettings(true, 0, std::vector<float>(10, 6.0f)), audio::EQHeadroom::defaultValue());
    eq.reset();
    std::vector<float> samples(2 * blockFrames, 0.1f);
    for (auto _ : state) {
        // The second argument counts frames, not floats: 512 frames of two channels fill the 1024
        // floats.
        eq.processInterleaved(samples.data(), blockFrames);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * blockFrames);
}

} // namespace

BENCHMARK(BM_EqualizerFlat);
BENCHMARK(BM_EqualizerRockPreset);
BENCHMARK(BM_EqualizerAllBandsBoosted);
BENCHMARK(BM_EqualizerGainRamping);
BENCHMARK(BM_EqualizerInterleaved);
BENCHMARK_MAIN();
