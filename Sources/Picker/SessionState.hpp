// The listening session as the session machine sees it. Not stored itself: the session file keeps
// the last session record instead.
#pragma once

#include <cstdint>
#include <optional>

#include "Catalog/Identifiers.hpp"
#include "Catalog/StreamRef.hpp"
#include "Picker/PlaybackPhase.hpp"

namespace picker {

struct SessionState {
    PlaybackPhase phase = PlaybackPhase::idle;
    // Kept after stop, so that play and next can continue it.
    std::optional<catalog::GenreID> genre;
    // The stream being resolved, loaded or played.
    std::optional<catalog::StreamRef> current;
    // A pick was asked for and its answer not taken yet.
    bool awaitingPick = false;
    std::int64_t failuresInARow = 0;
    // While offline: the phase to return to (paused or tuning).
    std::optional<PlaybackPhase> resumePhase;

    bool operator==(const SessionState&) const = default;
};

} // namespace picker
