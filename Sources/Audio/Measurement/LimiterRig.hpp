// One graph of the limiter evaluation: test tone, an equalizer unit of the player's shape,
// our peak limiter when given settings, and a mixer at full volume; left channel out.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Audio/EQHeadroom.hpp"
#include "Audio/EQSettings.hpp"
#include "Audio/EqualizerUnit.hpp"
#include "Audio/Measurement/PeakLimiter.hpp"
#include "Audio/Measurement/RigSignal.hpp"

namespace audio {

class LimiterRig {
public:
    static constexpr double sampleRate = 48000;
    static constexpr int maximumFrameCount = 4096;

    struct LimiterSetting {
        double attack;
        double release;
    };
    struct SineOverload {
        double peakDBFS;
        double thdDB;
        double gainReductionDB;
    };
    struct BassBoostIMD {
        double peakDBFS;
        double imdDB;
    };

    LimiterRig(std::optional<LimiterSetting> limiter, const EQHeadroom& headroom);

    // Band gains and the headroom's applied preamp; the equalizer is never bypassed here.
    void setEQ(const EQSettings& settings);
    void setTestSignal(const RigSignal& signal);
    std::vector<float> render(std::int64_t frames);

    // Frames from the start of a 1 kHz burst at frame 9600 to the first sample above 0.001.
    std::int64_t burstOnsetFrames();
    SineOverload sineOverload(bool hardClip);
    BassBoostIMD bassBoostIMD(bool hardClip);
    // Thread CPU time of rendering as a percentage of the audio's duration.
    double cpuPercent(double seconds);

    // What the limiter reports as its delay (0 without one).
    double reportedLatencySeconds() const;
    const EQHeadroom& headroom() const { return headroom_; }

private:
    EqualizerUnit eq_;
    std::unique_ptr<PeakLimiter> limiter_;
    EQHeadroom headroom_;
    RigToneSource tone_;
    std::vector<float> bufferLeft_;
    std::vector<float> bufferRight_;
};

} // namespace audio
