// Turns the analyser frame of each display tick into the VisualizerInput that scenes read: cleans
// the lists, smooths the band levels, detects kicks, keeps a beat clock and a beat-length
// estimate, and recognises quiet breakdowns and the drops that end them.
//
// A value with memory: each next() uses and updates the state the previous one left. One belongs
// to each picture that animates scenes or renders scene sheets, on the main thread. next() does a
// fixed small amount of work and, once the first result exists, allocates nothing unless the
// caption grows.
#pragma once

#include "ModernUI/Model/ModernVisualizerFrame.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"

#include <optional>
#include <span>
#include <string>

namespace modernui {

struct AudioFeatures {
    VisualizerInput input = VisualizerInput::silence(); // the last result
    float slowBass = 0;                                 // slow follower of the bass level, the kick reference
    float lastBass = 0;                                 // raw bass level of the previous tick
    double sinceKick = 10;                              // seconds since the last kick
    bool lastKickOffbeat = false;                       // the last kick fell away from the beat clock
    double clock = 0;                                   // beat clock in beats; its fractional part is the phase
    double interval = 0.5;                              // estimated seconds per beat
    float trough = 1.0f;                                // lowest recent bass level, creeping upwards
    float usualTrough = 0.6f;                           // what the bass floor normally is
    double lowFor = 0;                                  // seconds the floor has stayed clearly below its usual level
    double sinceDrop = 10;                              // seconds since the last drop
    float calm = 0;                                     // breakdown level before output
    double soundFor = 0;                                // seconds of continuous sound
    std::string caption;                                // set by the owner; copied into every result

    // One tick of `dt` seconds (capped at 0.25; not finite or not above 0 counts as 0) with the
    // frame, or without one when nothing is analysed. The result is `input`, stored there: the
    // reference stays valid until the next call.
    const VisualizerInput& next(const std::optional<ModernVisualizerFrame>& frame, double dt);

    // The mean of the values whose index lies in from ..< to, clamped to the list; 0 when nothing
    // is left.
    static float mean(std::span<const float> values, int from, int to);

    bool operator==(const AudioFeatures&) const = default;

private:
    struct Raw {
        float bass, mid, treble, level;
    };
    // The steps of next().
    void cleanLists(const ModernVisualizerFrame* frame);
    bool detectKick(const Raw& raw, double step, bool nearBeat);
    void followBeat(bool nearBeat);
    bool followBreakdown(const Raw& raw, double step, bool kick, bool nearBeat);
    void smoothLevels(const Raw& raw, double step);
};

} // namespace modernui
