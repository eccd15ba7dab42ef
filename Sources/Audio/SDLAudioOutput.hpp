// SDLAudioOutput: an SDL2 playback device opened at 48 kHz stereo float (SDL converts when
// the device differs). SDLAudioSystem: SDL's audio subsystem, initialised once, and the
// watcher that turns SDL's hot-plug events and the sound server's default-sink changes
// into callbacks. Both arrive as events (an SDL event watch, libpulse's subscription);
// nothing polls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <SDL.h>

#include "Audio/AudioOutput.hpp"
#include "Audio/PulseDefaultDevice.hpp"
#include "Audio/SDLLibrary.hpp"
#include "Core/Log.hpp"

namespace audio {

class SDLAudioSystem {
public:
    // While no sound server answers, the watcher thread tries again this often; more often
    // after one went away, since a restarted one is back within moments and the sound waits
    // for it.
    static constexpr int pulseRetryMilliseconds = 5000;
    static constexpr int pulseReturnRetryMilliseconds = 1000;
    // The sound server's whole buffer for our stream, through libpulse's PULSE_LATENCY_MSEC
    // (a value the user set wins). SDL alone asks for one device buffer, and the server then
    // serves it in 10 ms requests with a sink latency near 1 ms: some 160 wake-ups a second
    // for SDL's threads and 470 for the server. With 100 ms the server's sink still runs
    // 30 ms blocks (SDL's thread wakes about 90 times a second, the server 250); with 200 ms
    // it runs 80 ms blocks and both wake about half as often. Pause, volume and seek are heard
    // up to this late; the analyser and the position allow for it.
    static constexpr int serverLatencyMilliseconds = 200;

    struct Listener {
        std::function<void()> devicesChanged;           // a device came or went
        std::function<void(SDL_AudioDeviceID)> removed; // an opened device was lost
        std::function<void()> defaultChanged;           // the sound server's default sink moved
    };

    static SDLAudioSystem& shared();
    // Sets PULSE_LATENCY_MSEC to serverLatencyMilliseconds unless the user set it. A setenv that
    // adds a variable may free the environment array a getenv on another thread is reading, so
    // the process calls this while it has one thread; initialised() then finds the value set and
    // leaves the array alone.
    static void presetEnvironment();
    // Where the process plays through its own libpulse streams, which set their own buffer:
    // empties the value presetEnvironment set (libpulse ignores an empty one), so that libpulse
    // does not impose it on those streams. A value the user set stays. Only the value changes,
    // never the environment array, so a getenv on another thread still reads a valid entry.
    static void withdrawPreset();
    // SDL's audio subsystem is up (libSDL2 loaded and initialised on first call).
    bool initialised();
    // Why it is not: the library that could not be loaded or the symbol it lacks, or SDL's
    // own error ("SDL_InitSubSystem(audio) failed: ..."). Empty while it is up.
    std::string initError();
    // SDL's functions; only once initialised() has returned true.
    static const SDLLibrary::Functions& sdl() { return *SDLLibrary::shared(); }
    // Listeners run on the watcher thread "vardle.audio.hp", started with the first one.
    void addListener(const void* owner, Listener listener);
    // Returns once that owner's listener can no longer run.
    void removeListener(const void* owner);
    // The server buffer in effect for streams this process opens, in seconds; none when
    // libpulse picks it.
    std::optional<double> serverLatency();
    // Frames per callback of an open device bound to that id.
    std::optional<uint32_t> openedBufferFrames(uint32_t deviceId);
    void noteOpened(SDL_AudioDeviceID handle, uint32_t deviceId, uint32_t frames);
    void noteClosed(SDL_AudioDeviceID handle);
    // Starts SDL's audio again if it could not start after the sound server came back. Under
    // the device lock, before an open.
    std::expected<void, std::string> reviveAudioLocked();
    // Held shared while SDL's device list is read, and alone while SDL's audio starts again.
    std::shared_mutex& subsystemLock() { return subsystemLock_; }

private:
    // What SDL's and the sound server's threads hand to the watcher thread.
    struct Pending {
        bool devices = false;
        bool defaultChanged = false;
        bool serverLost = false;
        std::vector<SDL_AudioDeviceID> removed;
        bool any() const { return devices || defaultChanged || serverLost; }
    };

    SDLAudioSystem() = default;
    // SDL's event watch: runs on whichever thread announced the event.
    static int onEvent(void* userdata, SDL_Event* event);
    void post(const std::function<void(Pending&)>& change);
    // The watcher thread: sleeps until something is pending, or until the next attempt to
    // reach the sound server while none answers.
    void run();
    void deliver(const Pending& pending);
    // SDL's PulseAudio backend watches devices over one connection made when its audio
    // subsystem starts: after the server came back, the subsystem starts again so that SDL
    // lists and watches the new server's devices. Only while no device is open (the quit
    // would close it under its owner); the streams themselves connect on their own.
    void renewAudio();

    std::mutex mutex_; // initialisation, listeners, opened devices; held while listeners run
    bool triedInit_ = false;
    bool initialised_ = false;
    std::string initError_;
    std::optional<double> serverLatency_;
    std::map<const void*, Listener> listeners_;
    std::map<SDL_AudioDeviceID, std::pair<uint32_t, uint32_t>> opened_;
    bool watching_ = false;  // the watcher thread runs
    bool audioDown_ = false; // under the device lock
    std::shared_mutex subsystemLock_;
    PulseServerWatcher pulse_; // the watcher thread's own

    std::mutex pendingMutex_; // taken last, held only to read or write pending_
    std::condition_variable pendingChanged_;
    Pending pending_;
    const core::Logger log_ = core::Log::logger("audio");
};

class SDLAudioOutput final : public AudioOutput {
public:
    // The device buffer, one SDL callback (about 43 ms). It stays below the host pause's 50 ms
    // wait, which needs the ramp rendered by then; the server's longer buffer is set apart
    // (SDLAudioSystem::serverLatencyMilliseconds). The engine renders in its own smaller
    // blocks within each callback.
    static constexpr int requestedFrames = 2048;
    // A trial's buffer. Closing a device waits for SDL's device thread, which sleeps until the
    // sound server asks for another buffer; with the long one that is up to two of them, and
    // the first real open waits behind that close.
    static constexpr int trialFrames = 256;

    explicit SDLAudioOutput(GraphCallback callback, int frames = requestedFrames);
    ~SDLAudioOutput() override;

    std::expected<void, AudioOutputError> prepare() override;
    std::expected<void, AudioOutputError> start() override;
    void stop() override;
    void abandon() override;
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
    static void closeDevice(SDL_AudioDeviceID handle);
    void close();

    GraphCallback graph_;
    int frames_;
    std::optional<std::string> boundName_;
    std::optional<uint32_t> boundId_;
    std::optional<uint32_t> openedId_;
    std::atomic<SDL_AudioDeviceID> handle_{0};
    SDL_AudioSpec obtained_{};
    bool running_ = false;
    bool listening_ = false;
};

} // namespace audio
