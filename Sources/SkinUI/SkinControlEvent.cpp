/*
 * Builds the events that report user actions and turns them into text. The named factories go
 * through a few local helpers that take a default event, set its kind and fill in the payload
 * fields that kind needs. On the reading side, description() switches on the kind to pick the
 * fields worth printing and uses toString() for the leading name, while opensMenu() classifies the
 * event. Nothing is shared between events, so they can be built and copied in whatever order suits
 * the caller.
 */
#include "SkinUI/SkinControlEvent.hpp"

#include "Core/Numbers.hpp"
#include "SkinUI/PointText.hpp"
#include "SkinUI/Rounding.hpp"

namespace skinui {

namespace {

using ControlKind = SkinControlEvent::Kind;

// The other helpers start here too, so a field added to the event gets its default from the
// struct's member initialisers and needs no change in the factories that ignore it.
SkinControlEvent makeEvent(ControlKind kind)
{
    SkinControlEvent event;
    event.kind = kind;
    return event;
}

SkinControlEvent withValue(ControlKind kind, double value)
{
    SkinControlEvent event = makeEvent(kind);
    event.value = value;
    return event;
}

SkinControlEvent withIndex(ControlKind kind, std::int64_t index)
{
    SkinControlEvent event = makeEvent(kind);
    event.index = index;
    return event;
}

SkinControlEvent withPoint(ControlKind kind, Point point)
{
    SkinControlEvent event = makeEvent(kind);
    event.screenPoint = point;
    return event;
}

// "%.3f" without printf: to_chars rounds the exact binary value as printf does.
std::string fixed3(double value)
{
    return core::Numbers::fixed(value, 3);
}

} // namespace

// The fraction is stored as given, with no clamping; keeping it in range is the caller's job. The
// same holds for the other numeric factories.
SkinControlEvent SkinControlEvent::seek(double fraction)
{
    return withValue(ControlKind::seek, fraction);
}
SkinControlEvent SkinControlEvent::volume(double volume)
{
    return withValue(ControlKind::volume, volume);
}
SkinControlEvent SkinControlEvent::balance(double balance)
{
    return withValue(ControlKind::balance, balance);
}

// This is the one factory that fills both value and index, so it sets the index after the value
// helper has run. The index is not checked against the number of bands.
SkinControlEvent SkinControlEvent::eqBand(std::int64_t index, double decibels)
{
    SkinControlEvent event = withValue(ControlKind::eqBand, decibels);
    event.index = index;
    return event;
}

SkinControlEvent SkinControlEvent::preamp(double decibels)
{
    return withValue(ControlKind::preamp, decibels);
}
// One event carries the level for all bands together, so the index stays at 0 and says nothing
// about a band.
SkinControlEvent SkinControlEvent::eqSetAll(double decibels)
{
    return withValue(ControlKind::eqSetAll, decibels);
}
SkinControlEvent SkinControlEvent::presetsMenu(Point screenPoint)
{
    return withPoint(ControlKind::presetsMenu, screenPoint);
}

// The point is recorded for every button, including those that open no menu, so the payload has
// the same shape whichever button was used.
SkinControlEvent SkinControlEvent::clutter(ClutterButton button, Point screenPoint)
{
    SkinControlEvent event = withPoint(ControlKind::clutter, screenPoint);
    event.clutterButton = button;
    return event;
}

SkinControlEvent SkinControlEvent::marqueeClick(Point screenPoint)
{
    return withPoint(ControlKind::marqueeClick, screenPoint);
}
SkinControlEvent SkinControlEvent::optionsMenu(Point screenPoint)
{
    return withPoint(ControlKind::optionsMenu, screenPoint);
}
SkinControlEvent SkinControlEvent::contextMenu(Point screenPoint)
{
    return withPoint(ControlKind::contextMenu, screenPoint);
}

SkinControlEvent SkinControlEvent::playlistMenu(PlaylistMenuButton button, Point screenPoint)
{
    SkinControlEvent event = withPoint(ControlKind::playlistMenu, screenPoint);
    event.menuButton = button;
    return event;
}

SkinControlEvent SkinControlEvent::shade(SkinWindowRole role)
{
    SkinControlEvent event = makeEvent(ControlKind::shade);
    event.role = role;
    return event;
}

SkinControlEvent SkinControlEvent::close(SkinWindowRole role)
{
    SkinControlEvent event = makeEvent(ControlKind::close);
    event.role = role;
    return event;
}

// The index counts from the start of the playlist, not from the first visible row;
// SkinInteraction::rowIndex has already added the scroll offset.
SkinControlEvent SkinControlEvent::playlistRowSelected(std::int64_t index)
{
    return withIndex(ControlKind::playlistRowSelected, index);
}

SkinControlEvent SkinControlEvent::playlistRowActivated(std::int64_t index)
{
    return withIndex(ControlKind::playlistRowActivated, index);
}

// Carries the absolute row to show at the top, not a number of rows to move by, so applying the
// same event twice gives the same result.
SkinControlEvent SkinControlEvent::playlistScroll(std::int64_t firstRow)
{
    return withIndex(ControlKind::playlistScroll, firstRow);
}

// The kind is not checked. Passing one that has a payload yields default fields, so
// simple(Kind::seek) describes itself as "seek(0.000)".
SkinControlEvent SkinControlEvent::simple(ControlKind kind)
{
    return makeEvent(kind);
}

// The switch has no default label, so compilers that warn about unhandled enumerators can point
// out a kind added without a name here. The returned views refer to string literals and stay valid
// for the whole run.
std::string_view toString(SkinControlEvent::Kind kind)
{
    switch (kind) {
    case ControlKind::seek:
        return "seek";
    case ControlKind::volume:
        return "volume";
    case ControlKind::balance:
        return "balance";
    case ControlKind::eqBand:
        return "eqBand";
    case ControlKind::preamp:
        return "preamp";
    case ControlKind::eqSetAll:
        return "eqSetAll";
    case ControlKind::presetsMenu:
        return "presetsMenu";
    case ControlKind::clutter:
        return "clutter";
    case ControlKind::marqueeClick:
        return "marqueeClick";
    case ControlKind::optionsMenu:
        return "optionsMenu";
    case ControlKind::contextMenu:
        return "contextMenu";
    case ControlKind::playlistMenu:
        return "playlistMenu";
    case ControlKind::shade:
        return "shade";
    case ControlKind::close:
        return "close";
    case ControlKind::playlistRowSelected:
        return "playlistRowSelected";
    case ControlKind::playlistRowActivated:
        return "playlistRowActivated";
    case ControlKind::playlistScroll:
        return "playlistScroll";
    case ControlKind::play:
        return "play";
    case ControlKind::pause:
        return "pause";
    case ControlKind::stop:
        return "stop";
    case ControlKind::next:
        return "next";
    case ControlKind::previous:
        return "previous";
    case ControlKind::eject:
        return "eject";
    case ControlKind::eqToggle:
        return "eqToggle";
    case ControlKind::eqAuto:
        return "eqAuto";
    case ControlKind::shuffle:
        return "shuffle";
    case ControlKind::repeat:
        return "repeat";
    case ControlKind::plToggle:
        return "plToggle";
    case ControlKind::eqWindowToggle:
        return "eqWindowToggle";
    case ControlKind::timeModeToggle:
        return "timeModeToggle";
    case ControlKind::visualizerModeToggle:
        return "visualizerModeToggle";
    case ControlKind::about:
        return "about";
    case ControlKind::minimize:
        return "minimize";
    }
    // Reached only when the kind holds a value outside the enumerators; the function still has to
    // return something, and this is the name of the default kind.
    return "play";
}

// The cases must match the fields the factories fill: a new kind with a payload that is not listed
// here falls to the default and prints its name alone. As an example, eqBand(3, -12.0) gives
// "eqBand(3, -12.000 dB)", with the index first and the level second.
std::string SkinControlEvent::description() const
{
    const std::string name(toString(kind));
    switch (kind) {
    case ControlKind::seek:
    case ControlKind::volume:
    case ControlKind::balance:
        return name + "(" + fixed3(value) + ")";
    case ControlKind::eqBand:
        return name + "(" + core::Numbers::format(index) + ", " + fixed3(value) + " dB)";
    case ControlKind::preamp:
    case ControlKind::eqSetAll:
        return name + "(" + fixed3(value) + " dB)";
    case ControlKind::presetsMenu:
    case ControlKind::marqueeClick:
    case ControlKind::optionsMenu:
    case ControlKind::contextMenu:
        // No bracket or separator is added here because pointText supplies the whole "@x,y" part.
        return name + pointText(screenPoint);
    case ControlKind::clutter:
        return name + "(" + std::string(toString(clutterButton)) + ")" + pointText(screenPoint);
    case ControlKind::playlistMenu:
        return name + "(" + std::string(toString(menuButton)) + ")" + pointText(screenPoint);
    case ControlKind::shade:
    case ControlKind::close:
        return name + "(" + std::string(toString(role)) + ")";
    case ControlKind::playlistRowSelected:
    case ControlKind::playlistRowActivated:
        return name + "(" + core::Numbers::format(index) + ")";
    // The label sets this number apart from the row index printed for selection and activation,
    // which would otherwise look the same.
    case ControlKind::playlistScroll:
        return name + "(firstRow: " + core::Numbers::format(index) + ")";
    default:
        return name;
    }
}

// A new kind that opens a menu has to be added here, since the default answers false.
bool SkinControlEvent::opensMenu() const
{
    switch (kind) {
    case ControlKind::presetsMenu:
    case ControlKind::marqueeClick:
    case ControlKind::optionsMenu:
    case ControlKind::contextMenu:
    case ControlKind::playlistMenu:
        return true;
    // For this kind the answer depends on the payload: the options and visualizer buttons open a
    // menu, and the other clutter buttons do not.
    case ControlKind::clutter:
        return clutterButton == ClutterButton::options || clutterButton == ClutterButton::visualizer;
    default:
        return false;
    }
}

} // namespace skinui
