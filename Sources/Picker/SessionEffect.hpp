// What the session machine asks its executor (the playback controller) to do, in order.
// Compared case by case, payloads included.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <variant>

#include "Catalog/Identifiers.hpp"
#include "Catalog/StreamRef.hpp"
#include "Picker/FlashMessage.hpp"
#include "Picker/PickOutcome.hpp"
#include "Picker/PlaybackPhase.hpp"

namespace picker {

struct SessionEffect {
    // Choose the next stream of the genre; fastStart prefers one that can start at once.
    struct pick {
        catalog::GenreID genre;
        bool fastStart = false;
        bool operator==(const pick&) const = default;
    };
    struct resolve {
        catalog::StreamRef stream;
        bool operator==(const resolve&) const = default;
    };
    // Hand the stream to the player.
    struct load {
        catalog::StreamRef stream;
        bool operator==(const load&) const = default;
    };
    // true: pause the player; false: resume it.
    struct pause {
        bool paused = true;
        bool operator==(const pause&) const = default;
    };
    struct prefetch {
        catalog::GenreID genre;
        bool operator==(const prefetch&) const = default;
    };
    struct nowPlaying {
        PlaybackPhase phase;
        std::optional<catalog::StreamRef> stream;
        bool operator==(const nowPlaying&) const = default;
    };
    struct flash {
        FlashMessage message;
        bool operator==(const flash&) const = default;
    };
    struct recordOutcome {
        catalog::StreamID stream;
        PickOutcome outcome;
        bool operator==(const recordOutcome&) const = default;
    };
    // Stop the player and abandon the attempt in progress.
    struct stop {
        bool operator==(const stop&) const = default;
    };
    // Save the session soon.
    struct persist {
        bool operator==(const persist&) const = default;
    };

    using Value = std::variant<pick, resolve, load, pause, prefetch, nowPlaying, flash, recordOutcome, stop, persist>;

    Value value;

    template <typename Case>
    requires std::constructible_from<Value, Case> SessionEffect(Case effect) // NOLINT: each case converts implicitly
        : value(std::move(effect))
    {
    }

    template <typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }

    bool operator==(const SessionEffect&) const = default;
};

// "pick(jazz, fastStart: true)": for logs and test failures.
std::string describe(const SessionEffect& effect);

} // namespace picker
