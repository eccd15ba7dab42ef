/*
 * Checks the pure mapping from a skin control event to the action the shell should take.
 * SkinActions::action receives the event, a player snapshot and a canPlay flag, and answers with a
 * SkinAction value, so the tests need no window or running player. The two helpers build a nearly
 * empty snapshot in a chosen phase and feed it through the mapping. The table tests then compare
 * whole actions, payload included, which catches a right kind that carries a wrong value. The last
 * test covers the text form of the genre menu anchors.
 */
#include <gtest/gtest.h>

#include "Shell/Menus/SkinActions.hpp"

using namespace shell;
using picker::PlaybackPhase;
using playback::PlayerSnapshot;
using Event = skinui::SkinControlEvent;
using ActionKind = SkinAction::Kind;

namespace {

// Builds a snapshot in which only the phase and, on request, the genre vary. The other arguments
// stay fixed, so a difference between two results comes from what the test changed.
// SeekNeedsCanSeek also relies on seeking being off in this default.
PlayerSnapshot actionSnapshot(PlaybackPhase phase, bool withGenre = false)
{
    std::optional<catalog::GenreID> genre;
    if (withGenre)
        genre = catalog::GenreID::fromRawValue("lo-fi");
    return PlayerSnapshot(phase, genre, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, playback::EngineStatus{}, false, std::nullopt, false, std::nullopt,
                          std::nullopt, "", 80, 0, 0, 0);
}

// The defaults describe a playing player that may play, so a test passes a phase or canPlay only
// when the result depends on them.
SkinAction act(const Event& event, PlaybackPhase phase = PlaybackPhase::playing, bool canPlay = true)
{
    return SkinActions::action(event, actionSnapshot(phase), canPlay);
}

} // namespace

TEST(SkinActions, SlidersClampAndBandsAreChecked)
{
    // The slider position is a fraction that is first held to 0 to 1 and then turned into percent:
    // 0.5 gives 50, while 1.7 is cut to 1 and gives 100. NaN has no place in the range and must
    // come out as 0, not travel on as NaN.
    for (auto [v, percent] : {std::pair{0.5, 50.0}, {-0.2, 0.0}, {1.7, 100.0}, {std::nan(""), 0.0}})
        EXPECT_EQ(act(Event::volume(v)), SkinAction::withValue(ActionKind::volume, percent)) << v;
    // Balance has its own range with a lower end of -1, so -3 is cut to -1 and is not scaled to
    // percent.
    EXPECT_EQ(act(Event::balance(-3)), SkinAction::withValue(ActionKind::balance, -1));
    EXPECT_EQ(act(Event::eqBand(9, 2.5)), SkinAction::eqBand(9, 2.5));
    // Bands run from 0 to 9. An index just outside either end gives no action at all, it is not
    // moved to the nearest band, because that would change a band the user did not touch.
    EXPECT_EQ(act(Event::eqBand(10, 2.5)).kind, ActionKind::none);
    EXPECT_EQ(act(Event::eqBand(-1, 2.5)).kind, ActionKind::none);
    EXPECT_EQ(act(Event::preamp(-12)), SkinAction::withValue(ActionKind::preamp, -12));
}

// Both calls use the same event and the same canPlay, so canSeek alone decides. The seek value
// stays a fraction: 0.3 arrives as 0.3, unlike the volume, which becomes a percentage.
TEST(SkinActions, SeekNeedsCanSeek)
{
    auto live = actionSnapshot(PlaybackPhase::playing);
    EXPECT_EQ(SkinActions::action(Event::seek(0.3), live, true).kind, ActionKind::none);
    live.canSeek = true;
    EXPECT_EQ(SkinActions::action(Event::seek(0.3), live, true), SkinAction::withValue(ActionKind::seek, 0.3));
}

TEST(SkinActions, PlayPauseAndMarqueeByPhase)
{
    struct Case {
        Event event;
        PlaybackPhase phase;
        bool canPlay;
        SkinAction expected;
    };
    // For play, the phase is looked at before canPlay: paused resumes, failed retries and offline
    // plays even with canPlay false. Only idle depends on the flag, and without it the user gets
    // the genre menu to choose from. Pause does nothing while buffering or tuning, and acts as a
    // toggle between paused and playing.
    const Case cases[] = {
        {Event::simple(Event::Kind::play), PlaybackPhase::paused, false, SkinAction::simple(ActionKind::resume)},
        {Event::simple(Event::Kind::play), PlaybackPhase::failed, false, SkinAction::simple(ActionKind::retry)},
        {Event::simple(Event::Kind::play), PlaybackPhase::idle, false, SkinAction::genreMenu(GenreMenuAnchor::marquee)},
        {Event::simple(Event::Kind::play), PlaybackPhase::idle, true, SkinAction::simple(ActionKind::play)},
        {Event::simple(Event::Kind::play), PlaybackPhase::offline, false, SkinAction::simple(ActionKind::play)},
        {Event::simple(Event::Kind::pause), PlaybackPhase::buffering, true, SkinAction::simple(ActionKind::none)},
        {Event::simple(Event::Kind::pause), PlaybackPhase::tuning, true, SkinAction::simple(ActionKind::none)},
        {Event::simple(Event::Kind::pause), PlaybackPhase::paused, true, SkinAction::simple(ActionKind::resume)},
        {Event::simple(Event::Kind::pause), PlaybackPhase::playing, true, SkinAction::simple(ActionKind::pause)},
        {Event::marqueeClick({1, 2}), PlaybackPhase::failed, true, SkinAction::simple(ActionKind::retry)},
        {Event::marqueeClick({1, 2}), PlaybackPhase::playing, true, SkinAction::genreMenu(GenreMenuAnchor::marquee)},
        {Event::optionsMenu({1, 2}), PlaybackPhase::playing, true, SkinAction::genreMenu(GenreMenuAnchor::options)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(act(c.event, c.phase, c.canPlay), c.expected) << c.event.description();
    // A genre in the snapshot is enough to play while idle.
    EXPECT_EQ(SkinActions::action(Event::simple(Event::Kind::play), actionSnapshot(PlaybackPhase::idle, true), false),
              SkinAction::simple(ActionKind::play));
}

TEST(SkinActions, WindowsMenusAndButtons)
{
    using skinui::ClutterButton;
    using skinui::SkinWindowRole;
    // The two coordinates differ, so a swapped or dropped one makes the comparison fail.
    const skinui::Point p{12, 34};
    struct Case {
        Event event;
        SkinAction expected;
    };
    // Closing the main window quits, while closing the equalizer or playlist yields none. Rows
    // that expect none also pin down which events must not reach the player, such as selecting a
    // playlist row, where only activating it plays.
    const Case cases[] = {
        {Event::close(SkinWindowRole::main), SkinAction::simple(ActionKind::quit)},
        {Event::close(SkinWindowRole::equalizer), SkinAction::simple(ActionKind::none)},
        {Event::close(SkinWindowRole::playlist), SkinAction::simple(ActionKind::none)},
        {Event::shade(SkinWindowRole::main), SkinAction::simple(ActionKind::none)},
        {Event::clutter(ClutterButton::options, p), SkinAction::atPoint(ActionKind::contextMenu, p)},
        {Event::clutter(ClutterButton::info, p), SkinAction::atPoint(ActionKind::streamInfoMenu, p)},
        {Event::clutter(ClutterButton::visualizer, p), SkinAction::atPoint(ActionKind::visualizerMenu, p)},
        {Event::clutter(ClutterButton::doubleSize, p), SkinAction::simple(ActionKind::none)},
        {Event::playlistMenu(skinui::PlaylistMenuButton::misc, p),
         SkinAction::playlistMenu(skinui::PlaylistMenuButton::misc, p)},
        {Event::playlistRowActivated(4), SkinAction::playRow(4)},
        {Event::playlistRowSelected(4), SkinAction::simple(ActionKind::none)},
        {Event::simple(Event::Kind::eject), SkinAction::simple(ActionKind::openStreamURL)},
        {Event::simple(Event::Kind::shuffle), SkinAction::simple(ActionKind::toggleShuffle)},
        {Event::simple(Event::Kind::plToggle), SkinAction::simple(ActionKind::none)},
        {Event::simple(Event::Kind::visualizerModeToggle), SkinAction::simple(ActionKind::cycleVisualizer)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(act(c.event), c.expected) << c.event.description();
}

TEST(GenreMenuAnchor, RawValues)
{
    EXPECT_EQ(genreMenuAnchorFromString("statusItem"), GenreMenuAnchor::statusItem);
    // The lookup is case-sensitive, and unknown text gives an empty optional instead of a fallback
    // anchor.
    EXPECT_FALSE(genreMenuAnchorFromString("StatusItem").has_value());
    EXPECT_EQ(genreMenuAnchorFromString("auto"), GenreMenuAnchor::autoAnchor);
    // The round trip over the whole list fails when an anchor's text and its lookup no longer
    // agree, which matters most for autoAnchor, whose text "auto" differs from its C++ name.
    for (GenreMenuAnchor anchor : allGenreMenuAnchors)
        EXPECT_EQ(genreMenuAnchorFromString(toString(anchor)), anchor);
}
