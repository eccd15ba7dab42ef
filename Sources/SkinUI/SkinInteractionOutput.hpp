// What pointer input yields for the view: a control event, a window-drag step or a marquee
// scrub notification. One kind and the fields it uses; the others stay at their defaults.
#pragma once

#include <string>

#include "SkinUI/Geometry.hpp"
#include "SkinUI/SkinControlEvent.hpp"

namespace skinui {

struct SkinInteractionOutput {
    enum class Kind {
        event,
        beginWindowDrag,
        dragWindow,
        endWindowDrag,
        marqueeScrubBegan,
        marqueeScrubEnded,
    };

    Kind kind = Kind::event;
    SkinControlEvent event;
    Point screen; // beginWindowDrag, dragWindow

    static SkinInteractionOutput controlEvent(const SkinControlEvent& event);
    static SkinInteractionOutput beginWindowDrag(Point screen);
    static SkinInteractionOutput dragWindow(Point screen);
    static SkinInteractionOutput endWindowDrag();
    static SkinInteractionOutput marqueeScrubBegan();
    static SkinInteractionOutput marqueeScrubEnded();

    // "event(play)", "dragWindow@812,97", "endWindowDrag". For logs and test messages.
    std::string description() const;

    bool operator==(const SkinInteractionOutput&) const = default;
};

} // namespace skinui
