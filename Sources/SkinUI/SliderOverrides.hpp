// Slider values shown while the user drags them, ahead of the player's confirmation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "SkinKit/Render/Control.hpp"

namespace skinui {

struct SliderOverrides {
    std::optional<double> volume;         // 0 ... 1
    std::optional<double> balance;        // -1 ... 1
    std::optional<double> position;       // seek fraction
    std::optional<double> preamp;         // dB
    std::map<std::int64_t, double> bands; // band index -> dB
    std::optional<double> scroll;         // playlist scroll fraction

    bool isEmpty() const;
    // Drops every override except the one the control owns (a new player state arrived while
    // that slider is still under the pointer).
    void clear(std::optional<skinkit::Control> keeping);

    bool operator==(const SliderOverrides&) const = default;
};

} // namespace skinui
