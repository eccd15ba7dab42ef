#include "SkinUI/SkinControlEvent.hpp"

#include "Core/Numbers.hpp"
#include "SkinUI/Rounding.hpp"

namespace skinui {

namespace {

using Kind = SkinControlEvent::Kind;

SkinControlEvent make(Kind kind)
{
    SkinControlEvent event;
    event.kind = kind;
    return event;
}

SkinControlEvent withValue(Kind kind, double value)
{
    SkinControlEvent event = make(kind);
    event.value = value;
    return event;
}

SkinControlEvent withIndex(Kind kind, std::int64_t index)
{
    SkinControlEvent event = make(kind);
    event.index = index;
    return event;
}

SkinControlEvent withPoint(Kind kind, Point point)
{
    SkinControlEvent event = make(kind);
    event.screenPoint = point;
    return event;
}

// "%.3f" without printf: to_chars rounds the exact binary value as printf does.
std::string fixed3(double value)
{
    return core::Numbers::fixed(value, 3);
}

std::string pointText(Point point)
{
    return "@" + core::Numbers::format(roundHalfAway(point.x)) + "," + core::Numbers::format(roundHalfAway(point.y));
}

} // namespace

SkinControlEvent SkinControlEvent::seek(double fraction)
{
    return withValue(Kind::seek, fraction);
}
SkinControlEvent SkinControlEvent::volume(double volume)
{
    return withValue(Kind::volume, volume);
}
SkinControlEvent SkinControlEvent::balance(double balance)
{
    return withValue(Kind::balance, balance);
}

SkinControlEvent SkinControlEvent::eqBand(std::int64_t index, double decibels)
{
    SkinControlEvent event = withValue(Kind::eqBand, decibels);
    event.index = index;
    return event;
}

SkinControlEvent SkinControlEvent::preamp(double decibels)
{
    return withValue(Kind::preamp, decibels);
}
SkinControlEvent SkinControlEvent::eqSetAll(double decibels)
{
    return withValue(Kind::eqSetAll, decibels);
}
SkinControlEvent SkinControlEvent::presetsMenu(Point screenPoint)
{
    return withPoint(Kind::presetsMenu, screenPoint);
}

SkinControlEvent SkinControlEvent::clutter(ClutterButton button, Point screenPoint)
{
    SkinControlEvent event = withPoint(Kind::clutter, screenPoint);
    event.clutterButton = button;
    return event;
}

SkinControlEvent SkinControlEvent::marqueeClick(Point screenPoint)
{
    return withPoint(Kind::marqueeClick, screenPoint);
}
SkinControlEvent SkinControlEvent::optionsMenu(Point screenPoint)
{
    return withPoint(Kind::optionsMenu, screenPoint);
}
SkinControlEvent SkinControlEvent::contextMenu(Point screenPoint)
{
    return withPoint(Kind::contextMenu, screenPoint);
}

SkinControlEvent SkinControlEvent::playlistMenu(PlaylistMenuButton button, Point screenPoint)
{
    SkinControlEvent event = withPoint(Kind::playlistMenu, screenPoint);
    event.menuButton = button;
    return event;
}

SkinControlEvent SkinControlEvent::shade(SkinWindowRole role)
{
    SkinControlEvent event = make(Kind::shade);
    event.role = role;
    return event;
}

SkinControlEvent SkinControlEvent::close(SkinWindowRole role)
{
    SkinControlEvent event = make(Kind::close);
    event.role = role;
    return event;
}

SkinControlEvent SkinControlEvent::playlistRowSelected(std::int64_t index)
{
    return withIndex(Kind::playlistRowSelected, index);
}

SkinControlEvent SkinControlEvent::playlistRowActivated(std::int64_t index)
{
    return withIndex(Kind::playlistRowActivated, index);
}

SkinControlEvent SkinControlEvent::playlistScroll(std::int64_t firstRow)
{
    return withIndex(Kind::playlistScroll, firstRow);
}

SkinControlEvent SkinControlEvent::simple(Kind kind)
{
    return make(kind);
}

std::string_view toString(SkinControlEvent::Kind kind)
{
    switch (kind) {
    case Kind::seek:
        return "seek";
    case Kind::volume:
        return "volume";
    case Kind::balance:
        return "balance";
    case Kind::eqBand:
        return "eqBand";
    case Kind::preamp:
        return "preamp";
    case Kind::eqSetAll:
        return "eqSetAll";
    case Kind::presetsMenu:
        return "presetsMenu";
    case Kind::clutter:
        return "clutter";
    case Kind::marqueeClick:
        return "marqueeClick";
    case Kind::optionsMenu:
        return "optionsMenu";
    case Kind::contextMenu:
        return "contextMenu";
    case Kind::playlistMenu:
        return "playlistMenu";
    case Kind::shade:
        return "shade";
    case Kind::close:
        return "close";
    case Kind::playlistRowSelected:
        return "playlistRowSelected";
    case Kind::playlistRowActivated:
        return "playlistRowActivated";
    case Kind::playlistScroll:
        return "playlistScroll";
    case Kind::play:
        return "play";
    case Kind::pause:
        return "pause";
    case Kind::stop:
        return "stop";
    case Kind::next:
        return "next";
    case Kind::previous:
        return "previous";
    case Kind::eject:
        return "eject";
    case Kind::eqToggle:
        return "eqToggle";
    case Kind::eqAuto:
        return "eqAuto";
    case Kind::shuffle:
        return "shuffle";
    case Kind::repeat:
        return "repeat";
    case Kind::plToggle:
        return "plToggle";
    case Kind::eqWindowToggle:
        return "eqWindowToggle";
    case Kind::timeModeToggle:
        return "timeModeToggle";
    case Kind::visualizerModeToggle:
        return "visualizerModeToggle";
    case Kind::about:
        return "about";
    case Kind::minimize:
        return "minimize";
    }
    return "play";
}

std::string SkinControlEvent::description() const
{
    const std::string name(toString(kind));
    switch (kind) {
    case Kind::seek:
    case Kind::volume:
    case Kind::balance:
        return name + "(" + fixed3(value) + ")";
    case Kind::eqBand:
        return name + "(" + core::Numbers::format(index) + ", " + fixed3(value) + " dB)";
    case Kind::preamp:
    case Kind::eqSetAll:
        return name + "(" + fixed3(value) + " dB)";
    case Kind::presetsMenu:
    case Kind::marqueeClick:
    case Kind::optionsMenu:
    case Kind::contextMenu:
        return name + pointText(screenPoint);
    case Kind::clutter:
        return name + "(" + std::string(toString(clutterButton)) + ")" + pointText(screenPoint);
    case Kind::playlistMenu:
        return name + "(" + std::string(toString(menuButton)) + ")" + pointText(screenPoint);
    case Kind::shade:
    case Kind::close:
        return name + "(" + std::string(toString(role)) + ")";
    case Kind::playlistRowSelected:
    case Kind::playlistRowActivated:
        return name + "(" + core::Numbers::format(index) + ")";
    case Kind::playlistScroll:
        return name + "(firstRow: " + core::Numbers::format(index) + ")";
    default:
        return name;
    }
}

bool SkinControlEvent::opensMenu() const
{
    switch (kind) {
    case Kind::presetsMenu:
    case Kind::marqueeClick:
    case Kind::optionsMenu:
    case Kind::contextMenu:
    case Kind::playlistMenu:
        return true;
    case Kind::clutter:
        return clutterButton == ClutterButton::options || clutterButton == ClutterButton::visualizer;
    default:
        return false;
    }
}

} // namespace skinui
