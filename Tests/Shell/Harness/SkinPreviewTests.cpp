// The skin preview in this process: its command line, and the controller over a real window
// manager on the offscreen platform, with a hand-set clock and its messages collected.
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Core/ScreenFlip.hpp"
#include "Shell/Harness/PreviewController.hpp"
#include "Shell/Harness/SkinPreview.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinUI/SkinWindow.hpp"

namespace skinpreviewtest {

using shell::PreviewController;
using shell::SkinPreview::Options;
using shell::SkinPreview::UsageError;
using skinui::SkinControlEvent;
using skinui::SkinWindowRole;
using PlayState = skinui::SkinPlayerState::PlayState;
using Kind = SkinControlEvent::Kind;
using Mode = skinkit::VisualizerFrame::Mode;
using Strings = std::vector<std::string>;

namespace {

// Both texts are compared in full, so a change to the list of scales or to the wording has to be
// made here too.
const std::string scaleError = "--scale must be one of 1, 1.2, 1.5, 2, 2.5, 3";
const std::string exitError = "--exit-after needs a positive number of seconds";

// Begins with the defaults and applies one change, so a table row states only what its arguments
// alter and any other field that changed by mistake shows up.
Options with(std::function<void(Options&)> change)
{
    Options options;
    change(options);
    return options;
}

} // namespace

TEST(SkinPreviewParse, CommandLines)
{
    struct Case {
        Strings arguments;
        std::expected<Options, UsageError> result;
    };
    // The first argument is the program's name, as in argv. A row expects either complete options
    // or an error text, and std::expected compares unequal when one side is a value and the other
    // an error. A repeated --scale is allowed and the last one counts. Numbers must be plain:
    // "+2", "2x" and " 1" are refused, as is 1e999, which is too large for a double. An empty skin
    // path is still a path and passes.
    const Case cases[] = {
        {{"vardle"}, Options{}},
        {{"vardle", "--skin-preview"}, Options{}},
        // Before "--skin-preview" nothing counts.
        {{"vardle", "--bogus", "--scale", "9", "--skin-preview"}, Options{}},
        {{"vardle", "--skin-preview", "--scale", "2.0"}, with([](Options& o) { o.scale = 2; })},
        {{"vardle", "--skin-preview", "--scale", "1.2"}, with([](Options& o) { o.scale = 1.2; })},
        {{"vardle", "--skin-preview", "--scale", "1", "--scale", "3"}, with([](Options& o) { o.scale = 3; })},
        {{"vardle", "--skin-preview", "--exit-after", "0.5"}, with([](Options& o) { o.exitAfter = 0.5; })},
        {{"vardle", "--skin-preview", "--exit-after", "5000000"}, with([](Options& o) { o.exitAfter = 5e6; })},
        {{"vardle", "--skin-preview", "--skin", "--exercise"}, with([](Options& o) { o.skinPath = "--exercise"; })},
        {{"vardle", "--skin-preview", "--skin", ""}, with([](Options& o) { o.skinPath = ""; })},
        {{"vardle", "--skin-preview", "--verify-capture", "--exercise", "--ignore-occlusion"},
         with([](Options& o) { o.verifyCapture = o.exercise = o.ignoreOcclusion = true; })},
        {{"vardle", "--skin-preview", "--scale", "4"}, std::unexpected(UsageError{scaleError})},
        {{"vardle", "--skin-preview", "--scale", "x"}, std::unexpected(UsageError{scaleError})},
        {{"vardle", "--skin-preview", "--scale", "+2"}, std::unexpected(UsageError{scaleError})},
        {{"vardle", "--skin-preview", "--scale", "2x"}, std::unexpected(UsageError{scaleError})},
        {{"vardle", "--skin-preview", "--scale", "nan"}, std::unexpected(UsageError{scaleError})},
        {{"vardle", "--skin-preview", "--scale"}, std::unexpected(UsageError{scaleError})},
        {{"vardle", "--skin-preview", "--exit-after", "0"}, std::unexpected(UsageError{exitError})},
        {{"vardle", "--skin-preview", "--exit-after", "-1"}, std::unexpected(UsageError{exitError})},
        {{"vardle", "--skin-preview", "--exit-after", "abc"}, std::unexpected(UsageError{exitError})},
        {{"vardle", "--skin-preview", "--exit-after", "inf"}, std::unexpected(UsageError{exitError})},
        {{"vardle", "--skin-preview", "--exit-after", "1e999"}, std::unexpected(UsageError{exitError})},
        {{"vardle", "--skin-preview", "--exit-after", "nan"}, std::unexpected(UsageError{exitError})},
        {{"vardle", "--skin-preview", "--exit-after", " 1"}, std::unexpected(UsageError{exitError})},
        {{"vardle", "--skin-preview", "--exit-after"}, std::unexpected(UsageError{exitError})},
        {{"vardle", "--skin-preview", "--skin"}, std::unexpected(UsageError{"--skin needs a path"})},
        {{"vardle", "--skin-preview", "--bogus"}, std::unexpected(UsageError{"unknown argument --bogus"})},
        {{"vardle", "--skin-preview", "--skin-preview"},
         std::unexpected(UsageError{"unknown argument --skin-preview"})},
        // The first error ends the walk.
        {{"vardle", "--skin-preview", "--x", "--scale", "4"}, std::unexpected(UsageError{"unknown argument --x"})},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The brackets make an empty argument or a leading space visible in a failure message.
        for (const auto& a : c.arguments)
            joined += "[" + a + "] ";
        EXPECT_EQ(shell::SkinPreview::parse(c.arguments), c.result) << joined;
    }
}

TEST(SkinPreviewParse, ListsAreQuoted)
{
    // An empty list still prints its brackets, so the line in the report keeps its shape when
    // nothing is missing.
    EXPECT_EQ(shell::SkinPreview::quotedList({}), "[]");
    EXPECT_EQ(shell::SkinPreview::quotedList({"Normal"}), "[\"Normal\"]");
    EXPECT_EQ(shell::SkinPreview::quotedList({"Normal", "Equalizer"}), "[\"Normal\", \"Equalizer\"]");
}

namespace {

// Builds a controller with the built-in skin and default options but does not launch it, so a test
// can also look at the state before there are windows. Tests move time by changing now and read
// what the controller wrote in output.
class PreviewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Windows and menus need a full QApplication; a test program with only a QCoreApplication
        // has to stop here.
        ASSERT_TRUE(qobject_cast<QApplication*>(QCoreApplication::instance()));
        // The clock function reads now at each call, so an assignment in a test takes effect at
        // the next tick. Both lambdas point into this fixture, so the controller must not outlive
        // it.
        controller = std::make_unique<PreviewController>(
            skinkit::VardleDark::skin(), options, [this] { return now; },
            [this](std::string_view text) { output += text; });
    }
    void TearDown() override { controller.reset(); }

    // Brings up the windows and leaves output empty. A failed assertion in here leaves only this
    // function, not the test that called it.
    void launch()
    {
        // The manager does not exist before this call, which is why tests that use manager()
        // launch first.
        controller->applicationDidFinishLaunching();
        ASSERT_NE(controller->manager(), nullptr);
        for (const auto& [role, window] : controller->manager()->windows())
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Drops the line about the created windows, so that a test compares only what its own
        // actions wrote.
        output.clear();
    }
    // For kinds of event that carry no value. Those with a row, a level or a target window are
    // built by their own functions and handed to handle() directly.
    void send(Kind kind, SkinWindowRole from = SkinWindowRole::main)
    {
        controller->handle(SkinControlEvent::simple(kind), from);
    }
    const skinui::SkinPlayerState& state() const { return controller->state(); }
    skinui::WindowManager& manager() const { return *controller->manager(); }
    // Asks the controller for the list at each call, so a test does not hold on to items from
    // before a change. An unknown title gives null.
    QAction* viewItem(const QString& title)
    {
        for (QAction* item : controller->viewItems(&items))
            if (item->text() == title)
                return item;
        return nullptr;
    }
    // Searches the top level of the menu only, not its submenus.
    QAction* genreItem(QMenu& menu, const QString& title)
    {
        for (QAction* item : menu.actions())
            if (item->text() == title)
                return item;
        return nullptr;
    }

    Options options;
    // Counted in seconds, the unit of the elapsed time: raising it by 2 moves the track on by 2.
    double now = 1000;
    std::string output;
    QObject items;
    // Declared last and so destroyed first, while the clock and the text that its callbacks use
    // still exist.
    std::unique_ptr<PreviewController> controller;
};

} // namespace

TEST_F(PreviewControllerTest, StartsWithTheFakeStateAndSixteenStations)
{
    // A reference to the controller's own state and not a copy, so the comparison after the launch
    // reads the state of that moment.
    const auto& s = state();
    EXPECT_EQ(s.title, "[DEEP HOUSE] SOLAR CREW - SUNSET SESSIONS (SKIN PREVIEW)");
    EXPECT_EQ(s.playState, PlayState::playing);
    EXPECT_EQ(s.elapsed, 83);
    EXPECT_EQ(s.duration, 3720);
    EXPECT_EQ(s.kbps, 128);
    EXPECT_EQ(s.khz, 48);
    EXPECT_EQ(s.stereo, true);
    EXPECT_EQ(s.equalizer.preamp, 1.5);
    EXPECT_EQ(s.equalizer.bands, (std::vector<double>{3, 4.5, 2, 0, -1.5, -2, 0, 2.5, 4, 5}));
    ASSERT_EQ(s.playlist.size(), 16u);
    EXPECT_EQ(s.currentRow, 1);
    EXPECT_EQ(s.playlist[15].title, "Coastal Drive - House Mix");

    launch();
    // The windows draw from the manager's copy of the state, so launching has to hand it over.
    // Later tests make the same comparison after events.
    EXPECT_EQ(manager().playerState(), s);
    EXPECT_EQ(manager().openWindows().size(), 3u);
    EXPECT_TRUE(controller->timer().isActive());
    // Milliseconds: four ticks a second while the event loop runs.
    EXPECT_EQ(controller->timer().interval(), 250);
}

TEST_F(PreviewControllerTest, LaunchWritesTheWindowsLine)
{
    // Called directly, because launch() would clear the very text that is checked here.
    controller->applicationDidFinishLaunching();
    const double backing = QGuiApplication::primaryScreen()->devicePixelRatio();
    // The offscreen platform reports a ratio of 1, on which the "1.0x" in the expected line
    // depends.
    EXPECT_EQ(backing, 1.0);
    EXPECT_EQ(output,
              "skin preview: windows created (scale 1x, display backing 1.0x):\n" + manager().describeFrames() + "\n");
}

TEST_F(PreviewControllerTest, NextAndPreviousWrapAroundTheSixteenRows)
{
    launch();
    struct Case {
        std::optional<std::int64_t> from;
        Kind kind;
        std::int64_t to;
    };
    // With no row chosen both directions go to row 0. From 0 previous wraps to 15, and from 15
    // next wraps to 0; a plain remainder of -1 would give a negative row.
    const Case cases[] = {
        {std::nullopt, Kind::next, 0},
        {std::nullopt, Kind::previous, 0},
        {0, Kind::previous, 15},
        {15, Kind::next, 0},
        {7, Kind::next, 8},
        {7, Kind::previous, 6},
    };
    for (const auto& c : cases) {
        // A copy with only the row changed, so each case starts from a known row whatever the one
        // before left behind.
        auto start = state();
        start.currentRow = c.from;
        controller->setState(start);
        send(c.kind);
        EXPECT_EQ(state().currentRow, c.to) << (c.from ? *c.from : -1) << " " << skinui::toString(c.kind);
        // Checks the manager as well, since a change that stayed in the controller would not reach
        // the windows.
        EXPECT_EQ(manager().playerState().currentRow, c.to);
    }
}

TEST_F(PreviewControllerTest, SelectingARowBuildsItsTitleAndScrollsThePlaylist)
{
    launch();
    controller->select(1);
    // The title is the genre in brackets and then the station's, all in capitals. The note "(SKIN
    // PREVIEW)" of the opening title is gone once a row has been chosen.
    EXPECT_EQ(state().title, "[TECHNO] SOLAR CREW - SUNSET SESSIONS");
    EXPECT_EQ(state().duration, 3720);
    EXPECT_EQ(state().elapsed, 0);
    // Row 1 is already in view, so the list does not move.
    EXPECT_EQ(manager().window(SkinWindowRole::playlist)->skinView().firstVisibleRow(), 0);

    controller->handle(SkinControlEvent::playlistRowActivated(12), SkinWindowRole::playlist);
    EXPECT_EQ(state().currentRow, 12);
    EXPECT_EQ(state().title, "[DEEP HOUSE] DEEP FOCUS RADIO");
    // Row 12 lies below the visible part and the list moves from 0 to 3. Choosing a row has to
    // keep it in sight.
    EXPECT_EQ(manager().window(SkinWindowRole::playlist)->skinView().firstVisibleRow(), 3);

    // Valid rows are 0 to 15, so 16 is the first one past the end. Such an event leaves row 12
    // chosen.
    for (const std::int64_t outside : {-1, 16, 400}) {
        controller->handle(SkinControlEvent::playlistRowActivated(outside), SkinWindowRole::playlist);
        EXPECT_EQ(state().currentRow, 12) << outside;
    }
}

TEST_F(PreviewControllerTest, ALiveRowHasNoDurationSoSeekDoesNothingAndTimeRunsOn)
{
    launch();
    // Stops first, so that the check for playing below shows that choosing a row starts it.
    send(Kind::stop);
    controller->select(5);
    EXPECT_EQ(state().title, "[LO-FI] TECHNO LIVE FM");
    EXPECT_EQ(state().duration, std::nullopt);
    EXPECT_EQ(state().playState, PlayState::playing);

    // A seek is a fraction of the duration. Without one there is nothing to take half of, so the
    // elapsed time stays at 0.
    controller->handle(SkinControlEvent::seek(0.5), SkinWindowRole::main);
    EXPECT_EQ(state().elapsed, 0);

    // The clock has not moved since the controller was made, so this tick adds nothing and only
    // leaves a clear starting point.
    controller->tick();
    now += 5000;
    controller->tick();
    // More than the 3720 s of an ordinary row, where time would have started over at 0. A live row
    // simply counts on.
    EXPECT_EQ(state().elapsed, 5000);
    now += 5000;
    controller->tick();
    EXPECT_EQ(state().elapsed, 10000);
    EXPECT_EQ(manager().playerState().elapsed, 10000);
}

TEST_F(PreviewControllerTest, TheTickAdvancesOnlyWhilePlayingAndStartsOverAtTheEnd)
{
    launch();
    // The first tick counts from the controller's creation.
    now += 2;
    controller->tick();
    // The opening state is at 83 s, and 2 s have passed since the controller was made: 83 + 2 =
    // 85.
    EXPECT_EQ(state().elapsed, 85);

    // 0.999 of 3720 s is 3716.28 s. Ten seconds more pass the end, and the time goes back to
    // exactly 0; the 6.28 s beyond the end are not carried over.
    controller->handle(SkinControlEvent::seek(0.999), SkinWindowRole::main);
    now += 10;
    controller->tick();
    EXPECT_EQ(state().elapsed, 0);

    controller->handle(SkinControlEvent::seek(0.5), SkinWindowRole::main);
    send(Kind::pause);
    now += 10;
    controller->tick();
    // Half of 3720 s is 1860 s, and the 10 s that went by during the pause are not added.
    EXPECT_EQ(state().elapsed, 1860);
}

TEST_F(PreviewControllerTest, PlayPauseAndStop)
{
    launch();
    send(Kind::stop);
    EXPECT_EQ(state().playState, PlayState::stopped);
    EXPECT_EQ(state().elapsed, 0);
    // Pause has nothing to hold when playback is stopped and must not turn the state into paused.
    send(Kind::pause);
    EXPECT_EQ(state().playState, PlayState::stopped);

    send(Kind::play);
    now += 3;
    controller->tick();
    send(Kind::pause);
    EXPECT_EQ(state().playState, PlayState::paused);
    // Kept to show that play after a pause goes on from the same place, while play after a stop
    // begins at 0.
    const double paused = state().elapsed;
    EXPECT_GT(paused, 0);
    send(Kind::play);
    EXPECT_EQ(state().playState, PlayState::playing);
    EXPECT_EQ(state().elapsed, paused);
    // The first pause holds the track and the second one lets it run again, so the button works as
    // a toggle.
    send(Kind::pause);
    send(Kind::pause);
    EXPECT_EQ(state().playState, PlayState::playing);

    send(Kind::stop);
    send(Kind::play);
    EXPECT_EQ(state().elapsed, 0);
    EXPECT_EQ(state().playState, PlayState::playing);
}

TEST_F(PreviewControllerTest, GenresSelectTheirRow)
{
    launch();
    auto menu = controller->genreMenu();
    EXPECT_EQ(menu->title(), "Genre");
    QStringList titles;
    // Separators have no text and are written as "-", so their place in the order is compared too.
    for (QAction* item : menu->actions())
        titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(titles, (QStringList{"Deep House", "Techno", "Lo-fi", "-", "Surprise Me"}));

    genreItem(*menu, "Techno")->trigger();
    EXPECT_EQ(output, "menu: genre Techno\n");
    // The index of the genre serves as the row: Techno is the second genre and chooses row 1.
    EXPECT_EQ(state().currentRow, 1);
    EXPECT_EQ(state().title, "[TECHNO] SOLAR CREW - SUNSET SESSIONS");
    EXPECT_EQ(manager().playerState(), state());

    // Collects the rows that "Surprise Me" picked. If the three are equally likely, the chance
    // that 60 draws miss one of them is below one in a billion, so the test does not fail by bad
    // luck.
    std::set<std::int64_t> picked;
    for (int i = 0; i < 60; ++i) {
        // Each draw is compared with its own line, so the text of the one before has to go.
        output.clear();
        genreItem(*menu, "Surprise Me")->trigger();
        ASSERT_TRUE(state().currentRow);
        const auto row = *state().currentRow;
        ASSERT_GE(row, 0);
        ASSERT_LE(row, 2);
        // The line names the genre that was drawn, not the menu item, and has to agree with the
        // row that was chosen.
        EXPECT_EQ(output, "menu: genre " + PreviewController::genres[static_cast<std::size_t>(row)] + "\n");
        picked.insert(row);
    }
    EXPECT_EQ(picked.size(), 3u);
}

TEST_F(PreviewControllerTest, TogglesAndTheVisualizerModeCycle)
{
    launch();
    // Three toggles come round to spectrum again. Two from the opening state lead to off, which
    // the visualiser test below relies on.
    const std::pair<Kind, Mode> steps[] = {
        {Kind::visualizerModeToggle, Mode::oscilloscope},
        {Kind::visualizerModeToggle, Mode::off},
        {Kind::visualizerModeToggle, Mode::spectrum},
    };
    for (const auto& [kind, mode] : steps) {
        send(kind);
        EXPECT_EQ(state().visualizerMode, mode);
    }
    send(Kind::timeModeToggle);
    EXPECT_EQ(state().timeDisplay, skinui::SkinPlayerState::TimeDisplay::remaining);
    send(Kind::eqToggle);
    send(Kind::eqAuto);
    send(Kind::shuffle);
    send(Kind::repeat);
    // One toggle turns the equalizer off, so it is on at the start; its auto switch starts off.
    // The two are kept apart from each other.
    EXPECT_FALSE(state().equalizer.enabled);
    EXPECT_TRUE(state().equalizer.autoOn);
    EXPECT_TRUE(state().shuffle);
    EXPECT_TRUE(state().repeat);
    // Shuffle and repeat leave next alone.
    send(Kind::next);
    EXPECT_EQ(state().currentRow, 2);
    EXPECT_EQ(manager().playerState(), state());
}

TEST_F(PreviewControllerTest, EqualizerSlidersAndPresets)
{
    launch();
    controller->handle(SkinControlEvent::eqSetAll(3), SkinWindowRole::equalizer);
    EXPECT_EQ(state().equalizer.bands, std::vector<double>(10, 3.0));
    // Changes the fifth band only, counted from 0, after all ten were set to 3.
    controller->handle(SkinControlEvent::eqBand(4, -6), SkinWindowRole::equalizer);
    EXPECT_EQ(state().equalizer.bands[4], -6);
    const auto before = state();
    // Bands are 0 to 9, so 10 is the first index past the end. The whole state is compared,
    // because a stray write might land in another field.
    for (const std::int64_t outside : {12, 10, -1})
        controller->handle(SkinControlEvent::eqBand(outside, 9), SkinWindowRole::equalizer);
    EXPECT_EQ(state(), before);

    controller->handle(SkinControlEvent::preamp(-4), SkinWindowRole::equalizer);
    controller->handle(SkinControlEvent::volume(0.3), SkinWindowRole::main);
    controller->handle(SkinControlEvent::balance(-0.5), SkinWindowRole::main);
    EXPECT_EQ(state().equalizer.preamp, -4);
    EXPECT_EQ(state().volume, 0.3);
    EXPECT_EQ(state().balance, -0.5);

    // Turns the equalizer off first, to show below that a preset sets the levels but does not
    // switch it on again.
    send(Kind::eqToggle);
    auto presets = controller->presetsMenu();
    EXPECT_EQ(presets->title(), "Presets");
    // The only preset is a flat one: it puts the preamp and all ten bands to 0.
    ASSERT_EQ(presets->actions().size(), 1);
    presets->actions()[0]->trigger();
    EXPECT_EQ(state().equalizer.preamp, 0);
    EXPECT_EQ(state().equalizer.bands, std::vector<double>(10, 0.0));
    EXPECT_FALSE(state().equalizer.enabled);
    EXPECT_EQ(manager().playerState(), state());
}

TEST_F(PreviewControllerTest, EveryEventIsEchoedAndCounted)
{
    launch();
    send(Kind::play);
    controller->handle(SkinControlEvent::shade(SkinWindowRole::main), SkinWindowRole::main);
    controller->handle(SkinControlEvent::close(SkinWindowRole::playlist), SkinWindowRole::playlist);
    // The playlist was closed by the event before, and this toggle is sent by the main window; the
    // echo names the sender, not the window it acts on.
    send(Kind::plToggle, SkinWindowRole::main);
    EXPECT_EQ(controller->eventCount(), 4);
    // The expected text takes the descriptions of shade and close from the events themselves, so
    // only the frame around them, "event: ... [window]", is fixed here.
    EXPECT_EQ(output, "event: play [main]\nevent: " + SkinControlEvent::shade(SkinWindowRole::main).description()
                          + " [main]\nevent: " + SkinControlEvent::close(SkinWindowRole::playlist).description()
                          + " [playlist]\nevent: plToggle [main]\n");
    EXPECT_EQ(controller->summary().substr(0, 9), "4 events;");
}

TEST_F(PreviewControllerTest, TheFakeVisualizerFollowsItsFormula)
{
    launch();
    // A clock far from zero and not whole, so that a wrong factor in front of the time shows in
    // the values. The formula uses the clock itself, not the elapsed time of the track.
    now = 12345.678;
    const auto snapshot = controller->fakeVisualizer();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->bars.size(), 19u);
    ASSERT_EQ(snapshot->scope.size(), 76u);
    // The snapshot leaves its peaks unset; it carries only bars and scope.
    EXPECT_EQ(snapshot->peaks, std::nullopt);
    const double t = now;
    for (int i = 0; i < 19; ++i) {
        // The factor 0.75 is the volume at the start. The clamp matters for the last bars: at i =
        // 18 the constant part is 0.55 - 0.216 = 0.334, and the waves can take away up to 0.35,
        // which would fall below zero.
        const double bar = std::clamp(
            (0.35 * std::sin(3.6 * t + 0.7 * i) * std::cos(1.3 * t - 0.2 * i) + 0.55 - 0.012 * i) * 0.75 * 1.3, 0.0,
            1.0);
        EXPECT_NEAR(snapshot->bars[static_cast<std::size_t>(i)], bar, 1e-6) << i;
    }
    for (int i = 0; i < 76; ++i) {
        const double x = i / 76.0;
        // The amplitudes add up to 0.85 at most, so the scope stays between -1 and 1 without a
        // clamp.
        const double sample = 0.6 * std::sin(2 * std::numbers::pi * (0.9 * t + 3 * x))
                              + 0.25 * std::sin(2 * std::numbers::pi * (11 * x - 2.3 * t));
        EXPECT_NEAR(snapshot->scope[static_cast<std::size_t>(i)], sample, 1e-6) << i;
    }

    // The bars scale with the volume; the mode off still gets data.
    controller->handle(SkinControlEvent::volume(0.25), SkinWindowRole::main);
    send(Kind::visualizerModeToggle);
    send(Kind::visualizerModeToggle);
    ASSERT_EQ(state().visualizerMode, Mode::off);
    const auto quiet = controller->fakeVisualizer();
    ASSERT_TRUE(quiet);
    EXPECT_NE(*quiet, skinui::VisualizerSnapshot::silent());
    // The volume fell from 0.75 to 0.25, which is a third. This holds exactly because bar 0 is
    // never clamped: before the volume it lies between 0.2 and 0.9, and 0.9 * 0.75 * 1.3 is still
    // below 1.
    EXPECT_NEAR(quiet->bars[0], snapshot->bars[0] / 3, 1e-6);

    for (const Kind silencing : {Kind::pause, Kind::stop}) {
        // Pause is a toggle, so it silences only because the track is playing at this point. Stop
        // then follows from the paused state.
        send(silencing);
        EXPECT_EQ(controller->fakeVisualizer(), skinui::VisualizerSnapshot::silent()) << skinui::toString(silencing);
    }
}

TEST_F(PreviewControllerTest, DoubleSizeAndTheScaleItems)
{
    launch();
    struct Case {
        double from;
        double to;
    };
    // Anything below 2 goes to 2 and anything from 2 up goes back to 1. The scale it had before is
    // not remembered: 1.5 goes to 2, and another trigger would give 1.
    for (const Case c : {Case{1, 2}, Case{1.2, 2}, Case{1.5, 2}, Case{2, 1}, Case{2.5, 1}, Case{3, 1}}) {
        manager().setScale(c.from);
        // Cleared after setScale, so the comparison sees only what the action wrote.
        output.clear();
        controller->doubleSizeAction()->trigger();
        EXPECT_EQ(manager().scale(), c.to) << c.from;
        EXPECT_EQ(output, "frames:\n" + manager().describeFrames() + "\n");
    }

    viewItem("Scale 1.5x")->trigger();
    EXPECT_EQ(manager().scale(), 1.5);
    output.clear();
    // Choosing the scale that is already set keeps it and still writes the frames, so the item
    // sets a value and does not toggle.
    viewItem("Scale 1.5x")->trigger();
    EXPECT_EQ(manager().scale(), 1.5);
    EXPECT_EQ(output, "frames:\n" + manager().describeFrames() + "\n");

    // Only a double as the represented object sets a scale.
    QAction odd("Scale ?");
    // A QVariant would convert the text "2" to a number if asked. The type is what counts here, so
    // neither the scale nor the output changes.
    odd.setData(QStringLiteral("2"));
    output.clear();
    controller->setScale(&odd);
    EXPECT_EQ(manager().scale(), 1.5);
    EXPECT_EQ(output, "");

    // Ctrl+Q and Ctrl+D reach every skinned window.
    for (const auto& [role, window] : manager().windows()) {
        // A window shortcut in Qt works only while the active window carries the action, so an
        // action added to the main window alone would be dead in the other two.
        EXPECT_TRUE(window->actions().contains(controller->quitAction()));
        EXPECT_TRUE(window->actions().contains(controller->doubleSizeAction()));
    }
    EXPECT_EQ(controller->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(controller->doubleSizeAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
}

TEST_F(PreviewControllerTest, ViewItemsInOrderWithTheirStates)
{
    // Before the launch there is no manager to take the states from, and the list is empty.
    EXPECT_TRUE(controller->viewItems(&items).empty());
    launch();
    manager().setScale(1.5);
    // Closes one window so that the equalizer and playlist items show different check marks in the
    // table below.
    manager().setOpen(false, SkinWindowRole::equalizer);
    struct Row {
        QString title;
        bool checked;
        bool visible;
    };
    // Asks for a new list each time it is called. The assertion on the size leaves only the
    // lambda, but it protects the indexes in the loop.
    const auto expect = [&](const std::vector<Row>& rows) {
        const auto got = controller->viewItems(&items);
        ASSERT_EQ(got.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(got[i]->text(), rows[i].title) << i;
            EXPECT_EQ(got[i]->isChecked(), rows[i].checked) << rows[i].title.toStdString();
            EXPECT_EQ(got[i]->isVisible(), rows[i].visible) << rows[i].title.toStdString();
        }
        EXPECT_EQ(got[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
        // The number is stored as a double, the one type that setting a scale accepts. Position 3
        // is "Scale 1.5x" and position 9 "Equalizer".
        EXPECT_EQ(got[3]->data(), QVariant(1.5));
        EXPECT_EQ(got[9]->data(), QVariant(0));
    };
    // "Double Size" is in the list but hidden, and as it carries Ctrl+D it counts in the
    // positions. Exactly one scale is checked, the current one.
    expect({{"Double Size", false, false},
            {"Scale 1x", false, true},
            {"Scale 1.2x", false, true},
            {"Scale 1.5x", true, true},
            {"Scale 2x", false, true},
            {"Scale 2.5x", false, true},
            {"Scale 3x", false, true},
            {"Always on Top", false, true},
            {"Window Shade", false, true},
            {"Equalizer", false, true},
            {"Playlist", true, true},
            {"Region Shaping", true, true},
            {"Regroup Windows", false, true}});

    viewItem("Always on Top")->trigger();
    viewItem("Window Shade")->trigger();
    // The equalizer was closed above and opens now, while the playlist was open and closes: the
    // same kind of item works in both directions.
    viewItem("Equalizer")->trigger();
    viewItem("Playlist")->trigger();
    viewItem("Region Shaping")->trigger();
    EXPECT_TRUE(manager().alwaysOnTop());
    EXPECT_TRUE(manager().isShaded(SkinWindowRole::main));
    EXPECT_TRUE(manager().isOpen(SkinWindowRole::equalizer));
    EXPECT_FALSE(manager().isOpen(SkinWindowRole::playlist));
    EXPECT_FALSE(manager().regionEnabled());
    output.clear();
    viewItem("Regroup Windows")->trigger();
    EXPECT_EQ(output, "frames:\n" + manager().describeFrames() + "\n");

    // The View menu refills itself each time it opens.
    auto bar = controller->buildMainMenu();
    const auto menus = bar->actions();
    ASSERT_EQ(menus.size(), 2);
    // The first menu has no title and holds only the quit action, the same object that the windows
    // carry.
    EXPECT_EQ(menus[0]->text(), "");
    EXPECT_EQ(menus[0]->menu()->actions(), QList<QAction*>{controller->quitAction()});
    EXPECT_EQ(controller->quitAction()->text(), "Quit Skin Preview");
    QMenu* view = menus[1]->menu();
    EXPECT_EQ(view->title(), "View");
    // Nothing is filled in when the bar is built. The items appear with aboutToShow, which the
    // test sends by hand in place of opening the menu.
    EXPECT_TRUE(view->actions().isEmpty());
    emit view->aboutToShow();
    ASSERT_EQ(view->actions().size(), 13);
    EXPECT_TRUE(view->actions()[3]->isChecked());
    emit view->aboutToShow();
    // Still 13 and not 26, so the old items are taken out before the new ones go in.
    EXPECT_EQ(view->actions().size(), 13);
}

TEST_F(PreviewControllerTest, TheContextMenuCarriesGenresViewItemsAndQuit)
{
    launch();
    auto menu = controller->contextMenu();
    EXPECT_EQ(menu->title(), "Quillbox");
    const auto actions = menu->actions();
    // The genre submenu, a separator, the 13 view items, another separator and Quit: 1 + 1 + 13 +
    // 1 + 1 = 17.
    ASSERT_EQ(actions.size(), 17);
    EXPECT_EQ(actions[0]->text(), "Genre");
    ASSERT_NE(actions[0]->menu(), nullptr);
    EXPECT_EQ(actions[0]->menu()->actions().size(), 5);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Double Size");
    EXPECT_EQ(actions[14]->text(), "Regroup Windows");
    EXPECT_TRUE(actions[15]->isSeparator());
    EXPECT_EQ(actions[16]->text(), "Quit");
    // The windows already carry an action with Ctrl+Q. A second one with the same keys in the same
    // window would make the shortcut ambiguous, and Qt then triggers neither.
    EXPECT_TRUE(actions[16]->shortcut().isEmpty());
}

TEST_F(PreviewControllerTest, AMenuEventBlocksUntilTheMenuClosesAndOpensAtTheFlippedPoint)
{
    launch();
    // Read from the screen at run time, as the expected position depends on it.
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    QString title;
    QPoint at;
    // Has to be set up before the event is sent: handle() does not return while the menu is open,
    // so only a timer running in the menu's own event loop can reach it.
    QTimer::singleShot(100, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        title = popup->title();
        at = popup->pos();
        // Triggering the action from code does not close the menu, so close() must follow or
        // handle() below would go on waiting.
        popup->actions()[0]->trigger();
        popup->close();
    });
    controller->handle(SkinControlEvent::presetsMenu({120, 400}), SkinWindowRole::equalizer);
    EXPECT_EQ(title, "Presets");
    // The point is not used as it stands: x stays 120, but y goes through ScreenFlip with the
    // height of the screen before the menu opens.
    EXPECT_EQ(at, QPoint(120, static_cast<int>(core::ScreenFlip::yDown(400, height))));
    EXPECT_EQ(state().equalizer.bands, std::vector<double>(10, 0.0));
    EXPECT_EQ(manager().playerState(), state());
}

TEST_F(PreviewControllerTest, AClosedWindowIsOccludedAndStopsCounting)
{
    launch();
    auto* main = manager().window(SkinWindowRole::main);
    // Ticks come only while the event loop runs. Waiting for the first one shows that the clock
    // was going before the window is hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->skinView().displayTicks() > 0; }, 30000));
    EXPECT_FALSE(PreviewController::isOccluded(*main));

    // The item that would normally send this is not needed, so null will do. The call does not
    // pass through handle(), so the summary below still says 0 events.
    controller->togglePlaylist(nullptr);
    auto* playlist = manager().window(SkinWindowRole::playlist);
    EXPECT_TRUE(PreviewController::isOccluded(*playlist));
    const auto playlistTicks = playlist->skinView().displayTicks();

    main->hide();
    // Read after the window is hidden, so a tick that came before does not count as a late one.
    const auto mainTicks = main->skinView().displayTicks();
    // Runs the event loop for 300 ms, time enough for a display clock that was still going to tick
    // again.
    QTest::qWait(300);
    EXPECT_EQ(main->skinView().displayTicks(), mainTicks);
    EXPECT_EQ(playlist->skinView().displayTicks(), playlistTicks);
    const auto ticks = manager().window(SkinWindowRole::equalizer)->skinView().displayTicks();
    // Hidden and closed windows get "(occluded)" after their number; the equalizer is still open
    // and gets none. The count itself is kept and not set to zero.
    EXPECT_EQ(controller->summary(), "0 events; display-link ticks main=" + std::to_string(mainTicks)
                                         + " (occluded) equalizer=" + std::to_string(ticks)
                                         + " playlist=" + std::to_string(playlistTicks) + " (occluded); final frames:\n"
                                         + manager().describeFrames());
}

TEST_F(PreviewControllerTest, WithoutAManagerNothingHappens)
{
    // launch() is left out on purpose, so manager() is null throughout. The handlers have to cope
    // with that, for menus may call them at any time.
    QAction item;
    item.setData(1);
    controller->pickGenre(&item);
    controller->toggleScale(&item);
    controller->regroup(&item);
    controller->logFrames();
    // The state belongs to the controller, so choosing a row works without windows; only handing
    // it on is left out.
    controller->select(3);
    EXPECT_EQ(output, "");
    EXPECT_EQ(state().currentRow, 3);
    // A window that does not exist shows "?" and not 0, which would look like a clock that never
    // ticked. No frame lines follow the heading.
    EXPECT_EQ(controller->summary(), "0 events; display-link ticks main=? equalizer=? playlist=?; final frames:\n");
}

TEST_F(PreviewControllerTest, CloseFromTheMainWindowQuitsWithoutASummary)
{
    launch();
    bool terminated = false;
    // Stands in for the application's own wiring, which tells the controller about the end. With
    // the controller as context the connection goes away together with it.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, controller.get(), [&] {
        terminated = true;
        controller->applicationWillTerminate();
    });
    // Sent from a timer so that it is handled inside exec(): a quit that is asked for before the
    // loop runs has no effect.
    QTimer::singleShot(
        0, [&] { controller->handle(SkinControlEvent::close(SkinWindowRole::main), SkinWindowRole::main); });
    // An exit() after exec() has returned makes every later event loop in this process return at
    // once, so the guard dies with the test and the Quit that closing the last window posts is dropped.
    QObject guard;
    // Ends the loop with 9 if closing did not, so a failure shows as a wrong exit code after 5 s
    // and not as a test that hangs.
    QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(9); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(controller->timer().isActive());
    EXPECT_FALSE(manager().window(SkinWindowRole::main)->isVisible());
    // Only the echo of the event: neither the summary nor a farewell line is written when the user
    // closes the main window.
    EXPECT_EQ(output, "event: " + SkinControlEvent::close(SkinWindowRole::main).description() + " [main]\n");

    // The tests after this one still get working event loops.
    QCoreApplication::processEvents();
    QEventLoop later;
    QTimer::singleShot(0, &later, [&later] { later.exit(1); });
    // The loop must really run to return 1, the code given by its own timer; one that returned at
    // once would give another.
    EXPECT_EQ(later.exec(), 1);
}

} // namespace skinpreviewtest
