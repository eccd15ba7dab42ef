/*
 * Builds the tagged values that pointer handling returns and renders them as text. The factories
 * start from a default-constructed output and fill only the payload their kind needs, so unused
 * fields hold equal defaults. That matters because the defaulted equality compares every field,
 * whatever the kind. description() branches on the same kind to choose which payload to print.
 */
#include "SkinUI/SkinInteractionOutput.hpp"

#include "Core/Numbers.hpp"
#include "SkinUI/PointText.hpp"
#include "SkinUI/Rounding.hpp"

namespace skinui {

namespace {

using OutputKind = SkinInteractionOutput::Kind;

SkinInteractionOutput makeOutput(OutputKind kind)
{
    SkinInteractionOutput output;
    output.kind = kind;
    return output;
}

SkinInteractionOutput withScreen(OutputKind kind, Point screen)
{
    SkinInteractionOutput output = makeOutput(kind);
    output.screen = screen;
    return output;
}

} // namespace

SkinInteractionOutput SkinInteractionOutput::controlEvent(const SkinControlEvent& event)
{
    SkinInteractionOutput output = makeOutput(OutputKind::event);
    output.event = event;
    return output;
}

SkinInteractionOutput SkinInteractionOutput::beginWindowDrag(Point screen)
{
    return withScreen(OutputKind::beginWindowDrag, screen);
}

SkinInteractionOutput SkinInteractionOutput::dragWindow(Point screen)
{
    return withScreen(OutputKind::dragWindow, screen);
}

SkinInteractionOutput SkinInteractionOutput::endWindowDrag()
{
    return makeOutput(OutputKind::endWindowDrag);
}

SkinInteractionOutput SkinInteractionOutput::marqueeScrubBegan()
{
    return makeOutput(OutputKind::marqueeScrubBegan);
}

SkinInteractionOutput SkinInteractionOutput::marqueeScrubEnded()
{
    return makeOutput(OutputKind::marqueeScrubEnded);
}

std::string SkinInteractionOutput::description() const
{
    // No default label, so a compiler with switch warnings can report a Kind that was added
    // without its text here.
    switch (kind) {
    case OutputKind::event:
        return "event(" + event.description() + ")";
    case OutputKind::beginWindowDrag:
        return "beginWindowDrag" + pointText(screen);
    case OutputKind::dragWindow:
        return "dragWindow" + pointText(screen);
    case OutputKind::endWindowDrag:
        return "endWindowDrag";
    case OutputKind::marqueeScrubBegan:
        return "marqueeScrubBegan";
    case OutputKind::marqueeScrubEnded:
        return "marqueeScrubEnded";
    }
    // Reached only when kind holds a value outside the enumerators, such as one made by a cast.
    return "event";
}

} // namespace skinui
