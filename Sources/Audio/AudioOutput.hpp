// The device layer under the audio engine: one output stream that pulls the graph,
// and the system around it. SDLAudioOutput.hpp has the real ones; tests use fakes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Audio/AudioDevice.hpp"

namespace audio {

// The graph's render function, called on the real-time thread with interleaved
// stereo float at 48 kHz.
struct GraphCallback {
    void (*render)(void *context, float *interleaved, int frames) noexcept = nullptr;
    void *context = nullptr;
};

// One output stream, the counterpart of an engine's output node. Not thread-safe:
// the engine calls it under its graph lock.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Opens the device (if closed) without pulling yet.
    virtual std::expected<void, std::string> prepare() = 0;
    // Prepares when needed and starts pulling.
    virtual std::expected<void, std::string> start() = 0;
    // Stops pulling and releases the device.
    virtual void stop() = 0;
    virtual void reset() = 0;
    virtual bool isRunning() const = 0;
    virtual std::optional<uint32_t> currentDevice() const = 0;
    // Binds to a device for the next open; on failure the error (nothing changes).
    virtual std::optional<CoreAudioError> bind(uint32_t device) = 0;
    // Seconds from a frame leaving the graph to it being heard, past the I/O buffer.
    virtual double presentationLatency() const = 0;
    virtual std::optional<double> ioBufferDuration() const = 0;
    // Called on any thread when the output's configuration changed under it.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

class AudioPlatform {
public:
    virtual ~AudioPlatform() = default;
    virtual std::unique_ptr<AudioOutput> makeOutput(GraphCallback callback) = 0;
    virtual std::optional<uint32_t> defaultOutput() = 0;
    virtual std::optional<double> nominalSampleRate(uint32_t device) = 0;
    // The listener runs on any thread; false when the system cannot report changes.
    virtual bool addDefaultOutputListener(const void *owner, std::function<void()> listener) = 0;
    virtual void removeDefaultOutputListener(const void *owner) = 0;
};

// SDL2 for the stream, the sound server for the default device.
std::shared_ptr<AudioPlatform> makeSDLAudioPlatform();

} // namespace audio
