// What the playback controller feeds the session machine: listener commands, answers of the
// work the machine asked for, and network changes. Compared case by case, payloads included.
//
//   SessionMachine::reduce(state, SessionEvent::picked{genre, stream});
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <variant>

#include "Catalog/Identifiers.hpp"
#include "Catalog/StreamRef.hpp"
#include "Picker/FailureClass.hpp"

namespace picker {

struct SessionEvent {
    // The listener starts a genre (also a resumed session that names a genre but no stream).
    struct selectGenre {
        catalog::GenreID genre;
        bool operator==(const selectGenre&) const = default;
    };
    // The picker's answer to a pick; no stream when it found none.
    struct picked {
        catalog::GenreID genre;
        std::optional<catalog::StreamRef> stream;
        bool operator==(const picked&) const = default;
    };
    struct resolved {
        catalog::StreamID stream;
        bool operator==(const resolved&) const = default;
    };
    // A resolve time-out comes as transient.
    struct resolveFailed {
        catalog::StreamID stream;
        FailureClass failure;
        bool operator==(const resolveFailed&) const = default;
    };
    // First audio was heard.
    struct started {
        catalog::StreamID stream;
        bool operator==(const started&) const = default;
    };
    struct endOfFile {
        catalog::StreamID stream;
        bool operator==(const endOfFile&) const = default;
    };
    // Loading or playing failed; no first audio in time comes as transient.
    struct playbackFailed {
        catalog::StreamID stream;
        FailureClass failure;
        bool operator==(const playbackFailed&) const = default;
    };
    // One particular stream is to be played.
    struct playStream {
        catalog::StreamRef stream;
        bool operator==(const playStream&) const = default;
    };
    // The resolver put the resolution off instead of answering.
    struct resolveDeferred {
        catalog::StreamID stream;
        bool operator==(const resolveDeferred&) const = default;
    };
    struct next {
        bool operator==(const next&) const = default;
    };
    struct play {
        bool operator==(const play&) const = default;
    };
    struct pause {
        bool operator==(const pause&) const = default;
    };
    struct togglePause {
        bool operator==(const togglePause&) const = default;
    };
    // The listener stops, or the audio output failed.
    struct stop {
        bool operator==(const stop&) const = default;
    };
    struct retry {
        bool operator==(const retry&) const = default;
    };
    struct networkLost {
        bool operator==(const networkLost&) const = default;
    };
    struct networkRestored {
        bool operator==(const networkRestored&) const = default;
    };
    // Resolve and load the current stream anew.
    struct reloadCurrent {
        bool operator==(const reloadCurrent&) const = default;
    };

    using Value = std::variant<selectGenre, picked, resolved, resolveFailed, started, endOfFile, playbackFailed,
                               playStream, resolveDeferred, next, play, pause, togglePause, stop, retry, networkLost,
                               networkRestored, reloadCurrent>;

    Value value;

    template <typename Case>
    requires std::constructible_from<Value, Case> SessionEvent(Case event) // NOLINT: each case converts implicitly
        : value(std::move(event))
    {
    }

    template <typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }

    bool operator==(const SessionEvent&) const = default;
};

// "playbackFailed(yt:…, transient)": for logs and test failures.
std::string describe(const SessionEvent& event);

} // namespace picker
