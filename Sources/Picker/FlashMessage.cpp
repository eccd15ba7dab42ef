/*
 * Gives each flash message its fixed display text.
 */
#include "Picker/FlashMessage.hpp"

namespace picker {

std::string_view text(FlashMessage message)
{
    switch (message) {
    case FlashMessage::tuning:
        return "TUNING\u2026";
    case FlashMessage::skipping:
        return "SKIPPING - UNAVAILABLE";
    case FlashMessage::cantReachStreams:
        return "CAN'T REACH STREAMS - CLICK TO RETRY";
    case FlashMessage::offline:
        return "OFFLINE";
    }
    // Reached only by a value outside the four enumerators, which then shows as empty text.
    return "";
}

} // namespace picker
