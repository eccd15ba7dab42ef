// The reasons against picking a stream, in the order the checks run.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace picker {

enum class Ineligibility {
    banned,
    backingOff,      // hidden until a newer feed revision, or waiting out a back-off
    sourceDisabled,  // the feed switches the source off
    breakerOpen,     // the source's breaker (for youtubeLive also youtube's) is open
    engineNotReady,  // needs the resolver engine, which is not ready
    noYouTubeTokens, // a YouTube stream would need a fresh resolution and no token is left
};

inline constexpr std::array<Ineligibility, 6> allIneligibilities = {
    Ineligibility::banned,      Ineligibility::backingOff,     Ineligibility::sourceDisabled,
    Ineligibility::breakerOpen, Ineligibility::engineNotReady, Ineligibility::noYouTubeTokens,
};

// The text equals the case name.
std::string_view toString(Ineligibility reason);
std::optional<Ineligibility> ineligibilityFromString(std::string_view text);

} // namespace picker
