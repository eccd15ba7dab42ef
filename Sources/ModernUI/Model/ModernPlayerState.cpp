/*
 * Derives what the window displays from the raw state: the song line, the remaining time, the
 * progress and the clock text, plus the names of the enum cases. The time functions take elapsed
 * values as they come and absorb NaN, negative and overlong ones, so callers need no checks of
 * their own. An unknown duration stays absent instead of turning into zero.
 */
#include "ModernUI/Model/ModernPlayerState.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace modernui {

bool ModernPlayerState::Equalizer::isFlat() const
{
    // The comparison is exact, so a gain of 0.01 dB already counts as not flat.
    return preamp == 0 && std::all_of(bands.begin(), bands.end(), [](double band) { return band == 0; });
}

std::string ModernPlayerState::Song::line() const
{
    if (!artist)
        return title;
    return *artist + " \u2013 " + title;
}

bool ModernPlayerState::isAnimating() const
{
    return playback == Playback::playing && !working;
}

std::optional<double> ModernPlayerState::remaining() const
{
    if (!duration || !std::isfinite(*duration))
        return std::nullopt;
    // Elapsed past the end is caught by the max below: 250 of 200 seconds leaves 0, not -50.
    const double played = std::isnan(elapsed) || elapsed < 0 ? 0 : elapsed;
    return std::max(*duration - played, 0.0);
}

std::optional<double> ModernPlayerState::progress() const
{
    // A zero duration is refused here, before it can become a divisor.
    if (!duration || !std::isfinite(*duration) || !(*duration > 0))
        return std::nullopt;
    const double fraction = elapsed / *duration;
    // Written as a negated test because NaN fails every ordered comparison; `fraction <= 0` would
    // let it through.
    if (!(fraction > 0))
        return 0.0; // NaN too
    return std::min(fraction, 1.0);
}

std::string ModernPlayerState::clock(double seconds)
{
    // Rounds down, so 59.9 still shows "0:59". Non-finite values become 0 before the conversion to
    // an integer.
    const double whole = std::isfinite(seconds) ? std::floor(seconds) : 0;
    const std::int64_t t = std::max<std::int64_t>(saturatingInt64(whole), 0);
    // 3723 seconds gives 1 hour, 123 / 60 = 2 minutes and 3 seconds, shown as "1:02:03". Minutes
    // are padded only when hours are shown.
    const std::int64_t hours = t / 3600;
    const std::int64_t minutes = t % 3600 / 60;
    const std::int64_t rest = t % 60;
    if (hours > 0)
        return fmt::format("{}:{:02}:{:02}", hours, minutes, rest);
    return fmt::format("{}:{:02}", minutes, rest);
}

std::string_view toString(ModernPlayerState::Playback playback)
{
    using Playback = ModernPlayerState::Playback;
    switch (playback) {
    case Playback::stopped:
        return "stopped";
    case Playback::playing:
        return "playing";
    case Playback::paused:
        return "paused";
    }
    // Reached only by a value outside the enum, which reads as the resting state.
    return "stopped";
}

std::optional<ModernPlayerState::Playback> playbackFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernPlayerState::Playback>(text);
}

// These short tags are the raw values; the readable service names come from name().
std::string_view toString(ModernPlayerState::SourceTag source)
{
    using Tag = ModernPlayerState::SourceTag;
    switch (source) {
    case Tag::youtube:
        return "YT";
    case Tag::soundcloud:
        return "SC";
    case Tag::mixcloud:
        return "MC";
    case Tag::radio:
        return "FM";
    }
    return "";
}

std::optional<ModernPlayerState::SourceTag> sourceTagFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernPlayerState::SourceTag>(text);
}

std::string_view name(ModernPlayerState::SourceTag source)
{
    using Tag = ModernPlayerState::SourceTag;
    switch (source) {
    case Tag::youtube:
        return "YouTube";
    case Tag::soundcloud:
        return "SoundCloud";
    case Tag::mixcloud:
        return "Mixcloud";
    case Tag::radio:
        return "Radio";
    }
    return "";
}

std::string_view toString(ModernPlayerState::SongID::Phase phase)
{
    using Phase = ModernPlayerState::SongID::Phase;
    switch (phase) {
    case Phase::idle:
        return "idle";
    case Phase::listening:
        return "listening";
    case Phase::found:
        return "found";
    case Phase::noMatch:
        return "noMatch";
    case Phase::unavailable:
        return "unavailable";
    }
    // A value outside the enum reads as no identification running.
    return "idle";
}

std::optional<ModernPlayerState::SongID::Phase> songIDPhaseFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernPlayerState::SongID::Phase>(text);
}

} // namespace modernui
