// The timing of the `rotate` choice: a regular change after a set time, an early change to a calm
// scene when the music falls into a breakdown and to a lively one when it comes back with a drop,
// preferring the scenes suited to the current genre.
//
// Plain value; owned by the picture view, which calls advance() every tick while in rotate mode,
// on the main thread.
#pragma once

#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"

#include <optional>
#include <string>

namespace modernui {

struct VisualizerRotation {
    using Visualizer = ModernPlayerState::Visualizer;

    double interval = 20;             // seconds between regular changes; the owner copies the user's choice
    std::optional<std::string> genre; // the playing genre key, for the suited scenes
    double elapsed = 0;               // seconds since the last change; the owner zeroes it when it changes scene
    bool inBreakdown = false;         // with hysteresis: on above 0.6, off below 0.2

    // One tick: the choice to show next, or none to keep `showing`. A tick length that is negative
    // or not finite adds nothing.
    std::optional<Visualizer> advance(double dt, const VisualizerInput& input, std::optional<Visualizer> showing);

    // The choice after `current` in the rotation order (none, or a choice outside it, starts before
    // `spectrum`). With `calm` given, the first calm (or lively) scene after it other than
    // `current`, a genre-suited one first.
    Visualizer next(std::optional<Visualizer> current, std::optional<bool> calm) const;

    bool operator==(const VisualizerRotation&) const = default;
};

} // namespace modernui
