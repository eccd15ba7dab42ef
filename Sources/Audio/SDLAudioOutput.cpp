#include "Audio/SDLAudioOutput.hpp"

#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "Audio/OutputDevices.hpp"
#include "Core/Log.hpp"

namespace audio {

SDLAudioSystem& SDLAudioSystem::shared()
{
    static SDLAudioSystem* system = new SDLAudioSystem; // its poller runs until exit
    return *system;
}

bool SDLAudioSystem::initialised()
{
    std::lock_guard lock(mutex_);
    if (!triedInit_) {
        triedInit_ = true;
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) == 0;
        if (!initialised_)
            log_.error(fmt::format("SDL audio init failed: {}", SDL_GetError()));
        else
            // SDL announces every device present at start as added; those are not changes.
            SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEADDED);
    }
    return initialised_;
}

void SDLAudioSystem::addListener(const void* owner, Listener listener)
{
    if (!initialised())
        return;
    std::lock_guard lock(mutex_);
    listeners_[owner] = std::move(listener);
    if (!poller_.joinable()) {
        poller_ = std::thread([this] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pollMilliseconds));
                poll();
            }
        });
        pthread_setname_np(poller_.native_handle(), "vardle.audio.hp");
        poller_.detach();
    }
}

void SDLAudioSystem::removeListener(const void* owner)
{
    std::lock_guard lock(mutex_);
    listeners_.erase(owner);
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

void SDLAudioSystem::poll()
{
    SDL_Event events[16];
    bool changed = false;
    std::vector<SDL_AudioDeviceID> removed;
    for (;;) {
        const int count = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
        if (count <= 0)
            break;
        for (int i = 0; i < count; ++i) {
            if (events[i].adevice.iscapture)
                continue;
            changed = true;
            if (events[i].type == SDL_AUDIODEVICEREMOVED)
                removed.push_back(events[i].adevice.which);
        }
    }
    std::lock_guard lock(mutex_);
    // The sound server's own events; retried every few seconds while none runs.
    bool pulseChanged = false;
    if (!pulse_.isRunning() && !listeners_.empty() && pulseRetry_-- <= 0) {
        pulseRetry_ = 5000 / pollMilliseconds;
        pulse_.start({.defaultChanged =
                          [this] {
                              std::lock_guard inner(mutex_);
                              for (auto& [owner, listener] : listeners_) {
                                  if (listener.defaultChanged)
                                      listener.defaultChanged();
                              }
                          },
                      .sinksChanged = [this] { sinksChanged_.store(true); }});
    }
    pulseChanged = sinksChanged_.exchange(false);
    if (!changed && !pulseChanged)
        return;
    for (auto& [owner, listener] : listeners_) {
        for (SDL_AudioDeviceID handle : removed) {
            if (listener.removed)
                listener.removed(handle);
        }
        if (listener.devicesChanged)
            listener.devicesChanged();
    }
}

SDLAudioOutput::SDLAudioOutput(GraphCallback callback)
    : graph_(callback)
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
        return std::unexpected(AudioOutputError{fmt::format("SDL_InitSubSystem(audio) failed: {}", SDL_GetError())});
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = requestedFrames;
    wanted.callback = &SDLAudioOutput::callback;
    wanted.userdata = this;
    // No allowed changes: SDL converts to whatever the device plays.
    const SDL_AudioDeviceID handle =
        SDL_OpenAudioDevice(boundName_ ? boundName_->c_str() : nullptr, 0, &wanted, &obtained_, 0);
    if (handle == 0)
        return std::unexpected(AudioOutputError{fmt::format("SDL_OpenAudioDevice failed: {}", SDL_GetError())});
    handle_.store(handle);
    openedId_ = boundId_;
    if (!openedId_) {
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
            openedId_ = OutputDevices::idForOutputName(name);
            SDL_free(name);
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
    SDL_PauseAudioDevice(handle_.load(), 0);
    running_ = true;
    return {};
}

void SDLAudioOutput::close()
{
    const SDL_AudioDeviceID handle = handle_.exchange(0);
    if (handle != 0) {
        SDL_CloseAudioDevice(handle); // waits for a callback in progress
        SDLAudioSystem::shared().noteClosed(handle);
    }
    running_ = false;
}

void SDLAudioOutput::stop()
{
    close();
}

void SDLAudioOutput::reset()
{
    close();
}

bool SDLAudioOutput::isRunning() const
{
    const SDL_AudioDeviceID handle = handle_.load();
    return handle != 0 && running_ && SDL_GetAudioDeviceStatus(handle) == SDL_AUDIO_PLAYING;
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
    return 0;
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
