// The few lines of text a simple front end shows for one snapshot, and the station, source and
// clock texts that every front end shares. Pure: the same inputs always give the same display.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Catalog/SourceKind.hpp"
#include "Picker/PlaybackPhase.hpp"
#include "Playback/PlaybackModels.hpp"

namespace playback {

struct PlainDisplay {
    static constexpr std::string_view pickPrompt = "Pick a genre to start listening";
    // Joins the parts of the detail and status lines.
    static constexpr std::string_view separator = "  \u00B7  ";

    std::string title;
    std::string detail;
    std::string status;
    std::optional<std::string> engineNotice;
    bool showsPause = false;
    bool offersRetry = false;
    bool isProblem = false;

    PlainDisplay() = default;
    // `lastGenreName` is the genre played last, for the prompt after a stop.
    explicit PlainDisplay(const PlayerSnapshot& snapshot, bool muted = false,
                          const std::optional<std::string>& lastGenreName = std::nullopt);

    // "Creator - Title", or the creator alone when the title is empty or the same in any case.
    static std::string stationName(const StreamInfo& stream);
    static std::string sourceName(catalog::SourceKind source);
    // Whether the transport button shows Pause in this phase.
    static bool showsPauseFor(picker::PlaybackPhase phase);
    // "m:ss" below an hour, "h:mm:ss" from then on; non-finite and negative count as 0.
    static std::string clock(double seconds);

    bool operator==(const PlainDisplay&) const = default;
};

} // namespace playback
