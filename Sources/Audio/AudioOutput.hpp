// The device layer under the audio engine: one output stream that pulls the graph
// (AudioOutput), and the system around it (AudioPlatform). PulseAudioOutput.hpp (the sound
// server through libpulse) and SDLAudioOutput.hpp (SDL 2, where no server answers) have the
// real ones; the engine's tests use scripted fakes.
//
// Threads: the engine calls every member of both under its graph lock, so never two at once,
// but from more than one thread: the caller's (create, start, stop, setOutputDevice, volume
// and the rest of the engine's interface) and the serial queue "vardle.audio.config" (idle
// stops and recoveries). Only the graph callback runs on the device's real-time thread, and
// only the two change handlers run on the layer's own threads.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Audio/AudioDevice.hpp"

namespace audio {

// Every failure below the seam. `message` is the text the engine reports as it stands
// ("SDL_OpenAudioDevice failed: ..."); `status` and `source` are the layer's own status where
// it gave one, as a refused binding does ("set CurrentDevice 7", status -1, "SDL").
struct AudioOutputError {
    std::string message;
    int32_t status = -1;
    std::string source = "SDL";

    const std::string& description() const { return message; }
    bool operator==(const AudioOutputError&) const = default;
};

// The graph's render function, called on the real-time thread with interleaved stereo float
// at 48 kHz: `frames` frames into `interleaved`, always filled (silence when there is
// nothing to play). It takes no locks and allocates nothing, so the output may call it
// while the engine holds its graph lock.
struct GraphCallback {
    void (*render)(void* context, float* interleaved, int frames) noexcept = nullptr;
    void* context = nullptr;
    // When the current load's first audible frame was rendered (monotonic nanoseconds), 0 before
    // it; null when the graph does not tell. An output that can drop what it has queued does so
    // when this changes, so that a new station is not heard behind the old one's tail. Real-time
    // safe, like `render`.
    uint64_t (*firstAudio)(void* context) noexcept = nullptr;
    // While a load waits for its first audible frame: when it was armed (monotonic nanoseconds);
    // else 0. An output that pulls only at the device's pace may pull sooner meanwhile, so that
    // the first audio is not left waiting for the next request. Null when the graph does not
    // tell. Real-time safe.
    uint64_t (*awaitingFirstAudio)(void* context) noexcept = nullptr;
};

// One output stream, the counterpart of an engine's output node. Not thread-safe: see the
// threads above.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Opens the bound device (the system default when none is bound) without pulling yet,
    // so that the buffer size and latency are known. Nothing when already open. On failure
    // the output stays closed.
    virtual std::expected<void, AudioOutputError> prepare() = 0;
    // Prepares when needed, then starts pulling the graph. On failure it does not run.
    virtual std::expected<void, AudioOutputError> start() = 0;
    // Stops pulling and releases the device; returns once no render call is running. The
    // binding stays, so the next prepare opens the same device.
    virtual void stop() = 0;
    // Stop without waiting for the layer: no render call runs once it returns, and the device
    // is released on a thread of its own (or left to the process's exit). For the quit, which
    // must not wait for the sound server.
    virtual void abandon() { stop(); }
    // Stop, and also forget whatever the open device left behind (its obtained format and
    // buffer), so that the next prepare starts clean. The engine calls it before it
    // restarts in place after a failure. SDL keeps nothing beyond the open device, so for
    // SDL it is stop.
    virtual void reset() = 0;
    // Open, started and being pulled by the layer.
    virtual bool isRunning() const = 0;
    // The device it plays to: the opened one while open, else the bound one; none when
    // neither is known.
    virtual std::optional<uint32_t> currentDevice() const = 0;
    // Binds the device for the next open; an open output reopens on it at once and keeps
    // running if it was. A device the layer does not know is refused and nothing changes;
    // when reopening on a known one fails, the output stays bound to it, closed.
    virtual std::expected<void, AudioOutputError> bind(uint32_t device) = 0;
    // Seconds from a frame leaving the graph to it being heard, past the I/O buffer.
    virtual double presentationLatency() const = 0;
    // Seconds of one device buffer while open; none when closed or unknown (the engine then
    // assumes 512 frames).
    virtual std::optional<double> ioBufferDuration() const = 0;
    // `handler` is called on any thread when the output's configuration changed under it:
    // a device came or went, or the open one was lost. Null removes it; the engine removes
    // it before it drops the output.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
    // The graph's current load now waits for its first audio (GraphCallback::awaitingFirstAudio):
    // an output that pulls only at the device's pace may start pulling sooner. Any thread; must
    // not wait.
    virtual void firstAudioAwaited() { }
};

// The system around the outputs. Called from the same threads as the outputs.
class AudioPlatform {
public:
    virtual ~AudioPlatform() = default;
    // A new, closed output that will pull `callback`; null when the layer cannot make one
    // (the engine reports "no audio output").
    virtual std::unique_ptr<AudioOutput> makeOutput(GraphCallback callback) = 0;
    // An output opened only to see that it opens, and closed again: quick to close.
    virtual std::unique_ptr<AudioOutput> makeTrialOutput(GraphCallback callback) { return makeOutput(callback); }
    // The system's default output device, when the sound server names one.
    virtual std::optional<uint32_t> defaultOutput() = 0;
    // The device's rate in Hz, when it is known.
    virtual std::optional<double> nominalSampleRate(uint32_t device) = 0;
    // `listener` runs on any thread each time the default output changes. False when the
    // system cannot report changes (nothing is installed then). One listener per `owner`.
    virtual bool addDefaultOutputListener(const void* owner, std::function<void()> listener) = 0;
    // Returns once `owner`'s listener can no longer run.
    virtual void removeDefaultOutputListener(const void* owner) = 0;
    // The layer's name in errors it reports ("libpulse", "SDL").
    virtual std::string source() const { return "SDL"; }
};

// SDL2 for the stream, the sound server for the default device.
std::shared_ptr<AudioPlatform> makeSDLAudioPlatform();
// The sound server through libpulse's shared connection (PulseServer); null when no server
// answered at the process's first choice.
std::shared_ptr<AudioPlatform> makePulseAudioPlatform();
// The one the process chose (PulseServer::choice()): libpulse when a server answers, else SDL.
std::shared_ptr<AudioPlatform> makeSystemAudioPlatform();

} // namespace audio
