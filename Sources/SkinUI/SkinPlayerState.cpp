/*
 * Derives the remaining time and converts the player enums to and from text. The parsers are
 * exact, case-sensitive inverses of toString, and unknown text gives nullopt, not a default. Two
 * of them search by calling toString on each candidate; the time display parser has its own
 * literals, which must stay in step with its toString.
 */
#include "SkinUI/SkinPlayerState.hpp"

#include <algorithm>
#include <cmath>

namespace skinui {

std::optional<double> SkinPlayerState::remaining() const
{
    if (!duration || !std::isfinite(*duration))
        return std::nullopt;
    // NaN or negative elapsed counts as nothing played: duration 200 with elapsed -5 leaves 200,
    // not 205. Elapsed 210 of 200 is caught by the max and leaves 0.
    const double played = (std::isnan(elapsed) || elapsed < 0) ? 0.0 : elapsed;
    return std::max(*duration - played, 0.0);
}

std::string_view toString(SkinPlayerState::PlayState state)
{
    switch (state) {
    case SkinPlayerState::PlayState::stopped:
        return "stopped";
    case SkinPlayerState::PlayState::playing:
        return "playing";
    case SkinPlayerState::PlayState::paused:
        return "paused";
    }
    return "stopped";
}

std::optional<SkinPlayerState::PlayState> playStateFromString(std::string_view text)
{
    // A new state must join this list as well, or its text would print but not parse back.
    for (auto state : {SkinPlayerState::PlayState::stopped, SkinPlayerState::PlayState::playing,
                       SkinPlayerState::PlayState::paused}) {
        if (toString(state) == text)
            return state;
    }
    return std::nullopt;
}

std::string_view toString(SkinPlayerState::TimeDisplay display)
{
    return display == SkinPlayerState::TimeDisplay::remaining ? "remaining" : "elapsed";
}

std::optional<SkinPlayerState::TimeDisplay> timeDisplayFromString(std::string_view text)
{
    if (text == "elapsed")
        return SkinPlayerState::TimeDisplay::elapsed;
    if (text == "remaining")
        return SkinPlayerState::TimeDisplay::remaining;
    return std::nullopt;
}

std::string_view toString(SkinPlayerState::SourceTag tag)
{
    switch (tag) {
    case SkinPlayerState::SourceTag::youtube:
        return "YT";
    case SkinPlayerState::SourceTag::soundcloud:
        return "SC";
    case SkinPlayerState::SourceTag::mixcloud:
        return "MC";
    case SkinPlayerState::SourceTag::radio:
        return "FM";
    }
    return "YT";
}

std::optional<SkinPlayerState::SourceTag> sourceTagFromString(std::string_view text)
{
    for (auto tag : allSourceTags) {
        if (toString(tag) == text)
            return tag;
    }
    return std::nullopt;
}

} // namespace skinui
