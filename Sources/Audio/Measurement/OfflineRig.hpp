// The equalizer's offline rig: test tone, balance gains, the equalizer unit and a mixer at
// full volume, rendered at 48 kHz float on the caller's thread, as fast as it can go.
#pragma once

#include <cstdint>
#include <vector>

#include "Audio/EQHeadroom.hpp"
#include "Audio/EQSettings.hpp"
#include "Audio/EqualizerUnit.hpp"
#include "Audio/Measurement/RigSignal.hpp"

namespace audio {

class OfflineRig {
public:
    static constexpr double sampleRate = 48000;
    static constexpr int maximumFrameCount = 4096;

    struct Channels {
        std::vector<float> left;
        std::vector<float> right;
    };
    struct Gains {
        double left;
        double right;
    };

    // Flat equalizer under the default +6 dB cap, balance 0, silence until a signal is set.
    OfflineRig();

    // That many frames of both channels (none for a count of 0 or less).
    Channels render(std::int64_t count);
    // Sets a sine of that frequency and amplitude on both channels, renders settle + seconds
    // and returns each channel's gain at the frequency against the tone (-200 for none).
    Gains gainDB(double frequency, float amplitude, double settle, double seconds);

    void setTestSignal(const RigSignal& signal);
    // As the audio engine applies settings: clamped and normalised, preamp under the headroom.
    void apply(const EQSettings& settings);
    void setEQHeadroom(const EQHeadroom& headroom);
    // -1 (left only) ... 1 (right only); NaN is 0.
    void setBalance(double balance);

    EqualizerUnit& eq() { return eq_; }
    const EQSettings& eqSettings() const { return settings_; }
    const EQHeadroom& eqHeadroom() const { return headroom_; }
    double balance() const { return balance_; }
    std::int64_t renderedFrames() const { return renderedFrames_; }

    // The balance law: the side the balance moves towards stays at 1.
    static std::pair<float, float> channelGains(double balance);

private:
    void applyEQ();

    EqualizerUnit eq_;
    RigToneSource tone_;
    EQSettings settings_;
    EQHeadroom headroom_ = EQHeadroom::defaultValue();
    double balance_ = 0;
    float gainLeft_ = 1, gainRight_ = 1;
    float previousLeft_ = 1, previousRight_ = 1;
    std::vector<float> bufferLeft_;
    std::vector<float> bufferRight_;
    std::int64_t renderedFrames_ = 0;
};

} // namespace audio
