// The short messages the player flashes.
#pragma once

#include <array>
#include <string_view>

namespace picker {

enum class FlashMessage {
    tuning,           // "TUNING…" (one U+2026 character at the end)
    skipping,         // "SKIPPING - UNAVAILABLE"
    cantReachStreams, // "CAN'T REACH STREAMS - CLICK TO RETRY"
    offline,          // "OFFLINE"
};

inline constexpr std::array<FlashMessage, 4> allFlashMessages = {
    FlashMessage::tuning,
    FlashMessage::skipping,
    FlashMessage::cantReachStreams,
    FlashMessage::offline,
};

std::string_view text(FlashMessage message);

} // namespace picker
