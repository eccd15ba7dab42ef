/*
 * Turns an event into one short line of text. description() visits the event's variant, and
 * EventDescriber has an overload for each kind of event. Some add the payload in brackets or after
 * an @, others give only a fixed name. Nothing is kept between calls, so the text depends on the
 * event alone.
 */
#include "ModernUI/Model/ModernEvent.hpp"

#include "ModernUI/SaturatingCast.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

namespace modernui {

namespace {

// "@x,y", each coordinate rounded half away from zero.
std::string eventPointText(const QPointF& point)
{
    // Rounds while the value is still a double, since a plain integer cast would cut towards zero:
    // (11.6, -2.5) gives @12,-3, where cutting would give @11,-2.
    return fmt::format("@{},{}", saturatingInt64(std::round(point.x())), saturatingInt64(std::round(point.y())));
}

// There is no catch-all overload, so an alternative added to the variant without one here stops
// std::visit from compiling.
struct EventDescriber {
    using Cases = ModernEventCases;

    // Three decimals with a point whatever the locale: 0.5 reads seek(0.500) and 0.12345 reads
    // seek(0.123), so smaller differences do not show.
    std::string operator()(const Cases::Seek& e) const { return fmt::format("seek({:.3f})", e.fraction); }
    // The direction picks the whole name instead of going in brackets; the two names are the same
    // as those of the ModernControl cases.
    std::string operator()(const Cases::Skip& e) const { return e.forward ? "skipForward" : "skipBack"; }
    std::string operator()(const Cases::Volume& e) const { return fmt::format("volume({:.3f})", e.volume); }
    std::string operator()(const Cases::SetVisualizer& e) const
    {
        return fmt::format("setVisualizer({})", toString(e.visualizer));
    }
    std::string operator()(const Cases::SetVisualizerInterval& e) const
    {
        // Printed as an integer, so 30 seconds reads setVisualizerInterval(30 s) without decimals.
        return fmt::format("setVisualizerInterval({} s)", saturatingInt64(e.seconds));
    }
    std::string operator()(const Cases::SetVisualizerEffect& e) const
    {
        return fmt::format("setVisualizerEffect({})", toString(e.effect));
    }
    std::string operator()(const Cases::SetArtworkColors& e) const
    {
        return fmt::format("setArtworkColors({})", toString(e.colors));
    }
    std::string operator()(const Cases::GenreMenu& e) const { return "genreMenu" + eventPointText(e.point); }
    std::string operator()(const Cases::PickGenre& e) const { return "pickGenre(" + e.tag + ")"; }
    std::string operator()(const Cases::HighlightGenre& e) const
    {
        // An absent tag reads highlightGenre(none), while a tag that is present but empty reads
        // highlightGenre().
        return "highlightGenre(" + e.tag.value_or("none") + ")";
    }
    std::string operator()(const Cases::MoreMenu& e) const { return "moreMenu" + eventPointText(e.point); }
    std::string operator()(const Cases::ContextMenu& e) const { return "contextMenu" + eventPointText(e.point); }
    std::string operator()(const Cases::PresetsMenu& e) const { return "presetsMenu" + eventPointText(e.point); }
    std::string operator()(const Cases::EqEnabled& e) const
    {
        return e.enabled ? "eqEnabled(true)" : "eqEnabled(false)";
    }
    std::string operator()(const Cases::EqBand& e) const
    {
        // The band number is printed as stored, with no 1 added: band 3 at -1.5 reads eqBand(3,
        // -1.500 dB).
        return fmt::format("eqBand({}, {:.3f} dB)", e.band, e.gain);
    }
    std::string operator()(const Cases::Preamp& e) const { return fmt::format("preamp({:.3f} dB)", e.gain); }
    std::string operator()(const Cases::PlayStation& e) const { return fmt::format("playStation({})", e.index); }
    std::string operator()(const Cases::SongMenu& e) const { return "songMenu" + eventPointText(e.point); }
    std::string operator()(const Cases::SetAppearance& e) const
    {
        return fmt::format("setAppearance({})", toString(e.appearance));
    }
    std::string operator()(const Cases::SetTint& e) const { return fmt::format("setTint({})", toString(e.tint)); }
    std::string operator()(const Cases::SetAreaTint& e) const
    {
        // An absent tint reads main. The test has to come before the dereference, which is
        // undefined on an empty optional.
        return fmt::format("setAreaTint({}, {})", toString(e.area), e.tint ? toString(*e.tint) : "main");
    }
    // From here on the text is constant and the parameter unnamed, as the type alone decides the
    // result.
    std::string operator()(const Cases::PlayPause&) const { return "playPause"; }
    std::string operator()(const Cases::Stop&) const { return "stop"; }
    std::string operator()(const Cases::Next&) const { return "next"; }
    std::string operator()(const Cases::Previous&) const { return "previous"; }
    std::string operator()(const Cases::Favourite&) const { return "favourite"; }
    std::string operator()(const Cases::Retry&) const { return "retry"; }
    std::string operator()(const Cases::ToggleTimeDisplay&) const { return "toggleTimeDisplay"; }
    std::string operator()(const Cases::CycleVisualizer&) const { return "cycleVisualizer"; }
    std::string operator()(const Cases::ToggleShuffle&) const { return "toggleShuffle"; }
    std::string operator()(const Cases::ToggleRepeat&) const { return "toggleRepeat"; }
    std::string operator()(const Cases::GenrePopoverClosed&) const { return "genrePopoverClosed"; }
    std::string operator()(const Cases::EqReset&) const { return "eqReset"; }
    std::string operator()(const Cases::IdentifySong&) const { return "identifySong"; }
    std::string operator()(const Cases::SwitchToClassic&) const { return "switchToClassic"; }
    std::string operator()(const Cases::LayoutChanged&) const { return "layoutChanged"; }
    std::string operator()(const Cases::Close&) const { return "close"; }
    std::string operator()(const Cases::Minimize&) const { return "minimize"; }
};

} // namespace

std::string ModernEvent::description() const
{
    // Passes the event to std::visit as its variant, and the alternative it holds selects the
    // overload. A variant left valueless by an exception would make std::visit throw
    // std::bad_variant_access.
    return std::visit(EventDescriber{}, static_cast<const Variant&>(*this));
}

} // namespace modernui
