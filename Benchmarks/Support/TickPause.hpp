// The display link's pause between two ticks at 30 frames a second, for the paced benchmarks: the
// step after it meets caches and TLB as cold as a real tick does, which a back-to-back loop hides.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace benchsupport {

inline void sleepAsBetweenTicks()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
}

// The pause inside a timed loop, not counted.
inline void pauseAsBetweenTicks(benchmark::State& state)
{
    state.PauseTiming();
    sleepAsBetweenTicks();
    state.ResumeTiming();
}

} // namespace benchsupport
