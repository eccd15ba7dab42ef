/*
 * Translates a skin control event into one SkinAction value and carries nothing out itself. The
 * static factories build on simple() and fill in just the payload a kind needs. action() picks the
 * kind from the event and, for seek, play, pause and a marquee click, also from the player
 * snapshot. Events that call for no application action come back as Kind::none, so the caller gets
 * a value in each case.
 */
#include "Shell/Menus/SkinActions.hpp"

#include <algorithm>
#include <cmath>

namespace shell {

SkinAction SkinAction::simple(Kind kind)
{
    SkinAction action;
    action.kind = kind;
    return action;
}

// The unit of the value depends on the kind, and no range is enforced here; action() scales volume
// and clamps balance before calling this.
SkinAction SkinAction::withValue(Kind kind, double value)
{
    SkinAction action = simple(kind);
    action.value = value;
    return action;
}

SkinAction SkinAction::eqBand(std::int64_t index, double decibels)
{
    SkinAction action = withValue(Kind::eqBand, decibels);
    action.index = index;
    return action;
}

SkinAction SkinAction::genreMenu(GenreMenuAnchor anchor)
{
    SkinAction action = simple(Kind::genreMenu);
    action.anchor = anchor;
    return action;
}

SkinAction SkinAction::atPoint(Kind kind, skinui::Point screenPoint)
{
    SkinAction action = simple(kind);
    action.screenPoint = screenPoint;
    return action;
}

SkinAction SkinAction::playlistMenu(skinui::PlaylistMenuButton button, skinui::Point screenPoint)
{
    SkinAction action = atPoint(Kind::playlistMenu, screenPoint);
    action.menuButton = button;
    return action;
}

SkinAction SkinAction::playRow(std::int64_t row)
{
    SkinAction action = simple(Kind::playRow);
    action.index = row;
    return action;
}

namespace SkinActions {

// Keeps no state: the same event, snapshot and flag give the same action. Values are normalised
// here only for volume and balance; seek fractions and decibels pass through as they came.
SkinAction action(const skinui::SkinControlEvent& event, const playback::PlayerSnapshot& snapshot,
                  bool canPlayWithoutPick)
{
    using Event = skinui::SkinControlEvent::Kind;
    using Kind = SkinAction::Kind;
    using Phase = picker::PlaybackPhase;
    const Phase phase = snapshot.phase;
    switch (event.kind) {
    case Event::seek:
        return snapshot.canSeek ? SkinAction::withValue(Kind::seek, event.value) : SkinAction::simple(Kind::none);
    case Event::volume: {
        // NaN counts as silence: "v <= 0" is false for it, and min() would pass it on.
        const double v = event.value;
        // Scales the 0 to 1 fraction to percent: 0.5 gives 50, 1.7 is capped at 1 and gives 100,
        // -0.2 gives 0.
        return SkinAction::withValue(Kind::volume, (std::isnan(v) || v <= 0) ? 0.0 : std::min(v, 1.0) * 100.0);
    }
    case Event::balance: {
        const double b = event.value;
        // NaN is tested first because std::clamp would return it unchanged; it becomes 0, the
        // centre. Other values are held in range, so -1.4 becomes -1.
        return SkinAction::withValue(Kind::balance, std::isnan(b) ? 0.0 : std::clamp(b, -1.0, 1.0));
    }
    case Event::eqBand:
        // Bands are numbered 0 to 9; an index of -1 or 10 gives no action rather than a band that
        // does not exist.
        if (event.index < 0 || event.index > 9)
            return SkinAction::simple(Kind::none);
        return SkinAction::eqBand(event.index, event.value);
    case Event::preamp:
        return SkinAction::withValue(Kind::preamp, event.value);
    case Event::eqSetAll:
        return SkinAction::withValue(Kind::eqSetAll, event.value);
    case Event::presetsMenu:
        return SkinAction::atPoint(Kind::presetsMenu, event.screenPoint);
    case Event::clutter:
        switch (event.clutterButton) {
        case skinui::ClutterButton::options:
            return SkinAction::atPoint(Kind::contextMenu, event.screenPoint);
        case skinui::ClutterButton::info:
            return SkinAction::atPoint(Kind::streamInfoMenu, event.screenPoint);
        case skinui::ClutterButton::visualizer:
            return SkinAction::atPoint(Kind::visualizerMenu, event.screenPoint);
        // These two buttons ask nothing of the application, so they map to none like the shade and
        // minimize events.
        case skinui::ClutterButton::alwaysOnTop:
        case skinui::ClutterButton::doubleSize:
            return SkinAction::simple(Kind::none);
        }
        // Reached only when the button holds a value outside the enumerators above.
        return SkinAction::simple(Kind::none);
    case Event::marqueeClick:
        // After a failure the click retries instead of opening the genre menu.
        return phase == Phase::failed ? SkinAction::simple(Kind::retry)
                                      : SkinAction::genreMenu(GenreMenuAnchor::marquee);
    case Event::optionsMenu:
        return SkinAction::genreMenu(GenreMenuAnchor::options);
    case Event::contextMenu:
        return SkinAction::atPoint(Kind::contextMenu, event.screenPoint);
    case Event::playlistMenu:
        return SkinAction::playlistMenu(event.menuButton, event.screenPoint);
    case Event::shade:
        return SkinAction::simple(Kind::none);
    case Event::close:
        // Only the main window's close quits; closing a window of another role yields none.
        return event.role == skinui::SkinWindowRole::main ? SkinAction::simple(Kind::quit)
                                                          : SkinAction::simple(Kind::none);
    case Event::playlistRowSelected:
        return SkinAction::simple(Kind::none);
    case Event::playlistRowActivated:
        return SkinAction::playRow(event.index);
    case Event::playlistScroll:
        return SkinAction::simple(Kind::none);
    case Event::play:
        // The order matters: a paused player resumes and a failed one retries, whatever genre is
        // set. Only then is it asked whether there is something to play.
        if (phase == Phase::paused)
            return SkinAction::simple(Kind::resume);
        if (phase == Phase::failed)
            return SkinAction::simple(Kind::retry);
        // With nothing to start from, the listener is asked to pick a genre. If the player is idle
        // without a genre but canPlayWithoutPick is true, this is skipped and plain play is
        // returned.
        if (phase == Phase::idle && !snapshot.genre && !canPlayWithoutPick)
            return SkinAction::genreMenu(GenreMenuAnchor::marquee);
        return SkinAction::simple(Kind::play);
    case Event::pause:
        // Pause works as a toggle: playing gives pause, paused gives resume. In other phases, such
        // as idle or failed, it does nothing.
        if (phase == Phase::paused)
            return SkinAction::simple(Kind::resume);
        if (phase == Phase::playing)
            return SkinAction::simple(Kind::pause);
        return SkinAction::simple(Kind::none);
    case Event::stop:
        return SkinAction::simple(Kind::stop);
    case Event::next:
        return SkinAction::simple(Kind::next);
    case Event::previous:
        return SkinAction::simple(Kind::previous);
    case Event::eject:
        return SkinAction::simple(Kind::openStreamURL);
    case Event::eqToggle:
        return SkinAction::simple(Kind::eqToggle);
    case Event::eqAuto:
        return SkinAction::simple(Kind::eqAuto);
    case Event::shuffle:
        return SkinAction::simple(Kind::toggleShuffle);
    case Event::repeat:
        return SkinAction::simple(Kind::toggleRepeat);
    case Event::plToggle:
    case Event::eqWindowToggle:
        return SkinAction::simple(Kind::none);
    case Event::timeModeToggle:
        return SkinAction::simple(Kind::toggleTimeDisplay);
    case Event::visualizerModeToggle:
        return SkinAction::simple(Kind::cycleVisualizer);
    case Event::about:
        return SkinAction::simple(Kind::about);
    case Event::minimize:
        return SkinAction::simple(Kind::none);
    }
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point out a new event kind. A value outside the enum ends up here.
    return SkinAction::simple(Kind::none);
}

} // namespace SkinActions

} // namespace shell
