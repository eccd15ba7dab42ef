#include "Audio/SDLAudioOutput.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

#include <fmt/format.h>

#include "Audio/AlsaLibrary.hpp"
#include "Audio/OutputDevices.hpp"
#include "Core/Log.hpp"
#include "Core/Numbers.hpp"

namespace audio {

namespace {

// ALSA prints its own "ALSA lib ..." lines on stderr while SDL probes for a device (every probe
// on a machine without a sound card). SDL turns the failures into its own error, which we log.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) { }

// SDL's table of open devices is not guarded: devices open and close one at a time, whichever
// thread does it (an engine's trial device is closed on its configuration queue). Kept to the
// exit: an abandoned device may still be closing then.
std::mutex& deviceMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Devices open now, under deviceMutex().
int openDevices = 0;

// Told under deviceMutex() when one of them has closed.
std::condition_variable& deviceClosed()
{
    static std::condition_variable* closed = new std::condition_variable; // closes may run at the exit
    return *closed;
}

// How long an open waits for a close of ours already under way (a trial device's close runs on the
// engine's queue) when the driver has no room for a second device.
constexpr std::chrono::seconds closeWait{2};

// Abandoned devices still closing; an open waits for them, as it would for a close of its own
// (SDL's dummy driver has room for one device only).
struct Closing {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

Closing& closing()
{
    static Closing* shared = new Closing; // a close may still run at the exit
    return *shared;
}

} // namespace

SDLAudioSystem& SDLAudioSystem::shared()
{
    static SDLAudioSystem* system = new SDLAudioSystem; // its watcher thread runs until exit
    return *system;
}

namespace {
std::atomic<bool> latencyPreset{false};
} // namespace

void SDLAudioSystem::presetEnvironment()
{
    if (std::getenv("PULSE_LATENCY_MSEC") == nullptr
        && ::setenv("PULSE_LATENCY_MSEC", fmt::format("{}", serverLatencyMilliseconds).c_str(), 0) == 0)
        latencyPreset.store(true);
}

void SDLAudioSystem::withdrawPreset()
{
    if (latencyPreset.exchange(false))
        ::setenv("PULSE_LATENCY_MSEC", "", 1);
}

bool SDLAudioSystem::initialised()
{
    std::lock_guard lock(mutex_);
    if (!triedInit_) {
        triedInit_ = true;
        // libpulse reads it when SDL connects a stream: set before SDL starts its threads. A
        // process that preset it has the array changed here no more.
        presetEnvironment();
        if (const char* value = std::getenv("PULSE_LATENCY_MSEC")) {
            if (const auto ms = core::Numbers::parseUnsigned(value); ms && *ms > 0 && *ms <= 10'000)
                serverLatency_ = static_cast<double>(*ms) / 1000.0;
        }
        // SDL links libasound, so it loads first and the handler reaches SDL's own copy.
        const auto& library = SDLLibrary::shared();
        if (!library) {
            initError_ = library.error();
        } else if (const auto& alsa = AlsaLibrary::shared(); !alsa) {
            initError_ = alsa.error();
        } else {
            const SDLLibrary::Functions& f = *library;
            f.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            alsa->setErrorHandler(&ignoreAlsaError);
            initialised_ = f.initSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) == 0;
            if (!initialised_) {
                initError_ = fmt::format("SDL_InitSubSystem(audio) failed: {}", f.getError());
            } else {
                // SDL announces every device present at start as added; those are not changes.
                f.flushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEADDED);
                f.addEventWatch(&SDLAudioSystem::onEvent, this);
            }
        }
        if (!initialised_)
            log_.error(initError_);
    }
    return initialised_;
}

std::string SDLAudioSystem::initError()
{
    (void)initialised();
    std::lock_guard lock(mutex_);
    return initError_;
}

void SDLAudioSystem::addListener(const void* owner, Listener listener)
{
    if (!initialised())
        return;
    std::lock_guard lock(mutex_);
    listeners_[owner] = std::move(listener);
    // A detached thread is no longer joinable: the flag keeps it to one.
    if (!watching_) {
        watching_ = true;
        std::thread watcher([this] { run(); });
        pthread_setname_np(watcher.native_handle(), "vardle.audio.hp");
        watcher.detach();
    }
}

void SDLAudioSystem::removeListener(const void* owner)
{
    std::lock_guard lock(mutex_);
    listeners_.erase(owner);
}

std::optional<double> SDLAudioSystem::serverLatency()
{
    std::lock_guard lock(mutex_);
    return serverLatency_;
}

std::optional<uint32_t> SDLAudioSystem::openedBufferFrames(uint32_t deviceId)
{
    std::lock_guard lock(mutex_);
    for (const auto& [handle, value] : opened_) {
        if (value.first == deviceId)
            return value.second;
    }
    return std::nullopt;
}

void SDLAudioSystem::noteOpened(SDL_AudioDeviceID handle, uint32_t deviceId, uint32_t frames)
{
    std::lock_guard lock(mutex_);
    opened_[handle] = {deviceId, frames};
}

void SDLAudioSystem::noteClosed(SDL_AudioDeviceID handle)
{
    std::lock_guard lock(mutex_);
    opened_.erase(handle);
}

int SDLAudioSystem::onEvent(void* userdata, SDL_Event* event)
{
    // SDL calls this inside the push, possibly holding its own locks (the sound server's
    // main loop, an audio thread): record and wake, nothing more.
    if ((event->type != SDL_AUDIODEVICEADDED && event->type != SDL_AUDIODEVICEREMOVED) || event->adevice.iscapture)
        return 0;
    const bool removed = event->type == SDL_AUDIODEVICEREMOVED;
    const SDL_AudioDeviceID which = event->adevice.which;
    static_cast<SDLAudioSystem*>(userdata)->post([&](Pending& pending) {
        pending.devices = true;
        if (removed)
            pending.removed.push_back(which);
    });
    return 0;
}

void SDLAudioSystem::post(const std::function<void(Pending&)>& change)
{
    {
        std::lock_guard lock(pendingMutex_);
        change(pending_);
    }
    pendingChanged_.notify_one();
}

void SDLAudioSystem::run()
{
    bool lost = false; // the server went away and has not answered since
    for (;;) {
        bool wantServer = false;
        {
            std::lock_guard lock(mutex_);
            wantServer = !listeners_.empty();
        }
        if (wantServer && !pulse_.isRunning()) {
            const bool started =
                pulse_.start({.defaultChanged = [this] { post([](Pending& p) { p.defaultChanged = true; }); },
                              .sinksChanged = [this] { post([](Pending& p) { p.devices = true; }); },
                              .lost = [this] { post([](Pending& p) { p.serverLost = true; }); }});
            if (started && lost) {
                lost = false;
                log_.info("sound server back");
                renewAudio();
                // The open device went with the old server, and the new one's default sink was
                // never seen: both are changes.
                post([](Pending& p) {
                    p.devices = true;
                    p.defaultChanged = true;
                });
            }
        }
        Pending pending;
        {
            std::unique_lock lock(pendingMutex_);
            const auto ready = [this] { return pending_.any(); };
            if (pulse_.isRunning())
                pendingChanged_.wait(lock, ready);
            else
                pendingChanged_.wait_for(
                    lock, std::chrono::milliseconds(lost ? pulseReturnRetryMilliseconds : pulseRetryMilliseconds),
                    ready);
            pending = std::exchange(pending_, Pending{});
        }
        // The watch saw these already; SDL's queue is drained so that it does not grow.
        sdl().flushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
        if (pending.serverLost) {
            log_.info("sound server connection lost; watching for it again");
            pulse_.stop();
            lost = true;
        }
        deliver(pending);
    }
}

void SDLAudioSystem::renewAudio()
{
    const SDLLibrary::Functions& f = sdl();
    const char* driver = f.getCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "pulseaudio") != 0)
        return;
    std::lock_guard devices(deviceMutex());
    if (openDevices > 0) {
        log_.info("sound server back; SDL's audio kept, a device is open");
        return;
    }
    // The events subsystem is held across, so that our event watch stays installed.
    const auto started = std::chrono::steady_clock::now();
    bool up = false;
    {
        std::unique_lock subsystem(subsystemLock_);
        (void)f.initSubSystem(SDL_INIT_EVENTS);
        f.quitSubSystem(SDL_INIT_AUDIO);
        up = f.initSubSystem(SDL_INIT_AUDIO) == 0;
        f.quitSubSystem(SDL_INIT_EVENTS);
    }
    if (!up) {
        // Each open tries again (reviveAudioLocked).
        audioDown_ = true;
        log_.error(fmt::format("SDL_InitSubSystem(audio) failed after the sound server came back: {}", f.getError()));
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    log_.info(fmt::format("SDL audio restarted on the returned sound server ({} ms)", ms.count()));
}

std::expected<void, std::string> SDLAudioSystem::reviveAudioLocked()
{
    if (!audioDown_)
        return {};
    const SDLLibrary::Functions& f = sdl();
    std::unique_lock subsystem(subsystemLock_);
    (void)f.initSubSystem(SDL_INIT_EVENTS);
    const bool up = f.initSubSystem(SDL_INIT_AUDIO) == 0;
    f.quitSubSystem(SDL_INIT_EVENTS);
    if (!up)
        return std::unexpected(fmt::format("SDL_InitSubSystem(audio) failed: {}", f.getError()));
    audioDown_ = false;
    log_.info("SDL audio started again");
    return {};
}

void SDLAudioSystem::deliver(const Pending& pending)
{
    std::lock_guard lock(mutex_);
    for (auto& [owner, listener] : listeners_) {
        if (pending.devices) {
            for (SDL_AudioDeviceID handle : pending.removed) {
                if (listener.removed)
                    listener.removed(handle);
            }
            if (listener.devicesChanged)
                listener.devicesChanged();
        }
        if (pending.defaultChanged && listener.defaultChanged)
            listener.defaultChanged();
    }
}

SDLAudioOutput::SDLAudioOutput(GraphCallback callback, int frames)
    : graph_(callback)
    , frames_(frames)
{
}

SDLAudioOutput::~SDLAudioOutput()
{
    SDLAudioSystem::shared().removeListener(this);
    close();
}

void SDLAudioOutput::callback(void* userdata, Uint8* stream, int length) noexcept
{
    auto* self = static_cast<SDLAudioOutput*>(userdata);
    const int frames = length / static_cast<int>(2 * sizeof(float));
    self->graph_.render(self->graph_.context, reinterpret_cast<float*>(stream), frames);
}

std::expected<void, AudioOutputError> SDLAudioOutput::prepare()
{
    if (handle_.load() != 0)
        return {};
    if (!SDLAudioSystem::shared().initialised())
        return std::unexpected(AudioOutputError{SDLAudioSystem::shared().initError()});
    const SDLLibrary::Functions& sdl = SDLAudioSystem::sdl();
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = static_cast<Uint16>(frames_);
    wanted.callback = &SDLAudioOutput::callback;
    wanted.userdata = this;
    // No allowed changes: SDL converts to whatever the device plays.
    {
        std::unique_lock lock(closing().mutex);
        closing().done.wait(lock, [] { return closing().count == 0; });
    }
    std::unique_lock devices(deviceMutex());
    if (auto revived = SDLAudioSystem::shared().reviveAudioLocked(); !revived)
        return std::unexpected(AudioOutputError{revived.error()});
    const auto open = [&] {
        return sdl.openAudioDevice(boundName_ ? boundName_->c_str() : nullptr, 0, &wanted, &obtained_, 0);
    };
    SDL_AudioDeviceID handle = open();
    if (handle == 0 && openDevices > 0 && std::strstr(sdl.getError(), "already open") != nullptr) {
        const int before = openDevices;
        if (deviceClosed().wait_for(devices, closeWait, [&] { return openDevices < before; }))
            handle = open();
    }
    if (handle == 0)
        return std::unexpected(AudioOutputError{fmt::format("SDL_OpenAudioDevice failed: {}", sdl.getError())});
    ++openDevices;
    handle_.store(handle);
    openedId_ = boundId_;
    if (!openedId_) {
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (sdl.getDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
            openedId_ = OutputDevices::idForOutputName(name);
            sdl.free(name);
        }
    }
    if (openedId_)
        SDLAudioSystem::shared().noteOpened(handle, *openedId_, obtained_.samples);
    return {};
}

std::expected<void, AudioOutputError> SDLAudioOutput::start()
{
    if (auto prepared = prepare(); !prepared)
        return prepared;
    SDLAudioSystem::sdl().pauseAudioDevice(handle_.load(), 0);
    running_ = true;
    return {};
}

void SDLAudioOutput::closeDevice(SDL_AudioDeviceID handle)
{
    std::lock_guard devices(deviceMutex());
    // Waits for a callback in progress, and for SDL's device thread, which sleeps until the
    // sound server asks for more.
    SDLAudioSystem::sdl().closeAudioDevice(handle);
    --openDevices;
    SDLAudioSystem::shared().noteClosed(handle);
    deviceClosed().notify_all();
}

void SDLAudioOutput::close()
{
    const SDL_AudioDeviceID handle = handle_.exchange(0);
    if (handle != 0)
        closeDevice(handle);
    running_ = false;
}

void SDLAudioOutput::stop()
{
    close();
}

void SDLAudioOutput::abandon()
{
    const SDL_AudioDeviceID handle = handle_.exchange(0);
    running_ = false;
    if (handle == 0)
        return;
    // A paused device no longer calls back (SDL checks under the device's lock, which this
    // takes): the graph may go before the device does.
    SDLAudioSystem::sdl().pauseAudioDevice(handle, 1);
    {
        std::lock_guard lock(closing().mutex);
        closing().count += 1;
    }
    std::thread closer([handle] {
        closeDevice(handle);
        {
            std::lock_guard lock(closing().mutex);
            closing().count -= 1;
        }
        closing().done.notify_all();
    });
    pthread_setname_np(closer.native_handle(), "vardle.audio.cl");
    closer.detach();
}

void SDLAudioOutput::reset()
{
    close();
}

bool SDLAudioOutput::isRunning() const
{
    const SDL_AudioDeviceID handle = handle_.load();
    return handle != 0 && running_ && SDLAudioSystem::sdl().getAudioDeviceStatus(handle) == SDL_AUDIO_PLAYING;
}

std::optional<uint32_t> SDLAudioOutput::currentDevice() const
{
    if (handle_.load() != 0)
        return openedId_;
    return boundId_;
}

std::expected<void, AudioOutputError> SDLAudioOutput::bind(uint32_t device)
{
    auto entry = OutputDevices::entry(device);
    if (!entry || entry->listing.capture)
        return std::unexpected(AudioOutputError{fmt::format("set CurrentDevice {}", device), -1, "SDL"});
    const bool wasOpen = handle_.load() != 0;
    const bool wasRunning = running_;
    boundName_ = entry->listing.name;
    boundId_ = device;
    if (wasOpen) {
        close();
        auto reopened = wasRunning ? start() : prepare();
        if (!reopened)
            return std::unexpected(AudioOutputError{fmt::format("set CurrentDevice {}", device), -1, "SDL"});
    }
    return {};
}

double SDLAudioOutput::presentationLatency() const
{
    // The server's buffer holds our device buffer and the rest of its latency on top of it.
    const auto buffer = ioBufferDuration();
    if (!buffer)
        return 0;
    const char* driver = SDLAudioSystem::sdl().getCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "pulseaudio") != 0)
        return 0;
    const auto server = SDLAudioSystem::shared().serverLatency();
    return server && *server > *buffer ? *server - *buffer : 0;
}

std::optional<double> SDLAudioOutput::ioBufferDuration() const
{
    if (handle_.load() == 0 || obtained_.freq <= 0 || obtained_.samples == 0)
        return std::nullopt;
    return static_cast<double>(obtained_.samples) / obtained_.freq;
}

void SDLAudioOutput::setConfigurationChangeHandler(std::function<void()> handler)
{
    SDLAudioSystem::shared().removeListener(this);
    if (!handler)
        return;
    SDLAudioSystem::Listener listener;
    listener.devicesChanged = handler;
    listener.removed = [this, handler](SDL_AudioDeviceID handle) {
        if (handle != 0 && handle == handle_.load())
            handler();
    };
    SDLAudioSystem::shared().addListener(this, std::move(listener));
}

namespace {

class SDLAudioPlatform final : public AudioPlatform {
public:
    std::unique_ptr<AudioOutput> makeOutput(GraphCallback callback) override
    {
        return std::make_unique<SDLAudioOutput>(callback);
    }
    std::unique_ptr<AudioOutput> makeTrialOutput(GraphCallback callback) override
    {
        return std::make_unique<SDLAudioOutput>(callback, SDLAudioOutput::trialFrames);
    }
    std::optional<uint32_t> defaultOutput() override { return OutputDevices::defaultOutput(); }
    std::optional<double> nominalSampleRate(uint32_t device) override
    {
        return OutputDevices::nominalSampleRate(device);
    }
    bool addDefaultOutputListener(const void* owner, std::function<void()> listener) override
    {
        if (!SDLAudioSystem::shared().initialised())
            return false;
        SDLAudioSystem::Listener entry;
        entry.defaultChanged = std::move(listener);
        // Keyed apart from the engine's outputs.
        SDLAudioSystem::shared().addListener(static_cast<const char*>(owner) + 1, std::move(entry));
        return true;
    }
    void removeDefaultOutputListener(const void* owner) override
    {
        SDLAudioSystem::shared().removeListener(static_cast<const char*>(owner) + 1);
    }
};

} // namespace

std::shared_ptr<AudioPlatform> makeSDLAudioPlatform()
{
    return std::make_shared<SDLAudioPlatform>();
}

} // namespace audio
