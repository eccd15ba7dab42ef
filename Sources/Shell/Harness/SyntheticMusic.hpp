// A deterministic dance loop at 124 beats per minute for the modern preview, which runs without
// the audio engine: a pitch-swept kick on every beat (silent in bars 8 to 11 of every sixteen), an
// off-beat bass on a four-bar root progression, a noise hi-hat on every half beat and a slowly
// swelling three-tone pad. The same index after the same history always gives the same sample.
// A plain value; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shell {

struct SyntheticMusic {
    static constexpr double beat = 60.0 / 124.0; // seconds
    static constexpr double bar = 4 * beat;
    static constexpr double halfBeat = beat / 2;
    static constexpr double bassGate = 0.45 * beat;

    std::int64_t position = 0;                // index of the next sample
    double sampleRate = 48000;                // samples per second
    std::uint64_t noise = 0x2545F4914F6CDD1D; // the hi-hat's xorshift state

    // The sample at index n (n >= 0) in -1...1. Moves the noise generator on once per call, so
    // calls out of order still change what later calls hear.
    float sample(std::int64_t n);
    // sample(position), then position + 1.
    float next();
    // The next `count` samples from next(), in a list reserved for them at once.
    std::vector<float> render(std::size_t count);

    // The steps of one sample at t seconds. Bars 8 to 11 of every sixteen are the breakdown.
    static bool isBreakdown(double t);
    // The kick, falling from 135 Hz to 45 Hz within each beat; 0 in the breakdown.
    static double kick(double t);
    // The pad's level: a swell with an 8-second period, held at 0.08 in the breakdown.
    static double padLevel(double t);

    bool operator==(const SyntheticMusic&) const = default;

private:
    // The next xorshift value as a signed fraction: -1 <= v < 1.
    double nextNoise();
};

} // namespace shell
