/*
 * Feeds hand-made presses, drags, releases and wheel steps to the skin's pointer logic and
 * compares the outputs each call returns. A press chooses a behaviour from the control under the
 * pointer and may open a gesture; drags and the release then belong to that gesture until it ends
 * or is cancelled. The window state passed in is not updated from the outputs, so values the user
 * has just set show up in the interaction's overrides. The last tests call the static mapping
 * functions directly, without a gesture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SkinUI/SkinInteraction.hpp"

using namespace skinui;
using skinkit::Control;
using skinkit::WindowKind;
using skinkit::WindowState;
using Outputs = SkinInteraction::Outputs;
using Output = SkinInteractionOutput;

namespace skinui {
// GoogleTest finds this by argument-dependent lookup, so it must sit in the namespace of
// SkinInteractionOutput. In the unnamed namespace below it would be missed, and failures would
// print less readable values.
void PrintTo(const SkinInteractionOutput& output, std::ostream* os)
{
    *os << output.description();
}
} // namespace skinui

namespace {

// The skin and screen points are set independently. Tests use that to move one without the other
// and so show which of them a gesture measures.
SkinPointer at(double x, double y, Point screen = {500, 500}, std::int64_t clicks = 1)
{
    return {{x, y}, screen, clicks};
}

// Wraps plain control events as outputs, so expected lists can be written without repeating the
// wrapper. The order given is the order expected.
Outputs events(std::initializer_list<SkinControlEvent> list)
{
    Outputs outputs;
    for (const SkinControlEvent& event : list)
        outputs.push_back(Output::controlEvent(event));
    return outputs;
}

// Elapsed 50 of 200 puts the seek position at 0.25, the figure the seek bar tests build on.
WindowState playing()
{
    WindowState state;
    state.playback = WindowState::Playback::playing;
    state.duration = 200;
    state.elapsed = 50;
    return state;
}

// The first row is stored as given, without limiting it to the row count, so a caller can set up
// any scroll position.
WindowState playlistOf(std::int64_t rows, std::int64_t firstRow)
{
    WindowState state;
    state.playlist.rows.resize(static_cast<std::size_t>(rows), WindowState::PlaylistState::Row{"t", {}, {}});
    state.playlist.firstRow = firstRow;
    return state;
}

// Main window: play (39, 88, 23, 18), title bar, marquee (111, 24, 154, 12), seek bar (16, 72, 248, 10).
constexpr Point play{45, 95};

} // namespace

TEST(SkinInteraction, ButtonFiresOnceOnReleaseInside)
{
    const WindowState state;
    SkinInteraction interaction(SkinWindowRole::main);
    // The press by itself sends nothing; it just marks the button as held. The action waits for
    // the release, which leaves the user a chance to slide off.
    EXPECT_EQ(interaction.mouseDown(at(play.x, play.y), WindowKind::main, state), Outputs{});
    EXPECT_EQ(interaction.pressed(), Control::play);
    EXPECT_EQ(interaction.mouseDragged(at(46, 96), WindowKind::main, state), Outputs{});
    EXPECT_EQ(interaction.mouseUp(at(46, 96), WindowKind::main, state),
              events({SkinControlEvent::simple(SkinControlEvent::Kind::play)}));
    EXPECT_FALSE(interaction.gesture.has_value());
    EXPECT_FALSE(interaction.pressed().has_value());
}

TEST(SkinInteraction, ButtonReleasedOutsideGivesNothing)
{
    const WindowState state;
    SkinInteraction interaction(SkinWindowRole::main);
    interaction.mouseDown(at(play.x, play.y), WindowKind::main, state);
    interaction.mouseDragged(at(70, 95), WindowKind::main, state); // over pause
    EXPECT_FALSE(interaction.pressed().has_value());
    // Play covers x from 39 up to but not including 62, and y from 88 up to 106. The point floors
    // to (61, 105), the last pixel inside, while x = 62 two lines further down is already outside.
    interaction.mouseDragged(at(61.9, 105.9), WindowKind::main, state); // back inside, floored
    EXPECT_EQ(interaction.pressed(), Control::play);
    interaction.mouseDragged(at(62, 95), WindowKind::main, state);
    EXPECT_FALSE(interaction.pressed().has_value());
    EXPECT_EQ(interaction.mouseUp(at(62, 95), WindowKind::main, state), Outputs{});

    // The release position decides even when the last drag was outside.
    interaction.mouseDown(at(play.x, play.y), WindowKind::main, state);
    interaction.mouseDragged(at(200, 5), WindowKind::main, state);
    // One output is expected although the previous drag was far away, so the release has to repeat
    // the hit test and not reuse the last pressed state.
    EXPECT_EQ(interaction.mouseUp(at(play.x, play.y), WindowKind::main, state).size(), 1u);
}

TEST(SkinInteraction, MenuOpensOnPressAndHolds)
{
    const WindowState state;
    SkinInteraction interaction(SkinWindowRole::playlist);
    const Point screen{812, 97};
    // Unlike a button, a menu sends its event on the press, with the screen point so the host can
    // place the menu there.
    EXPECT_EQ(interaction.mouseDown(at(20, 210, screen), WindowKind::playlist, state),
              events({SkinControlEvent::playlistMenu(PlaylistMenuButton::add, screen)}));
    EXPECT_EQ(interaction.pressed(), Control::playlistAdd);
    EXPECT_EQ(interaction.mouseDragged(at(200, 100), WindowKind::playlist, state), Outputs{});
    // The control still shows as pressed with the pointer elsewhere, and the release below adds no
    // second event.
    EXPECT_EQ(interaction.pressed(), Control::playlistAdd);
    EXPECT_EQ(interaction.mouseUp(at(20, 210), WindowKind::playlist, state), Outputs{});
}

TEST(SkinInteraction, MarqueeClickAgainstScrub)
{
    const WindowState state;
    SkinInteraction interaction(SkinWindowRole::main);
    const Point start{500, 500};

    interaction.mouseDown(at(150, 30, start), WindowKind::main, state);
    // A move of 2.9 is under the slop of 3, so the gesture remains a click and the offset stays at
    // 0. The click is then reported at the release point, not at the press point.
    EXPECT_EQ(interaction.mouseDragged(at(152.9, 30, {502.9, 500}), WindowKind::main, state), Outputs{});
    EXPECT_FALSE(interaction.isScrubbingMarquee());
    EXPECT_EQ(interaction.marqueeDrag, 0);
    EXPECT_EQ(interaction.mouseUp(at(152.9, 30, {502.9, 500}), WindowKind::main, state),
              events({SkinControlEvent::marqueeClick({502.9, 500})}));

    interaction.mouseDown(at(150, 30, start), WindowKind::main, state);
    EXPECT_FALSE(interaction.pressed().has_value());
    // The skin point has not moved and the screen point moved 3 straight down. So the slop is
    // measured on the screen, in both directions, and a distance of exactly 3 already starts the
    // scrub.
    EXPECT_EQ(interaction.mouseDragged(at(150, 30, {500, 503.0}), WindowKind::main, state),
              Outputs{Output::marqueeScrubBegan()});
    EXPECT_TRUE(interaction.isScrubbingMarquee());
    // The offset follows the skin x and not the screen x: 160.5 - 150 is 10.5, while the screen
    // moved by 10. Dragging right makes the offset smaller.
    EXPECT_EQ(interaction.mouseDragged(at(160.5, 30, {510, 503}), WindowKind::main, state), Outputs{});
    EXPECT_EQ(interaction.marqueeDrag, -11); // 10.5 rounds away from zero
    EXPECT_EQ(interaction.mouseDragged(at(150.2, 30, {500, 500}), WindowKind::main, state), Outputs{});
    EXPECT_EQ(interaction.marqueeDrag, 0); // back within the slop still scrubs
    interaction.mouseDragged(at(160, 30, {510, 500}), WindowKind::main, state);
    EXPECT_EQ(interaction.mouseUp(at(160, 30, {510, 500}), WindowKind::main, state),
              Outputs{Output::marqueeScrubEnded()});
    // The offset outlives the gesture, so the text stays where the user left it.
    EXPECT_EQ(interaction.marqueeDrag, -10);

    // The second scrub continues from the first.
    interaction.mouseDown(at(150, 30, start), WindowKind::main, state);
    interaction.mouseDragged(at(145, 30, {495, 500}), WindowKind::main, state);
    // The move is 5 to the left, which adds 5 to the -10 left over from the first scrub.
    EXPECT_EQ(interaction.marqueeDrag, -5);
    // Cancelling reports the end of the scrub just as a release would, so the host is not left
    // waiting. The offset is kept, and the late release below finds no gesture to end.
    EXPECT_EQ(interaction.cancel(), Outputs{Output::marqueeScrubEnded()});
    EXPECT_EQ(interaction.marqueeDrag, -5);
    EXPECT_EQ(interaction.mouseUp(at(145, 30), WindowKind::main, state), Outputs{});
}

TEST(SkinInteraction, SeekBar)
{
    SkinInteraction interaction(SkinWindowRole::main);
    WindowState stopped = playing();
    stopped.playback = WindowState::Playback::stopped;
    WindowState noDuration = playing();
    noDuration.duration.reset();
    // Either condition alone is enough to disable the bar. The press must then open no gesture and
    // leave no override, or the thumb would move with nothing to seek in.
    for (const WindowState& state : {stopped, noDuration}) {
        EXPECT_EQ(SkinInteraction::behaviour(Control::position, WindowKind::main, state).kind,
                  ControlBehaviour::Kind::inert);
        EXPECT_EQ(interaction.mouseDown(at(100, 76), WindowKind::main, state), Outputs{});
        EXPECT_FALSE(interaction.gesture.has_value());
        EXPECT_EQ(interaction.mouseUp(at(100, 76), WindowKind::main, state), Outputs{});
    }
    EXPECT_FALSE(interaction.overrides.position.has_value());

    // Thumb at 16 + 219 * 0.25 = 70.75 ... 99.75: a press at 150 centres it (grab 14.5).
    const WindowState state = playing();
    // Seeking sends nothing while the thumb moves; the position override shows the preview. The
    // press gives 119.5 / 219, about 0.546.
    EXPECT_EQ(interaction.mouseDown(at(150, 76), WindowKind::main, state), Outputs{});
    EXPECT_EQ(interaction.pressed(), Control::position);
    EXPECT_DOUBLE_EQ(*interaction.overrides.position, (150 - 14.5 - 16) / 219);
    // Once the slider is held, y no longer matters: 90 lies below the bar, yet the drag still
    // belongs to it. An x beyond the end is limited to 1.
    EXPECT_EQ(interaction.mouseDragged(at(200, 90), WindowKind::main, state), Outputs{});
    EXPECT_EQ(interaction.mouseDragged(at(400, 76), WindowKind::main, state), Outputs{});
    EXPECT_EQ(*interaction.overrides.position, 1.0);
    const double f = (200 - 14.5 - 16) / 219;
    // The seek is sent once, at the release, using the release point: 169.5 / 219, about 0.774.
    // The override stays afterwards, so the thumb does not jump back while the state still holds
    // the old position.
    EXPECT_EQ(interaction.mouseUp(at(200, 76), WindowKind::main, state), events({SkinControlEvent::seek(f)}));
    EXPECT_EQ(*interaction.overrides.position, f);

    // A press on the thumb keeps its place on it.
    interaction.mouseDown(at(80, 76), WindowKind::main, state);
    // The grab is 9.25, measured from the thumb's place in the state (0.25) and not from the
    // override left by the previous seek, which would put the thumb's left edge at 185.5.
    EXPECT_EQ(interaction.gesture, SkinInteraction::Gesture(SkinInteraction::Slider{Control::position, 80 - 70.75}));
}

TEST(SkinInteraction, BalanceSnapsToCentre)
{
    const WindowState state; // balance 0: thumb 189 ... 203
    SkinInteraction interaction(SkinWindowRole::main);
    // Balance is sent live, starting with the press, unlike the seek bar. Pressing the middle of
    // the thumb keeps the value at 0, and that 0 is still sent.
    EXPECT_EQ(interaction.mouseDown(at(196, 60), WindowKind::main, state), events({SkinControlEvent::balance(0)}));
    EXPECT_EQ(interaction.activeSlider(), Control::balance);
    // Fraction 0.6 is balance 0.2, inside the centre snap.
    EXPECT_EQ(interaction.mouseDragged(at(196 + 0.1 * 24, 60), WindowKind::main, state), Outputs{});
    // Fraction 0.62 is balance 0.24, which also snaps to 0. As 0 was the last value sent, there is
    // no output.
    EXPECT_EQ(interaction.mouseDragged(at(196 + 0.12 * 24, 60), WindowKind::main, state), Outputs{});
    // The thumb travels 24, so a move of 0.3 * 24 brings the fraction to 0.8. That is balance 0.6,
    // outside the snap.
    const Outputs right = interaction.mouseDragged(at(196 + 0.3 * 24, 60), WindowKind::main, state);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].event.kind, SkinControlEvent::Kind::balance);
    EXPECT_NEAR(right[0].event.value, 0.6, 1e-9);
    // The release sends no new value even though x = 300 is much further right; the drags have
    // already reported the balance. The override stays in place.
    EXPECT_EQ(interaction.mouseUp(at(300, 60), WindowKind::main, state), Outputs{});
    EXPECT_TRUE(interaction.overrides.balance.has_value());
}

TEST(SkinInteraction, EqualizerSlidersAndScrollBar)
{
    const WindowState state; // every band and the preamp at 50
    SkinInteraction eq(SkinWindowRole::equalizer);
    // band0 thumb 63.5 ... 74.5 on the vertical track from 38.
    EXPECT_EQ(eq.mouseDown(at(84, 68), WindowKind::eq, state), events({SkinControlEvent::eqBand(0, 0)}));
    // The thumb's travel is 51, as half of it leads from 38 to 63.5. A move of 0.2 is therefore
    // worth about 0.09 dB, and no event follows.
    EXPECT_EQ(eq.mouseDragged(at(84, 68.2), WindowKind::eq, state), Outputs{});
    EXPECT_EQ(eq.mouseDragged(at(84, 0), WindowKind::eq, state), events({SkinControlEvent::eqBand(0, 12)}));
    eq.mouseUp(at(84, 0), WindowKind::eq, state);
    // Band overrides hold decibels, not slider fractions, and they survive the release.
    EXPECT_EQ(eq.overrides.bands.at(0), 12);
    EXPECT_EQ(eq.mouseDown(at(25, 69), WindowKind::eq, state), events({SkinControlEvent::preamp(0)}));
    EXPECT_EQ(eq.mouseDragged(at(25, 500), WindowKind::eq, state), events({SkinControlEvent::preamp(-12)}));

    // With 30 rows the last possible first row is 17, because 13 rows are visible. The scroll
    // bar's fraction is multiplied by that 17.
    WindowState list = playlistOf(30, 0);
    SkinInteraction playlist(SkinWindowRole::playlist);
    // Off the thumb at 20 ... 38: grab 9, fraction 71 / 156, first row round(7.74) = 8.
    EXPECT_EQ(playlist.mouseDown(at(263, 100), WindowKind::playlist, list),
              events({SkinControlEvent::playlistScroll(8)}));
    // One pixel further is 72 / 156 * 17, about 7.85, which still rounds to row 8. Repeats of the
    // same row are not sent.
    EXPECT_EQ(playlist.mouseDragged(at(263, 101), WindowKind::playlist, list), Outputs{});
    EXPECT_EQ(playlist.mouseDragged(at(263, 500), WindowKind::playlist, list),
              events({SkinControlEvent::playlistScroll(17)}));
    EXPECT_EQ(playlist.mouseUp(at(263, 500), WindowKind::playlist, list), Outputs{});
    // The scroll override is dropped at the release, in contrast to the position, balance and band
    // overrides.
    EXPECT_FALSE(playlist.overrides.scroll.has_value());
}

TEST(SkinInteraction, TitleBarAndWindowDrags)
{
    const WindowState state;
    struct Case {
        WindowKind kind;
        Point skin;
        std::int64_t clicks;
        Outputs down;
    };
    const Point screen{500, 500};
    // Each case runs a press, a drag and a release. A double click shades the window from a title
    // bar, but on the equalizer graph it is an ordinary window drag.
    for (const Case& c : {
             Case{WindowKind::main, {100, 5}, 2, events({SkinControlEvent::shade(SkinWindowRole::main)})},
             Case{WindowKind::main, {100, 5}, 1, {Output::beginWindowDrag(screen)}},
             Case{WindowKind::main, {270, 110}, 1, {Output::beginWindowDrag(screen)}}, // no control
             Case{WindowKind::eq, {100, 25}, 2, {Output::beginWindowDrag(screen)}},    // graph
             Case{WindowKind::shade, {160, 7}, 2, events({SkinControlEvent::shade(SkinWindowRole::main)})},
             Case{WindowKind::shade, {160, 7}, 1, {Output::beginWindowDrag(screen)}},
             Case{WindowKind::playlist, {150, 207}, 1, {Output::beginWindowDrag(screen)}}, // running time
         }) {
        // The role is main for all the cases, whatever kind is passed, so the expected shade
        // events name main too.
        SkinInteraction interaction(SkinWindowRole::main);
        EXPECT_EQ(interaction.mouseDown(at(c.skin.x, c.skin.y, screen, c.clicks), c.kind, state), c.down)
            << skinkit::toString(c.kind) << " " << c.skin.x;
        // Taken from the first expected output, so a case with an empty list must not be added
        // here. A press that shades opens no gesture, and its later drag and release must stay
        // silent.
        const bool dragging = c.down.front().kind == Output::Kind::beginWindowDrag;
        EXPECT_EQ(interaction.gesture.has_value(), dragging);
        EXPECT_EQ(interaction.mouseDragged(at(0, 0, {510, 490}), c.kind, state),
                  dragging ? Outputs{Output::dragWindow({510, 490})} : Outputs{});
        EXPECT_EQ(interaction.mouseUp(at(0, 0, {510, 490}), c.kind, state),
                  dragging ? Outputs{Output::endWindowDrag()} : Outputs{});
    }
    // In the shaded window the marquee moves the window; the click and scrub handling belongs to
    // the full main window.
    EXPECT_EQ(SkinInteraction::behaviour(Control::marquee, WindowKind::shade, state).kind,
              ControlBehaviour::Kind::drag);
}

TEST(SkinInteraction, SecondaryClickEndsTheGesture)
{
    const WindowState state;
    SkinInteraction interaction(SkinWindowRole::main);
    interaction.mouseDown(at(100, 5), WindowKind::main, state);
    interaction.mouseDragged(at(100, 5, {520, 500}), WindowKind::main, state);
    // The window drag must be closed before the menu event, so the host is not still moving the
    // window when the menu opens. The extra parentheses are needed because the preprocessor would
    // split the macro argument at the comma inside the braces.
    EXPECT_EQ(interaction.rightMouseDown(at(100, 5, {530, 510})),
              (Outputs{Output::endWindowDrag(), Output::controlEvent(SkinControlEvent::contextMenu({530, 510}))}));
    EXPECT_FALSE(interaction.gesture.has_value());
    EXPECT_EQ(interaction.mouseUp(at(100, 5), WindowKind::main, state), Outputs{});

    interaction.mouseDown(at(play.x, play.y), WindowKind::main, state);
    // A held button is dropped without firing, so just the menu event comes out. Cancelling
    // afterwards has nothing left to end.
    EXPECT_EQ(interaction.rightMouseDown(at(play.x, play.y, {1, 2})), events({SkinControlEvent::contextMenu({1, 2})}));
    EXPECT_EQ(interaction.cancel(), Outputs{});
}

TEST(SkinInteraction, PlaylistRows)
{
    const WindowState state = playlistOf(20, 4);
    struct Case {
        double y;
        std::int64_t clicks;
        Outputs down;
    };
    // Rows start at y = 23 and are 13 high, and 13 of them fit, so the list ends before 192. At y
    // = 191 the offset is 168, which gives visible row 12; with first row 4 that is row 16. A
    // single click selects, a double click activates.
    for (const Case& c : {
             Case{22, 1, {}},
             Case{192, 1, {}},
             Case{23, 1, events({SkinControlEvent::playlistRowSelected(4)})},
             Case{35.9, 1, events({SkinControlEvent::playlistRowSelected(4)})},
             Case{36, 1, events({SkinControlEvent::playlistRowSelected(5)})},
             Case{36, 2, events({SkinControlEvent::playlistRowActivated(5)})},
             Case{191, 1, events({SkinControlEvent::playlistRowSelected(16)})},
         }) {
        SkinInteraction interaction(SkinWindowRole::playlist);
        EXPECT_EQ(interaction.mouseDown(at(50, c.y, {}, c.clicks), WindowKind::playlist, state), c.down) << c.y;
        // Rows act on the press, so there is no gesture that a drag or release could continue.
        EXPECT_FALSE(interaction.gesture.has_value());
    }
    // Beyond the last row, and every row of an empty playlist.
    EXPECT_FALSE(SkinInteraction::rowIndex({50, 191}, playlistOf(15, 3)).has_value());
    // Offset 155 is visible row 11, and 11 + 3 gives 14, the last of 15 rows. At y = 191 the
    // result would be 15, one too many, so no row is returned.
    EXPECT_EQ(SkinInteraction::rowIndex({50, 178}, playlistOf(15, 3)), 14);
    EXPECT_FALSE(SkinInteraction::rowIndex({50, 23}, playlistOf(0, 0)).has_value());
    // The y fits the first row, but x = 5 lies to the left of the list.
    EXPECT_FALSE(SkinInteraction::rowIndex({5, 23}, playlistOf(20, 0)).has_value());
}

TEST(SkinInteraction, ScrollWheel)
{
    struct Case {
        WindowKind kind;
        WindowState state;
        std::int64_t steps;
        Outputs expected;
    };
    WindowState loud;
    loud.volume = 100;
    // One step changes the volume by 0.02 or the playlist by one row; negative steps lower the
    // volume and move down the list. Results are limited first: 15 + 5 becomes 17 and -50 steps
    // stop at volume 0. If the limited value equals the present one, nothing is sent. The
    // equalizer windows ignore the wheel.
    std::vector<Case> cases{
        {WindowKind::main, loud, 1, {}},
        {WindowKind::main, loud, -1, events({SkinControlEvent::volume(0.98)})},
        {WindowKind::shade, loud, -50, events({SkinControlEvent::volume(0)})},
        {WindowKind::main, loud, 0, {}},
        {WindowKind::eq, loud, -1, {}},
        {WindowKind::eqShade, loud, 3, {}},
        {WindowKind::playlist, playlistOf(10, 0), -1, {}},
        {WindowKind::playlist, playlistOf(30, 0), -5, events({SkinControlEvent::playlistScroll(5)})},
        {WindowKind::playlist, playlistOf(30, 15), -5, events({SkinControlEvent::playlistScroll(17)})},
        {WindowKind::playlist, playlistOf(30, 17), -1, {}},
        {WindowKind::playlist, playlistOf(30, 3), 5, events({SkinControlEvent::playlistScroll(0)})},
        {WindowKind::playlist, playlistOf(30, 0), 1, {}},
    };
    for (const Case& c : cases) {
        SkinInteraction interaction(SkinWindowRole::main);
        EXPECT_EQ(interaction.scroll(c.steps, c.kind, c.state), c.expected)
            << skinkit::toString(c.kind) << " " << c.steps;
        // The wheel is not a held gesture, so it must leave no scroll override behind to cover the
        // list's real position.
        EXPECT_FALSE(interaction.overrides.scroll.has_value());
    }

    // Steps build on the value shown, not on the state that has not caught up yet.
    SkinInteraction interaction(SkinWindowRole::main);
    interaction.scroll(-1, WindowKind::main, loud);
    // The same unchanged state is passed again, still at 100. Working from it would give 0.98
    // twice; the volume override from the first step makes the second one 0.96.
    const Outputs second = interaction.scroll(-1, WindowKind::main, loud);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR(second[0].event.value, 0.96, 1e-12);
}

TEST(SkinInteraction, ButtonAndMenuMappings)
{
    // First row 17 of 30 is the end of the list, so scrolling down from here must give no event
    // while scrolling up gives 16.
    const WindowState list = playlistOf(30, 17);
    const Point screen{3, 4};
    using K = SkinControlEvent::Kind;
    struct Case {
        Control control;
        WindowState state;
        std::optional<SkinControlEvent> expected;
    };
    const WindowState none;
    // Control names and event kinds do not line up: the eqToggle control shows or hides the
    // equalizer window, while eqOn sends the kind called eqToggle. Shade and close use the role
    // passed in, and the screen point reaches just the clutter event. Five rows fit without
    // scrolling, so they give nothing.
    for (const Case& c : {
             Case{Control::shade, none, SkinControlEvent::shade(SkinWindowRole::equalizer)},
             Case{Control::close, none, SkinControlEvent::close(SkinWindowRole::equalizer)},
             Case{Control::clutterD, none, SkinControlEvent::clutter(ClutterButton::doubleSize, screen)},
             Case{Control::playlistMiniTime, none, SkinControlEvent::simple(K::timeModeToggle)},
             Case{Control::eqToggle, none, SkinControlEvent::simple(K::eqWindowToggle)},
             Case{Control::eqOn, none, SkinControlEvent::simple(K::eqToggle)},
             Case{Control::playlistEject, none, SkinControlEvent::simple(K::eject)},
             Case{Control::eqMin, none, SkinControlEvent::eqSetAll(-12)},
             Case{Control::playlistScrollUp, list, SkinControlEvent::playlistScroll(16)},
             Case{Control::playlistScrollDown, list, std::nullopt},
             Case{Control::playlistScrollUp, playlistOf(30, 0), std::nullopt},
             Case{Control::playlistScrollDown, playlistOf(30, 0), SkinControlEvent::playlistScroll(1)},
             Case{Control::playlistScrollDown, playlistOf(5, 0), std::nullopt},
             Case{Control::titleBar, none, std::nullopt},
             Case{Control::options, none, std::nullopt},
         })
        EXPECT_EQ(SkinInteraction::buttonEvent(c.control, SkinWindowRole::equalizer, WindowKind::eq, c.state, screen),
                  c.expected)
            << skinkit::toString(c.control);

    // Menu controls go through their own function, separate from buttonEvent, which returns
    // nothing for the options control above.
    EXPECT_EQ(SkinInteraction::menuEvent(Control::eqPresets, screen), SkinControlEvent::presetsMenu(screen));
    EXPECT_EQ(SkinInteraction::menuEvent(Control::playlistListMenu, screen),
              SkinControlEvent::playlistMenu(PlaylistMenuButton::list, screen));
    // An ordinary button has no menu event, so the two mappings do not overlap for play.
    EXPECT_FALSE(SkinInteraction::menuEvent(Control::play, screen).has_value());
}

TEST(SkinInteraction, BehaviourAndCurrentFraction)
{
    WindowState state;
    using B = ControlBehaviour::Kind;
    // The same control can behave differently by window kind and state, so both are passed to each
    // query. The kinds checked here decide how a press is handled.
    EXPECT_EQ(SkinInteraction::behaviour(Control::marquee, WindowKind::main, state).kind, B::marquee);
    EXPECT_EQ(SkinInteraction::behaviour(Control::playlistList, WindowKind::playlist, state).kind, B::rows);
    EXPECT_EQ(SkinInteraction::behaviour(Control::playlistResize, WindowKind::playlist, state).kind, B::drag);
    EXPECT_EQ(SkinInteraction::behaviour(Control::options, WindowKind::main, state).kind, B::menu);
    EXPECT_EQ(SkinInteraction::behaviour(Control::play, WindowKind::main, state).kind, B::button);
    // The volume is a slider in the shaded equalizer and a plain control elsewhere.
    EXPECT_EQ(SkinInteraction::behaviour(Control::volume, WindowKind::eqShade, state),
              ControlBehaviour::slider(*SliderTrack::track(Control::volume, WindowKind::eqShade)));
    EXPECT_EQ(SkinInteraction::behaviour(Control::volume, WindowKind::eq, state).kind, B::button);
    EXPECT_EQ(SkinInteraction::behaviour(Control::position, WindowKind::shade, playing()).kind, B::slider);

    // Some values are out of the usual range on purpose, and the band list holds four entries,
    // fewer than the controls asked about below.
    state.volume = 120;
    state.balance = -100;
    state.eq.preamp = 25;
    state.eq.bands = {0, 0, 0, 80};
    state.playlist.scroll = 0.4;
    // The fraction is not limited here: 120 gives 1.2.
    EXPECT_EQ(SkinInteraction::currentFraction(Control::volume, state), 1.2);
    // Balance runs from -100 to 100 and maps to (balance + 100) / 200, so -100 gives 0 and the 50
    // set at the end gives 0.75.
    EXPECT_EQ(SkinInteraction::currentFraction(Control::balance, state), 0);
    // Vertical sliders count from the top, so the fraction is 1 minus the value over 100: 25
    // becomes 0.75. Leaving out the inversion would turn these sliders upside down.
    EXPECT_EQ(SkinInteraction::currentFraction(Control::preamp, state), 0.75);
    // 1 - 0.8 is not exactly 0.2 in binary floating point, hence the tolerance.
    EXPECT_NEAR(SkinInteraction::currentFraction(Control::band3, state), 0.2, 1e-12);
    // The list ends at index 3, so band4 has no entry; it gives 0 instead of reading past the end.
    EXPECT_EQ(SkinInteraction::currentFraction(Control::band4, state), 0);
    EXPECT_EQ(SkinInteraction::currentFraction(Control::playlistScrollbar, state), 0.4);
    EXPECT_EQ(SkinInteraction::currentFraction(Control::position, state), 0);
    EXPECT_EQ(SkinInteraction::currentFraction(Control::position, playing()), 0.25);
    // Controls that are not sliders give 0 and need no check by the caller.
    EXPECT_EQ(SkinInteraction::currentFraction(Control::play, state), 0);
    state.balance = 50;
    EXPECT_EQ(SkinInteraction::currentFraction(Control::balance, state), 0.75);
}
