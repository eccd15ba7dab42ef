/*
 * Builds the status line texts from the values passed in, keeping no state of its own. The
 * playback text is chosen by phase, after an audio fault has been ruled out, and the playing and
 * paused phases hand over to the stream line. The time-dependent part, the skipping flash,
 * compares the supplied clock value with the last flash.
 */
#include "Playback/StatusText.hpp"

#include "Core/UnicodeText.hpp"
#include "Picker/FlashMessage.hpp"

#include <chrono>

namespace playback::StatusText {

using picker::PlaybackPhase;

std::optional<std::string> songID(PlaybackPhase phase, const SongIDStatus& status)
{
    if ((phase != PlaybackPhase::playing && phase != PlaybackPhase::paused) || status.automatic)
        return std::nullopt;
    switch (status.phase) {
    case SongIDStatus::Phase::listening:
        return std::string(SongIDStatus::listeningText);
    case SongIDStatus::Phase::noMatch:
        return std::string(SongIDStatus::noMatchText);
    case SongIDStatus::Phase::unavailable:
        return std::string(SongIDStatus::unavailableText);
    case SongIDStatus::Phase::idle:
    case SongIDStatus::Phase::found:
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

bool skipFlashedRecently(const Inputs& inputs)
{
    if (!inputs.skippedAt)
        return false;
    // With a flash duration of 2, a skip 1.9 s ago still counts and one exactly 2 s ago does not.
    // A negative gap, after the clock was set back, counts as recent.
    const std::chrono::duration<double> since = inputs.now - *inputs.skippedAt;
    return since.count() < inputs.flashDuration;
}

std::string flash(picker::FlashMessage message)
{
    return std::string(picker::text(message));
}

} // namespace

std::string playback(const Inputs& inputs)
{
    // Tested before the phase, so a fault hides every other playback text.
    if (inputs.audioFault)
        return std::string(PlayerSnapshot::audioEngineErrorText);
    switch (inputs.phase) {
    case PlaybackPhase::idle:
        // If the engine has no notice while installing, the idle text below is used.
        if (inputs.engine.state == EngineStatus::State::installing) {
            if (auto notice = inputs.engine.notice())
                return *notice;
        }
        return std::string(PlayerSnapshot::idleText);
    case PlaybackPhase::tuning:
    case PlaybackPhase::buffering:
        return flash(skipFlashedRecently(inputs) ? picker::FlashMessage::skipping : picker::FlashMessage::tuning);
    case PlaybackPhase::playing:
    case PlaybackPhase::paused:
        if (!inputs.current)
            return flash(picker::FlashMessage::tuning);
        return streamLine(inputs);
    case PlaybackPhase::offline:
        return flash(picker::FlashMessage::offline);
    case PlaybackPhase::failed:
        return flash(picker::FlashMessage::cantReachStreams);
    }
    return std::string(PlayerSnapshot::idleText);
}

std::string streamLine(const Inputs& inputs)
{
    if (!inputs.current)
        return {};
    const catalog::StreamRef& stream = *inputs.current;
    // Favourites take precedence over the genre, so only one bracketed prefix appears.
    std::string prefix;
    if (inputs.favouritePrefix)
        prefix = "[FAVOURITES] ";
    else if (inputs.genreName)
        prefix = "[" + upper(*inputs.genreName) + "] ";
    // An empty ICY title falls through to the creator and title. When one is used, the song is not
    // appended.
    if (stream.source() == catalog::SourceKind::radio && inputs.icyTitle && !inputs.icyTitle->empty())
        return prefix + *inputs.icyTitle;
    std::string line = prefix + upper(stream.creator() + " - " + stream.title());
    if (inputs.song)
        line += " *** " + upper(inputs.song->displayName());
    return line;
}

std::string upper(std::string_view text)
{
    return core::UnicodeText::upper(text);
}

} // namespace playback::StatusText
