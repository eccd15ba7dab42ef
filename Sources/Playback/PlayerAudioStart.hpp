// The player engine's audio made on a thread of its own: the audio engine on SDL (whose libraries
// load at its first use), muted for a silent engine, following the default output when asked, and
// its device tried (opened and closed, nothing played). A launch starts it before the application
// object, so that SDL loads and the device opens while Qt connects to the display; the engine
// takes it when it is made, and a device that cannot open still fails the engine's creation with
// the same reason.
//
//   auto audio = PlayerAudioStart::start({.volume = 80, .silent = false, .followDefaultOutput = true});
//   // ... the application object
//   auto engine = MPVPlayerEngine::create(*audio, "warn");
#pragma once

#include <expected>
#include <future>
#include <memory>

#include "Audio/AudioEngine.hpp"
#include "Playback/PlayerEngine.hpp"

namespace playback {

class PlayerAudioStart {
public:
    struct Settings {
        double volume = 100;
        bool silent = false;
        bool followDefaultOutput = true;

        bool operator==(const Settings&) const = default;
    };
    using Result = std::expected<std::shared_ptr<audio::AudioEngine>, PlayerEngineError>;

    // Starts making the audio on a thread of its own.
    static std::shared_ptr<PlayerAudioStart> start(const Settings& settings);
    // Makes it on the calling thread.
    static Result make(const Settings& settings);

    const Settings& settings() const { return settings_; }
    // Waits for the thread; the result is handed out once (an error after that).
    Result take();

private:
    explicit PlayerAudioStart(const Settings& settings);

    Settings settings_;
    std::future<Result> result_;
};

} // namespace playback
