// SDLAudioOutput: an SDL2 playback device opened at 48 kHz stereo float (SDL converts when
// the device differs). SDLAudioSystem: SDL's audio subsystem, initialised once, and the
// watcher that turns SDL's hot-plug events and the sound server's default-sink changes
// into callbacks.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <SDL.h>

#include "Audio/AudioOutput.hpp"
#include "Audio/PulseDefaultDevice.hpp"
#include "Core/Log.hpp"

namespace audio {

class SDLAudioSystem {
public:
    static constexpr int pollMilliseconds = 50;

    struct Listener {
        std::function<void()> devicesChanged;           // a device came or went
        std::function<void(SDL_AudioDeviceID)> removed; // an opened device was lost
        std::function<void()> defaultChanged;           // the sound server's default sink moved
    };

    static SDLAudioSystem& shared();
    // SDL's audio subsystem is up (initialised on first call).
    bool initialised();
    void addListener(const void* owner, Listener listener);
    void removeListener(const void* owner);
    // Frames per callback of an open device bound to that id.
    std::optional<uint32_t> openedBufferFrames(uint32_t deviceId);
    void noteOpened(SDL_AudioDeviceID handle, uint32_t deviceId, uint32_t frames);
    void noteClosed(SDL_AudioDeviceID handle);

private:
    SDLAudioSystem() = default;
    void poll();

    std::mutex mutex_;
    bool triedInit_ = false;
    bool initialised_ = false;
    std::map<const void*, Listener> listeners_;
    std::map<SDL_AudioDeviceID, std::pair<uint32_t, uint32_t>> opened_;
    std::thread poller_;
    PulseServerWatcher pulse_;
    int pulseRetry_ = 0;
    std::atomic<bool> sinksChanged_{false};
    const core::Logger log_ = core::Log::logger("audio");
};

class SDLAudioOutput final : public AudioOutput {
public:
    // The device buffer: SDL's PulseAudio backend asks the server for a stream of this length
    // (about 43 ms), so the server and SDL's thread wake some 23 times a second instead of 94.
    // The engine still renders in its own smaller blocks within each callback.
    static constexpr int requestedFrames = 2048;

    explicit SDLAudioOutput(GraphCallback callback);
    ~SDLAudioOutput() override;

    std::expected<void, AudioOutputError> prepare() override;
    std::expected<void, AudioOutputError> start() override;
    void stop() override;
    void reset() override;
    bool isRunning() const override;
    std::optional<uint32_t> currentDevice() const override;
    std::expected<void, AudioOutputError> bind(uint32_t device) override;
    double presentationLatency() const override;
    std::optional<double> ioBufferDuration() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    const SDL_AudioSpec& obtained() const { return obtained_; }

private:
    static void callback(void* userdata, Uint8* stream, int length) noexcept;
    void close();

    GraphCallback graph_;
    std::optional<std::string> boundName_;
    std::optional<uint32_t> boundId_;
    std::optional<uint32_t> openedId_;
    std::atomic<SDL_AudioDeviceID> handle_{0};
    SDL_AudioSpec obtained_{};
    bool running_ = false;
    bool listening_ = false;
};

} // namespace audio
