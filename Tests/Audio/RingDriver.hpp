// Drives a real render bridge's core callback by callback with chosen audio, so the
// analyser and the sampler read the ring exactly as they do behind the audio output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "Audio/RenderBridge.hpp"
#include "AudioRender/qb_render.hpp"

namespace audiotest {

class RingDriver {
public:
    static constexpr std::size_t callbackFrames = 4096;

    RingDriver() { audio::qb_render_set_reader(bridge.render(), &RingDriver::read, this); }
    ~RingDriver() { audio::qb_render_set_reader(bridge.render(), nullptr, nullptr); }
    RingDriver(const RingDriver&) = delete;
    RingDriver& operator=(const RingDriver&) = delete;

    // Plays the frames on both channels; the ring holds them unchanged (gains 1, no fade).
    void write(std::span<const float> frames)
    {
        while (!frames.empty()) {
            const std::size_t n = std::min(frames.size(), callbackFrames);
            pending_ = frames.first(n);
            bool silence = false;
            audio::qb_render_process(bridge.render(), left_.data(), right_.data(), static_cast<int32_t>(n), &silence);
            frames = frames.subspan(n);
        }
    }
    void writeSilence(std::uint64_t count) { write(std::vector<float>(count, 0.0f)); }
    // Each frame holds its own ring position, exact as a float up to 2^24.
    void writeCounter(std::uint64_t count)
    {
        std::vector<float> frames(count);
        const std::uint64_t base = written();
        for (std::uint64_t i = 0; i < count; ++i)
            frames[i] = static_cast<float>((base + i) & 0xFFFFFF);
        write(frames);
    }

    std::uint64_t written() const { return bridge.ringFramesWritten(); }
    void setLatencyFrames(std::int64_t frames) { bridge.setLatency(static_cast<double>(frames) / 48000.0); }

    // As if the writer had reserved a callback far ahead: every copy of recent frames reads as
    // torn until the next callback.
    void tearCopies() { bridge.render()->ring_write_end.store(written() + 65536); }
    void mendCopies() { bridge.render()->ring_write_end.store(written()); }

    audio::RenderBridge bridge;

private:
    static int32_t read(void* context, float* left, float* right, int32_t frames, int64_t, bool* streaming)
    {
        auto* self = static_cast<RingDriver*>(context);
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(frames), self->pending_.size());
        std::copy_n(self->pending_.begin(), n, left);
        std::copy_n(self->pending_.begin(), n, right);
        *streaming = true;
        return static_cast<int32_t>(n);
    }

    std::span<const float> pending_;
    std::vector<float> left_ = std::vector<float>(callbackFrames);
    std::vector<float> right_ = std::vector<float>(callbackFrames);
};

} // namespace audiotest
