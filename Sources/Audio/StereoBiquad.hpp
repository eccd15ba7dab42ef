// A biquad section of the equalizer (transposed direct form II, one memory per channel), and
// the kernel that runs a cascade of them over a block of stereo frames.
//
// Threads: whatever thread owns the sections; the functions are real-time safe (no locks, no
// allocation, no logging).
#pragma once

#include <span>

namespace audio {

// y = b0 x + z1; z1 = b1 x - a1 y + z2; z2 = b2 x - a2 y. Where b1 equals a1, as in every
// peaking band, z1 is computed as a1 (x - y) + z2.
struct StereoBiquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // normalised: a0 = 1
    double z1[2] = {0, 0};                         // left, right
    double z2[2] = {0, 0};

    // In place over interleaved stereo doubles (left, right, left, ...).
    void run(double* samples, int frames) noexcept;
};

// The same as calling run() on each section in order, to the bit, but the sections work on
// different frames at once so that their recurrences overlap instead of waiting on each other.
void runStereoBiquads(std::span<StereoBiquad* const> sections, double* samples, int frames) noexcept;

} // namespace audio
