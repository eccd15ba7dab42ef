/*
 * Prepares the audio engine on its own thread: start launches make, and take hands its result over
 * once.
 */
#include "Playback/PlayerAudioStart.hpp"

#include <utility>

namespace playback {

PlayerAudioStart::PlayerAudioStart(const Settings& settings)
    : settings_(settings)
{
}

std::shared_ptr<PlayerAudioStart> PlayerAudioStart::start(const Settings& settings)
{
    std::shared_ptr<PlayerAudioStart> started(new PlayerAudioStart(settings));
    // The settings are captured by value, so the task does not depend on the caller's reference
    // staying alive.
    started->result_ = std::async(std::launch::async, [settings] { return make(settings); });
    return started;
}

PlayerAudioStart::Result PlayerAudioStart::make(const Settings& settings)
{
    // A silent start both sets the volume to 0 and mutes the output.
    auto audio = audio::AudioEngine::create(settings.silent ? 0 : settings.volume, audio::RenderingMode::live());
    if (!audio)
        return std::unexpected(PlayerEngineError{audio.error().description()});
    if (settings.silent)
        (*audio)->bridge().setOutputMuted(true);
    if (settings.followDefaultOutput)
        (*audio)->setFollowsDefaultOutput(true);
    // A device that cannot open stops the launch; it is opened for playing with the first load's sound.
    if (auto tried = (*audio)->tryOutput(); !tried)
        return std::unexpected(PlayerEngineError{tried.error().description()});
    return *audio;
}

PlayerAudioStart::Result PlayerAudioStart::take()
{
    if (!result_.valid())
        return std::unexpected(PlayerEngineError{"the audio engine was already taken"});
    // Waits for make if it is still running. It also leaves the future invalid, which is how a
    // second call is recognised.
    return result_.get();
}

} // namespace playback
