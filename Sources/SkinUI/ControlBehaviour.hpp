// How a control reacts to a press; a slider carries its track.
#pragma once

#include "SkinUI/SliderTrack.hpp"

namespace skinui {

struct ControlBehaviour {
    enum class Kind {
        slider,
        button,
        menu,
        marquee,
        rows,
        drag,
        inert,
    };

    Kind kind = Kind::button;
    SliderTrack track; // slider only

    static ControlBehaviour slider(const SliderTrack& track) { return {Kind::slider, track}; }
    static ControlBehaviour of(Kind kind) { return {kind, {}}; }

    bool operator==(const ControlBehaviour&) const = default;
};

} // namespace skinui
