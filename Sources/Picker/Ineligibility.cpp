/*
 * Converts reasons to their case names and back; parsing searches with the forward mapping, so the
 * two directions cannot drift apart.
 */
#include "Picker/Ineligibility.hpp"

namespace picker {

std::string_view toString(Ineligibility reason)
{
    switch (reason) {
    case Ineligibility::banned:
        return "banned";
    case Ineligibility::backingOff:
        return "backingOff";
    case Ineligibility::sourceDisabled:
        return "sourceDisabled";
    case Ineligibility::breakerOpen:
        return "breakerOpen";
    case Ineligibility::engineNotReady:
        return "engineNotReady";
    case Ineligibility::noYouTubeTokens:
        return "noYouTubeTokens";
    }
    return "banned";
}

std::optional<Ineligibility> ineligibilityFromString(std::string_view text)
{
    // A reason left out of allIneligibilities would never parse. The comparison is exact: "Banned"
    // gives nothing.
    for (Ineligibility reason : allIneligibilities)
        if (toString(reason) == text)
            return reason;
    return std::nullopt;
}

} // namespace picker
