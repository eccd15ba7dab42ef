/*
 * Builds the title, detail and status lines of a simple player display out of a PlayerSnapshot.
 * The constructor takes the first two from title() and detail(), then gets the phase word and the
 * problem flag from statusWord() and appends source, TTFA figure and mute mark to that word. The
 * static helpers keep no state, and NowPlayingInfo uses stationName() as well.
 */
#include "Playback/PlainDisplay.hpp"

#include "Core/UnicodeText.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace playback {

namespace {

using picker::PlaybackPhase;

// statusWord() compares this with snapshot.statusText, so a difference of one character between
// the two makes a skip show as TUNING.
constexpr std::string_view skippingUnavailable = "SKIPPING - UNAVAILABLE";

std::string joined(const std::vector<std::string>& parts)
{
    return fmt::format("{}", fmt::join(parts, PlainDisplay::separator));
}

bool hasText(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

std::string title(const PlayerSnapshot& snapshot, const std::optional<std::string>& lastGenreName)
{
    if (snapshot.stream) {
        if (snapshot.stream->source == catalog::SourceKind::radio && hasText(snapshot.icyTitle))
            return *snapshot.icyTitle;
        return fmt::format("{} - {}", snapshot.stream->creator, snapshot.stream->title);
    }
    // Without a stream, a phase other than idle shows the genre, while idle recalls the last genre
    // or falls back to the prompt.
    if (snapshot.phase != PlaybackPhase::idle)
        return snapshot.genreName ? *snapshot.genreName : std::string(PlainDisplay::pickPrompt);
    if (lastGenreName)
        return fmt::format("Press Play for {}, or pick a genre", *lastGenreName);
    return std::string(PlainDisplay::pickPrompt);
}

std::string detail(const PlayerSnapshot& snapshot)
{
    if (!snapshot.stream)
        return {};
    const StreamInfo& stream = *snapshot.stream;
    std::vector<std::string> parts{stream.tag};
    if (stream.source == catalog::SourceKind::radio && hasText(snapshot.icyTitle))
        parts.push_back(PlainDisplay::stationName(stream));
    if (stream.isLive) {
        parts.emplace_back("LIVE");
    } else {
        std::optional<double> total = snapshot.duration;
        // The snapshot's duration comes first and the stream's stored one fills in. A position of
        // 75 and a total of 3725 give "1:15 / 1:02:05".
        if (!total && stream.durationSec)
            total = static_cast<double>(*stream.durationSec);
        if (snapshot.position && total)
            parts.push_back(
                fmt::format("{} / {}", PlainDisplay::clock(*snapshot.position), PlainDisplay::clock(*total)));
        else if (snapshot.position)
            parts.push_back(PlainDisplay::clock(*snapshot.position));
        else if (stream.durationSec)
            parts.push_back(PlainDisplay::clock(static_cast<double>(*stream.durationSec)));
    }
    return joined(parts);
}

// The phase word and whether it describes a problem.
std::pair<std::string, bool> statusWord(const PlayerSnapshot& snapshot)
{
    // Checked ahead of the phase, so the error shows even while the phase says playing or paused.
    if (snapshot.audioEngineError)
        return {"AUDIO ENGINE ERROR", true};
    switch (snapshot.phase) {
    case PlaybackPhase::idle:
        // Idle reads READY until a stream has started; from a count of 1 on it reads STOPPED.
        return {snapshot.streamsStarted < 1 ? "READY" : "STOPPED", false};
    case PlaybackPhase::tuning:
    case PlaybackPhase::buffering:
        if (snapshot.statusText == skippingUnavailable)
            return {std::string(skippingUnavailable), true};
        return {"TUNING\u2026", false};
    case PlaybackPhase::playing:
        return {"PLAYING", false};
    case PlaybackPhase::paused:
        return {"PAUSED", false};
    case PlaybackPhase::offline:
        return {"OFFLINE", true};
    case PlaybackPhase::failed:
        return {"CAN'T REACH STREAMS - CLICK TO RETRY", true};
    }
    return {"READY", false};
}

} // namespace

// The helpers are called with their namespace because the members title and detail hide the free
// functions of the same names here.
PlainDisplay::PlainDisplay(const PlayerSnapshot& snapshot, bool muted, const std::optional<std::string>& lastGenreName)
    : title(playback::title(snapshot, lastGenreName))
    , detail(playback::detail(snapshot))
    , engineNotice(snapshot.engine.notice())
    , showsPause(showsPauseFor(snapshot.phase))
    , offersRetry(snapshot.phase == PlaybackPhase::failed || snapshot.engine.state == EngineStatus::State::failed)
{
    auto [word, problem] = statusWord(snapshot);
    isProblem = problem;
    std::vector<std::string> parts{std::move(word)};
    const PlaybackPhase phase = snapshot.phase;
    const bool playingOrPaused = phase == PlaybackPhase::playing || phase == PlaybackPhase::paused;
    // The source is named while buffering, playing or paused; tuning leaves it out even if a
    // stream is set.
    if (snapshot.stream && (phase == PlaybackPhase::buffering || playingOrPaused))
        parts.push_back(sourceName(snapshot.stream->source));
    // The measurement must belong to the stream now shown, so the figure of an earlier stream
    // stays hidden after a change.
    if (snapshot.lastTTFA && snapshot.stream && snapshot.lastTTFA->streamId == snapshot.stream->id && playingOrPaused) {
        // A measurement that is no number says nothing worth showing.
        const double ms = std::round(snapshot.lastTTFA->ms);
        // The limit keeps the cast within the 64-bit range, which ends near 9.22e18.
        if (std::isfinite(ms) && std::abs(ms) < 9.0e18)
            parts.push_back(fmt::format("TTFA {} ms", static_cast<std::int64_t>(ms)));
    }
    if (muted)
        parts.emplace_back("MUTED");
    status = joined(parts);
}

std::string PlainDisplay::stationName(const StreamInfo& stream)
{
    // With creator "Aria", the title "ARIA" gives "Aria" and the title "Late Set" gives "Aria -
    // Late Set".
    if (!stream.title.empty() && !core::UnicodeText::equalIgnoringCase(stream.title, stream.creator))
        return fmt::format("{} - {}", stream.creator, stream.title);
    return stream.creator;
}

std::string PlainDisplay::sourceName(catalog::SourceKind source)
{
    switch (source) {
    case catalog::SourceKind::youtube:
        return "YouTube";
    case catalog::SourceKind::youtubeLive:
        return "YouTube Live";
    case catalog::SourceKind::soundcloud:
        return "SoundCloud";
    case catalog::SourceKind::mixcloud:
        return "Mixcloud";
    case catalog::SourceKind::radio:
        return "Radio";
    }
    return "Radio";
}

// Tuning and buffering count like playing, so Pause is offered before any sound is heard.
bool PlainDisplay::showsPauseFor(picker::PlaybackPhase phase)
{
    return phase == PlaybackPhase::tuning || phase == PlaybackPhase::buffering || phase == PlaybackPhase::playing;
}

std::string PlainDisplay::clock(double seconds)
{
    // Infinity and NaN become 0 here, because converting them to an integer below would be
    // undefined.
    double floored = std::isfinite(seconds) ? std::floor(seconds) : 0;
    if (floored < 0)
        floored = 0;
    // Keeps the conversion defined for times beyond any real stream.
    if (floored > 9.0e18)
        floored = 9.0e18;
    const auto total = static_cast<std::int64_t>(floored);
    // 75.8 has been floored to 75 and gives "1:15"; 3599 still gives "59:59".
    if (total < 3600)
        return fmt::format("{}:{:02}", total / 60, total % 60);
    // 3725 gives 1 hour, 125 / 60 = 2 minutes and 5 seconds, so "1:02:05".
    return fmt::format("{}:{:02}:{:02}", total / 3600, (total % 3600) / 60, total % 60);
}

} // namespace playback
