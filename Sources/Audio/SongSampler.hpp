// Gathers the newest stretch of the player's output (mono float, 48 kHz) for song recognition.
#pragma once

#include <cstdint>
#include <vector>

#include "Audio/RenderBridge.hpp"

namespace audio {

class SongSampler {
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr std::size_t scratchFrames = 16384;
    static constexpr int chunksPerPoll = 8;
    // A new sampler, and one that fell behind, starts this far before the newest frame.
    static constexpr std::uint64_t lookBackFrames = 48000;

    // Keeps at most `seconds` of audio (at least one frame). `bridge` must outlive the sampler.
    SongSampler(const RenderBridge& bridge, double seconds);
    SongSampler(const SongSampler&) = delete;
    SongSampler& operator=(const SongSampler&) = delete;

    // Copies what the ring has written since the last poll, then keeps the newest window.
    void poll();

    const std::vector<float>& samples() const { return samples_; }
    // Set the first time the ring overwrote frames before they were copied; never cleared.
    bool fellBehind() const { return fellBehind_; }
    double duration() const;
    float rms() const;
    std::int64_t maxFrames() const { return maxFrames_; }

private:
    const RenderBridge& bridge_;
    std::int64_t maxFrames_ = 1;
    std::uint64_t next_ = 0; // absolute ring position of the next frame to copy
    std::vector<float> scratch_;
    std::vector<float> samples_;
    bool fellBehind_ = false;
};

} // namespace audio
