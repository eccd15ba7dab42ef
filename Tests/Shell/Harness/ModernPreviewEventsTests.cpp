// The modern preview's controller in process: its window under the offscreen platform, time on a
// manual scheduler, its lines and exits collected.
#include "Shell/Harness/ModernPreviewController.hpp"

#include "Core/PrivateFolder.hpp"
#include "ModernUI/Window/ModernPlayer.hpp"
#include "Playback/GenreMenuModel.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"
#include "Shell/Styles/ModernDisplay.hpp"
#include "Support/TempDir.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using modernui::ModernEvent;
using modernui::ModernPlayerState;
using shell::ModernPreviewController;
namespace ModernPreview = shell::ModernPreview;

namespace {

// The index becomes a three-digit suffix, so mix 0 has the id yt:AbC_dEf-100 and mix 12 has
// yt:AbC_dEf-112; the genre tests spell these ids out in full. The id literal has to stay one that
// fromRawValue accepts, because its result is dereferenced without a check, and value() likewise
// expects make to succeed.
catalog::StreamRef previewMix(int index)
{
    return catalog::StreamRef::make({*catalog::StreamID::fromRawValue("yt:AbC_dEf-" + std::to_string(100 + index)),
                                     catalog::SourceKind::youtube,
                                     "AbC_dEf-" + std::to_string(100 + index),
                                     catalog::StreamKind::mix,
                                     "Mix " + std::to_string(index),
                                     "Creator",
                                     {},
                                     std::nullopt,
                                     1.0,
                                     std::nullopt})
        .value();
}

// Two genres and thirteen mixes.
catalog::FeedCatalog previewCatalogue()
{
    // Order matters here: the tests find Deep House at index 0 of the choices and Techno at index
    // 1.
    std::vector<catalog::Genre> genres;
    for (const auto& [id, name] : {std::pair{"deep-house", "Deep House"}, std::pair{"techno", "Techno"}}) {
        catalog::Genre genre{*catalog::GenreID::fromRawValue(id), name, 0, true, std::nullopt};
        genres.push_back(genre);
    }
    std::vector<catalog::StreamRef> streams;
    // Taking every second of thirteen mixes gives seven, 0 to 12, so the limit of six in the genre
    // choices test really cuts one off. With eleven mixes or fewer that limit would go untested.
    for (int index = 0; index < 13; ++index)
        streams.push_back(previewMix(index));
    return catalog::FeedCatalog(std::move(genres), std::move(streams));
}

// Each test gets its own clock, scheduler and collectors, and starts a controller through launch.
// Nothing waits for real time: a test moves the scheduler forward by hand and then reads the
// controller's state, the window's state, or the collected text and exit codes.
class ModernPreviewEvents : public ::testing::Test {
protected:
    // Declared before the scheduler, which is built from it; members are initialised in the order
    // of declaration, so swapping the two would hand the scheduler an empty pointer.
    std::shared_ptr<core::FakeTimeSource> time =
        std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(1'800'000'000));
    playback::ManualScheduler scheduler{time};
    modernui::ManualMediaClock clock;
    std::string err;
    std::vector<int> exits;
    // The dependency callback reads this member when it is called, so a test that wants no
    // catalogue clears it before launching.
    std::optional<catalog::FeedCatalog> catalogue = previewCatalogue();
    // Declared last so that it is destroyed first, while the scheduler, the clock and the strings
    // that its dependencies point to still exist.
    std::unique_ptr<ModernPreviewController> preview;

    // Starts a controller and returns a reference that lasts until the next launch, which replaces
    // the owner and destroys the earlier controller. The scheduler, err and exits carry over from
    // one launch to the next, so a test that launches repeatedly and compares them exactly must
    // clear the collectors itself.
    ModernPreviewController& launch(ModernPreview::Options options = {})
    {
        ModernPreviewController::Dependencies dependencies;
        dependencies.scheduler = &scheduler;
        dependencies.time = time.get();
        dependencies.clock = &clock;
        dependencies.write = [this](std::string_view text) { err += text; };
        // The exit is just recorded, so the test process goes on and can check the status
        // afterwards.
        dependencies.exit = [this](int status) { exits.push_back(status); };
        dependencies.catalog = [this] { return catalogue; };
        preview = std::make_unique<ModernPreviewController>(std::move(options), std::move(dependencies));
        preview->applicationDidFinishLaunching();
        return *preview;
    }

    // Goes through the real parser, so these tests also depend on the option names. A command line
    // that fails to parse marks the test as failed and then launches with the defaults, which
    // keeps the returned reference valid.
    ModernPreviewController& launch(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all{"vardle", "--modern-preview"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        auto options = ModernPreview::parse(all);
        EXPECT_TRUE(options.has_value());
        return launch(options.value_or(ModernPreview::Options{}));
    }
};

} // namespace

TEST_F(ModernPreviewEvents, EveryEventIsEchoedRecordedAndPushedBack)
{
    auto& controller = launch();
    ASSERT_NE(controller.player(), nullptr);
    // Drops anything written during launch, so the exact comparison at the end covers just the two
    // events.
    err.clear();
    for (const ModernEvent& event : {ModernEvent(ModernEvent::Next{}), ModernEvent(ModernEvent::Volume{0.25})}) {
        // Something else on the window, so the push is seen even when the event changes nothing.
        controller.player()->setState(ModernPlayerState());
        // Handling an event has to do three things: write its line, append it to the probed
        // events, and push the controller's state to the window, which was just overwritten with a
        // blank one.
        controller.handle(event);
        EXPECT_EQ(controller.player()->state(), controller.state()) << event.description();
        EXPECT_EQ(controller.probedEvents().back(), event.description());
    }
    // The volume text is taken from description() so that the test does not fix how 0.25 is
    // printed, while the line's prefix and ending are fixed here.
    EXPECT_EQ(err, "modern preview: event next\nmodern preview: event "
                       + ModernEvent(ModernEvent::Volume{0.25}).description() + "\n");
    EXPECT_EQ(controller.state().volume, 0.25);
}

TEST_F(ModernPreviewEvents, EventsChangeTheFakeStateAsThePlayerWould)
{
    using Check = std::function<void(const ModernPlayerState& before, const ModernPlayerState& after)>;
    // One row of the table: the named start state, the events in order, and a check that sees the
    // state both before and after them. The last event also names the row in failure messages, so
    // the list must not be empty.
    struct Case {
        std::string state;
        std::vector<ModernEvent> events;
        Check check;
    };
    // A seek is a fraction of the length: 0.5 of 3720 seconds is 1860. The live state has no
    // length, and the same seek takes its elapsed time from 754 to 0, whereas a skip there changes
    // nothing. Cycling the visualizer from off leads to spectrum, but rotate stays as it is. The
    // shuffle and repeat row expects the state to come out exactly as it went in.
    const std::vector<Case> cases{
        {"playing", {ModernEvent::Seek{0.5}}, [](auto&, auto& s) { EXPECT_EQ(s.elapsed, 1860); }},
        {"live", {ModernEvent::Seek{0.5}}, [](auto&, auto& s) { EXPECT_EQ(s.elapsed, 0); }},
        {"playing",
         {ModernEvent::Skip{true}},
         [](auto& before, auto& s) {
             // The forward skip adds 30 seconds to the base state's 1342, giving 1372, and the
             // state also records the skip so the window can show it.
             EXPECT_EQ(before.elapsed, 1342);
             EXPECT_EQ(s.elapsed, 1372);
             ASSERT_TRUE(s.skip);
             EXPECT_EQ(*s.skip, (ModernPlayerState::Skip{true, 30, 1}));
         }},
        {"live", {ModernEvent::Skip{true}}, [](auto& before, auto& s) { EXPECT_EQ(s, before); }},
        {"playing",
         {ModernEvent::PlayStation{0}},
         [](auto&, auto& s) {
             // The base state plays station 1. Station 0 is a radio entry without a length, so
             // choosing it must clear the old duration, switch to live, turn seeking off and
             // restart the elapsed time; a leftover from the previous station would show up here.
             EXPECT_EQ(s.currentStation, 0);
             EXPECT_EQ(s.title, "Deep House Radio");
             EXPECT_EQ(s.source, ModernPlayerState::SourceTag::radio);
             EXPECT_FALSE(s.duration);
             EXPECT_TRUE(s.isLive);
             EXPECT_FALSE(s.canSeek);
             EXPECT_EQ(s.elapsed, 0);
             EXPECT_EQ(s.playback, ModernPlayerState::Playback::playing);
         }},
        {"playing",
         {ModernEvent::SetVisualizer{ModernPlayerState::Visualizer::off}, ModernEvent::CycleVisualizer{}},
         [](auto&, auto& s) { EXPECT_EQ(s.visualizer, ModernPlayerState::Visualizer::spectrum); }},
        {"playing",
         {ModernEvent::SetVisualizer{ModernPlayerState::Visualizer::rotate}, ModernEvent::CycleVisualizer{}},
         [](auto&, auto& s) { EXPECT_EQ(s.visualizer, ModernPlayerState::Visualizer::rotate); }},
        {"playing",
         {ModernEvent::ToggleShuffle{}, ModernEvent::ToggleShuffle{}, ModernEvent::ToggleRepeat{}},
         [](auto& before, auto& s) { EXPECT_EQ(s, before); }},
        {"playing",
         {ModernEvent::EqReset{}},
         [](auto&, auto& s) {
             // The playing state starts on the Club preset with uneven bands, so the reset has
             // something to undo. All ten bands have to be present and zero, not an empty list.
             EXPECT_EQ(s.equalizer.preset, "Flat");
             EXPECT_EQ(s.equalizer.preamp, 0);
             EXPECT_EQ(s.equalizer.bands, std::vector<double>(10, 0.0));
         }},
        {"idle",
         {ModernEvent::PickGenre{"techno"}},
         [](auto&, auto& s) {
             // The event carries the key alone; the display name is looked up in the catalogue and
             // used for both the genre and the station list's title. The next row shows the other
             // side: a stream tag or a key the catalogue lacks leaves the whole state untouched.
             EXPECT_EQ(s.genre, "Techno");
             EXPECT_EQ(s.genreKey, "techno");
             EXPECT_EQ(s.stationsTitle, "Techno");
         }},
        {"idle",
         {ModernEvent::PickGenre{"stream:yt:AbC_dEf-100"}, ModernEvent::PickGenre{"nope"}},
         [](auto& before, auto& s) { EXPECT_EQ(s, before); }},
        {"playing",
         {ModernEvent::EqBand{3, -6}, ModernEvent::EqBand{10, 1}},
         [](auto&, auto& s) {
             // Ten bands have the indexes 0 to 9, so the second event, for band 10, is one past
             // the end and must not disturb the change made to band 3. Moving a single band also
             // clears the preset name, since the curve no longer matches it.
             EXPECT_EQ(s.equalizer.bands[3], -6);
             EXPECT_FALSE(s.equalizer.preset);
         }},
        {"playing",
         {ModernEvent::PlayPause{}},
         [](auto&, auto& s) { EXPECT_EQ(s.playback, ModernPlayerState::Playback::paused); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state + " " + c.events.back().description());
        ModernPreview::Options options;
        options.state = c.state;
        auto& controller = launch(options);
        // A copy, because the events that follow change the controller's own state.
        const auto before = controller.state();
        for (const auto& event : c.events)
            controller.handle(event);
        c.check(before, controller.state());
        // Whatever the events did, even nothing, the window must end up showing the controller's
        // state.
        EXPECT_EQ(controller.player()->state(), controller.state());
    }
}

TEST_F(ModernPreviewEvents, CloseEndsTheRunWithZero)
{
    auto& controller = launch();
    // Close reaches the exit callback straight away, without the scheduler being advanced, and
    // exactly once.
    controller.handle(ModernEvent::Close{});
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(ModernPreviewEvents, TheClockAdvancesOnlyWhilePlaying)
{
    auto& controller = launch();
    // The tick is called directly here rather than through the scheduler; one tick is one second,
    // so 1342 becomes 1343 in the controller and in the window.
    controller.tick();
    EXPECT_EQ(controller.state().elapsed, 1343);
    EXPECT_EQ(controller.player()->state().elapsed, 1343);
    // Tuning is the less obvious of the two: its playback field says playing, but it is marked as
    // working, and the elapsed time must still stand at 0.
    for (const std::string state : {"paused", "tuning"}) {
        ModernPreview::Options options;
        options.state = state;
        auto& other = launch(options);
        const double elapsed = other.state().elapsed;
        other.tick();
        EXPECT_EQ(other.state().elapsed, elapsed) << state;
    }
}

TEST_F(ModernPreviewEvents, AnIdleLaunchWithTheFoundSongCannotIdentify)
{
    // The found song is shown although nothing plays, and it is not marked as listed. Being idle
    // is what the test ties to identification being unavailable.
    auto& controller = launch({"--state", "idle", "--song", "found"});
    ASSERT_TRUE(controller.state().song);
    EXPECT_EQ(controller.state().song->title, "Midnight Bloom");
    EXPECT_EQ(controller.state().song->artist, "Rerir Uduza");
    EXPECT_FALSE(controller.state().song->isListed);
    EXPECT_FALSE(controller.state().canIdentify);
    EXPECT_EQ(controller.state().playback, ModernPlayerState::Playback::stopped);

    // This launch destroys the first controller, so the earlier reference must not be used below.
    // The state defaults to playing, where identification is possible.
    auto& listed = launch({"--song", "listed"});
    EXPECT_EQ(listed.state().song, ModernPreviewController::listedSong());
    EXPECT_EQ(listed.state().songMarks.size(), 12u);
    EXPECT_TRUE(listed.state().canIdentify);
}

TEST_F(ModernPreviewEvents, TheSongIdentificationDemoRunsOnTheScheduler)
{
    using Phase = ModernPlayerState::SongID::Phase;
    auto& controller = launch({"--song-id", "found"});
    const auto phase = [&] { return controller.player()->state().songID.phase; };
    // The demo's timeline, counted from launch, is listening at 0.4 seconds, the result at 3.4 and
    // idle again at 7.4. Each advance is relative, so the pairs 0.39 and 0.01, then 2.99 and 0.01,
    // look at both sides of a step.
    scheduler.advance(0.39);
    EXPECT_EQ(phase(), Phase::idle);
    scheduler.advance(0.01);
    EXPECT_EQ(phase(), Phase::listening);
    scheduler.advance(2.99);
    EXPECT_EQ(phase(), Phase::listening);
    scheduler.advance(0.01);
    EXPECT_EQ(phase(), Phase::found);
    ASSERT_TRUE(controller.state().song);
    EXPECT_EQ(controller.state().song->title, "Midnight Bloom");
    scheduler.advance(4.0);
    EXPECT_EQ(phase(), Phase::idle);
    // The serial stays at 1 after the return to idle; it counts demos, as the second demo further
    // down shows with 2.
    EXPECT_EQ(controller.state().songID.serial, 1);
    EXPECT_TRUE(controller.state().song) << "the found song stays";

    auto& listening = launch({"--song-id", "listening"});
    // Twenty seconds is well beyond the 3.4 at which a demo with a result would have moved on, so
    // this one really stays in the listening phase.
    scheduler.advance(20);
    EXPECT_EQ(listening.state().songID.phase, Phase::listening);

    // A newer demo started in between is left alone by the older one's step back to idle.
    auto& twice = launch({"--song-id", "nomatch"});
    // The first demo shows its result at 3.4 seconds and is due to return to idle at 7.4. The
    // second starts at 3.4 and is checked at 6.4, then at 7.4, the moment the older step comes
    // due.
    scheduler.advance(3.4);
    EXPECT_EQ(twice.state().songID.phase, Phase::noMatch);
    twice.playSongID("unavailable");
    scheduler.advance(3.0);
    EXPECT_EQ(twice.state().songID, (ModernPlayerState::SongID{Phase::unavailable, false, 2, std::nullopt}));
    scheduler.advance(1.0);
    EXPECT_EQ(twice.state().songID.phase, Phase::unavailable);
}

TEST_F(ModernPreviewEvents, BothPopoversShowAtSixTenthsTheAppearancePopoverFirst)
{
    auto& controller = launch({"--popover", "--genre-popover"});
    // Just short of the 0.6 second mark, the appearance popover has not even been created.
    scheduler.advance(0.59);
    EXPECT_EQ(controller.player()->appearancePopover(), nullptr);
    EXPECT_FALSE(controller.player()->isGenrePopoverShown());
    scheduler.advance(0.01);
    // The window shows one popover at a time: the genre popover, shown second, took its place.
    EXPECT_NE(controller.player()->appearancePopover(), nullptr);
    // The order is read from what is left behind: the appearance popover exists, so it was opened,
    // but it is hidden because the genre popover followed it.
    EXPECT_FALSE(controller.player()->isAppearancePopoverShown());
    EXPECT_TRUE(controller.player()->isGenrePopoverShown());
    EXPECT_EQ(controller.player()->genrePopoverChoices(), controller.genreChoices());

    // Without a second popover to displace it, the appearance popover stays visible.
    auto& alone = launch({"--popover"});
    scheduler.advance(0.6);
    EXPECT_TRUE(alone.player()->isAppearancePopoverShown());
}

TEST_F(ModernPreviewEvents, GenreChoicesComeFromTheShippedCatalogue)
{
    auto& controller = launch({"--state", "idle"});
    // The idle state has no genre, so the current mark checked below can come just from this pick.
    controller.handle(ModernEvent::PickGenre{"techno"});
    const auto choices = controller.genreChoices();
    ASSERT_EQ(choices.genres.size(), 2u);
    EXPECT_TRUE(choices.genres[1].isCurrent);
    EXPECT_FALSE(choices.genres[0].isCurrent);
    // Thirteen streams: every second one, at most six.
    std::vector<std::string> recent;
    // Joining tag and title lets one comparison cover the selection, its order and the creator
    // prefix in the title.
    for (const auto& item : choices.recent)
        recent.push_back(item.tag + " " + item.title);
    EXPECT_EQ(recent, (std::vector<std::string>{
                          "stream:yt:AbC_dEf-100 Creator - Mix 0", "stream:yt:AbC_dEf-102 Creator - Mix 2",
                          "stream:yt:AbC_dEf-104 Creator - Mix 4", "stream:yt:AbC_dEf-106 Creator - Mix 6",
                          "stream:yt:AbC_dEf-108 Creator - Mix 8", "stream:yt:AbC_dEf-110 Creator - Mix 10"}));
    // The preview reports three favourites, the same number the test without a feed uses.
    EXPECT_EQ(choices.favourites.help, shell::GenreMenuContent::favouritesHelp(3));
}

TEST_F(ModernPreviewEvents, WithoutAShippedFeedThePopoverOffersOnlyItsOwnEntries)
{
    // Must come before launch, since the controller asks for the catalogue through the callback.
    catalogue = std::nullopt;
    auto& controller = launch({"--genre-popover"});
    scheduler.advance(0.6);
    shell::GenreMenuContent content;
    // The expected choices are built from the real menu model with empty lists, so this test
    // follows changes in the menu's fixed entries by itself.
    content.rows = playback::GenreMenuModel::items({}, {}, std::nullopt, false);
    content.favouritesCount = 3;
    const auto expected = shell::ModernDisplay::genreChoices(content);
    // These two checks guard the comparison that follows: they confirm that the expected value
    // holds no genres and no recent streams.
    EXPECT_TRUE(expected.genres.empty());
    EXPECT_TRUE(expected.recent.empty());
    EXPECT_EQ(controller.genreChoices(), expected);
    EXPECT_EQ(controller.player()->genrePopoverChoices(), expected);
}

TEST_F(ModernPreviewEvents, ABurstReportsTheFramesItWrote)
{
    testsupport::TempDir dir;
    struct Case {
        std::filesystem::path directory;
        std::string line;
        int status;
    };
    {
        // A regular file, used below as if it were a folder. No directory can be created beneath
        // it, whatever the user's permissions, which makes the failing case dependable.
        std::ofstream(dir / "plain") << "x";
    }
    // The success row writes two frames and exits with 0. The failing row still reports its line,
    // with a count of 0, and exits with 1.
    const Case cases[] = {
        {dir / "b", "modern preview: captured 2 frames to " + (dir / "b").string() + "\n", 0},
        {dir / "plain" / "b", "modern preview: captured 0 frames to " + (dir / "plain" / "b").string() + "\n", 1},
    };
    for (const auto& c : cases) {
        // Exits from the previous row would otherwise still be in the list, which is compared as a
        // whole.
        exits.clear();
        auto& controller =
            launch({"--capture-burst", c.directory.string(), "--burst-count", "2", "--capture-delay", "0"});
        err.clear();
        scheduler.advance(1);
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(exits, std::vector<int>{c.status});
        EXPECT_EQ(controller.exitStatus(), c.status);
    }
    // Frames are numbered from zero with three digits, so a count of two means 000 and 001; a file
    // 002 would mean one frame too many.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "b" / "frame-000.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "b" / "frame-001.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b" / "frame-002.png"));
}

TEST_F(ModernPreviewEvents, TheCoverIsWrittenPrivatelyAndNeverThroughALink)
{
    const QImage cover = ModernPreviewController::coverImage();
    ASSERT_EQ(cover.size(), QSize(240, 240));
    // Sky at the top, the ground band at the bottom, the sun in the middle.
    const auto near = [&](int x, int y, QColor expected) {
        // Each channel may be off by 3 out of 255, which leaves room for gradients and rounding: a
        // red of 0.11 is 28, so 25 to 31 pass. Alpha has no such room, as the cover must be fully
        // opaque.
        const QColor found = cover.pixelColor(x, y);
        return std::abs(found.red() - expected.red()) <= 3 && std::abs(found.green() - expected.green()) <= 3
               && std::abs(found.blue() - expected.blue()) <= 3 && found.alpha() == 255;
    };
    EXPECT_TRUE(near(120, 0, QColor::fromRgbF(0.11f, 0.07f, 0.3f)));
    EXPECT_TRUE(near(120, 230, QColor::fromRgbF(0.08f, 0.05f, 0.2f)));
    EXPECT_TRUE(near(120, 120, QColor::fromRgbF(1.0f, 0.88f, 0.6f)));

    testsupport::TempDir dir;
    const auto folder = core::PrivateFolder::make(dir / "private");
    ASSERT_TRUE(folder);
    const auto url = ModernPreviewController::writeCover(*folder);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile().toStdString(), (*folder / "quillbox-preview-cover.png").string());
    // Reading the file back shows that it is a complete image and not just a name.
    EXPECT_EQ(QImage(url->toLocalFile()).size(), QSize(240, 240));

    const auto linked = dir / "linked";
    std::filesystem::create_directories(linked);
    // The link's target does not exist. A writer that followed the link would create it, so the
    // absence of victim afterwards proves that the link was not followed.
    std::filesystem::create_symlink(dir / "victim", linked / "quillbox-preview-cover.png");
    EXPECT_FALSE(ModernPreviewController::writeCover(linked));
    EXPECT_FALSE(std::filesystem::exists(dir / "victim"));
    // A folder that does not exist gives an empty result as well, instead of a URL to a file that
    // was not written.
    EXPECT_FALSE(ModernPreviewController::writeCover(dir / "missing"));
}
