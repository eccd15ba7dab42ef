// What a scene receives on every display tick: the cleaned analyser lists, the smoothed band
// levels and the beat and breakdown features that AudioFeatures derives from them.
//
// Plain value, copied on assignment; made and read on the main thread. `silence()` is built once
// (thread-safe) and may be read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modernui {

struct VisualizerInput {
    std::vector<float> bars;   // 19 spectrum bars, 0...1, lowest frequency first
    std::vector<float> peaks;  // 19 peak-hold values, 0...1
    std::vector<float> scope;  // 76 waveform samples, -1...1
    float bass = 0;            // smoothed mean of bars 0-3
    float mid = 0;             // smoothed mean of bars 4-11
    float treble = 0;          // smoothed mean of bars 12-18
    float level = 0;           // smoothed mean of all bars; below 0.02 is silence to every scene
    bool beat = false;         // a kick on this tick
    float pulse = 0;           // 1 on a kick, then decaying towards 0
    double groove = 0;         // phase within the current beat, 0 ..< 1
    double beatInterval = 0.5; // seconds per beat
    std::int64_t beats = 0;    // kicks since the analyser started
    double time = 0;           // seconds of analysis time
    float breakdown = 0;       // 0...1, how far the music is in a quiet breakdown
    bool drop = false;         // the music returned after a breakdown on this tick
    std::string caption;       // the current song or station text

    // 19 zero bars and peaks, 76 zero samples, everything else as initialised above.
    static const VisualizerInput& silence();

    // The spectrum at x in 0...1, interpolated linearly between neighbouring bars. x outside
    // 0...1 reads the ends (NaN reads the first bar); no bars give 0.
    float band(double x) const;

    bool operator==(const VisualizerInput&) const = default;
};

} // namespace modernui
