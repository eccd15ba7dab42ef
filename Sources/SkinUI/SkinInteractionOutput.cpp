#include "SkinUI/SkinInteractionOutput.hpp"

#include "Core/Numbers.hpp"
#include "SkinUI/Rounding.hpp"

namespace skinui {

namespace {

using Kind = SkinInteractionOutput::Kind;

SkinInteractionOutput make(Kind kind)
{
    SkinInteractionOutput output;
    output.kind = kind;
    return output;
}

SkinInteractionOutput withScreen(Kind kind, Point screen)
{
    SkinInteractionOutput output = make(kind);
    output.screen = screen;
    return output;
}

std::string pointText(Point point)
{
    return "@" + core::Numbers::format(roundHalfAway(point.x)) + "," + core::Numbers::format(roundHalfAway(point.y));
}

} // namespace

SkinInteractionOutput SkinInteractionOutput::controlEvent(const SkinControlEvent& event)
{
    SkinInteractionOutput output = make(Kind::event);
    output.event = event;
    return output;
}

SkinInteractionOutput SkinInteractionOutput::beginWindowDrag(Point screen)
{
    return withScreen(Kind::beginWindowDrag, screen);
}

SkinInteractionOutput SkinInteractionOutput::dragWindow(Point screen)
{
    return withScreen(Kind::dragWindow, screen);
}

SkinInteractionOutput SkinInteractionOutput::endWindowDrag()
{
    return make(Kind::endWindowDrag);
}

SkinInteractionOutput SkinInteractionOutput::marqueeScrubBegan()
{
    return make(Kind::marqueeScrubBegan);
}

SkinInteractionOutput SkinInteractionOutput::marqueeScrubEnded()
{
    return make(Kind::marqueeScrubEnded);
}

std::string SkinInteractionOutput::description() const
{
    switch (kind) {
    case Kind::event:
        return "event(" + event.description() + ")";
    case Kind::beginWindowDrag:
        return "beginWindowDrag" + pointText(screen);
    case Kind::dragWindow:
        return "dragWindow" + pointText(screen);
    case Kind::endWindowDrag:
        return "endWindowDrag";
    case Kind::marqueeScrubBegan:
        return "marqueeScrubBegan";
    case Kind::marqueeScrubEnded:
        return "marqueeScrubEnded";
    }
    return "event";
}

} // namespace skinui
