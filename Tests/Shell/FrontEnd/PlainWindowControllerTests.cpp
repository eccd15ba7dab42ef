/*
 * Drives a PlainWindowController over a whole AppContext built on playback fakes, and checks the
 * window, its genre menu, hover pre-resolving, automation steps and settings. Snapshots reach the
 * window through the fixture's publish(), while menu events are mostly sent by calling
 * menuWillOpen(), menuWillHighlight() and menuDidClose() directly. The hover delay runs on a
 * manual sleeper and the delayed menu opening on a manual scheduler, so neither passes until a
 * test advances it. Queued jobs still have to be drained afterwards, and real popups and deferred
 * deletions are awaited by spinning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QAction>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "AppContextTestSupport.hpp"
#include "Shell/FrontEnd/PlainWindowController.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using picker::PlaybackPhase;
using shell::GenreMenuChoice;
using shell::PlainWindowController;
using shell::PlayerFrontEnd;

namespace {

catalog::GenreID gid(const std::string& id)
{
    // Dereferenced unchecked, so the tests may pass only well-formed ids; a valid id need not be
    // in the feed.
    return *catalog::GenreID::fromRawValue(id);
}

class PlainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Window settings are stored below XDG_CONFIG_HOME, so this must be set before the window
        // controller exists to keep the user's own folder out of the test.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
        // preresolve prepares the controller first, which needs an engine.
        f.harness.useEngines = true;
        // Mixes only: a station needs no resolving, so a pre-resolution would not show.
        f.harness.feed = playbacktest::makeFeed(
            {playbacktest::genre("jazz", "Jazz"), playbacktest::genre("lofi", "Lo-Fi Beats")},
            {playbacktest::mix("jazzmix0001", {"jazz"}), playbacktest::mix("lofimix0001", {"lofi"})});
        f.harness.engines->currentReadiness =
            resolver::EngineReadiness::ready("2026.01.02", "/opt/engine/2026.01.02/engine");
        // The feed, engines and readiness above are knobs of the harness and have to be in place
        // before the context is assembled from it.
        f.make();
        f.harness.resolver->currentStatus.youtubeTokens = 5;
        // The window gets its own sleeper and scheduler, apart from the fixture's, so a count of
        // pending sleeps is not mixed with the settings save or the availability repeat.
        plain = std::make_unique<PlainWindowController>(*f.context, PlainWindowController::Clocks{sleeper, scheduler});
    }
    void TearDown() override
    {
        // The window holds on to the context it was built over, so it goes first; jobs it left
        // behind are then drained while the fixture still lives.
        plain.reset();
        playbacktest::drain();
    }

    QMenu* menu() const { return plain->view()->menu(); }

    // Finds a row by its title and gives null when there is none. A menu rebuild replaces the
    // actions, so look a row up again instead of keeping the pointer across one.
    QAction* item(const std::string& title) const
    {
        for (QAction* action : menu()->actions())
            if (shell::MenuItem::title(*action) == title)
                return action;
        return nullptr;
    }

    std::vector<std::string> titles() const
    {
        std::vector<std::string> result;
        for (QAction* action : menu()->actions())
            result.push_back(action->isSeparator() ? "-" : shell::MenuItem::title(*action));
        return result;
    }

    // Publishes a playing snapshot with this genre but no stream, which is enough for the title,
    // the selection and the menu.
    void playing(const std::string& genre, const std::string& name)
    {
        f.publish([&](playback::PlayerSnapshot& s) {
            s.phase = PlaybackPhase::playing;
            s.genre = gid(genre);
            s.genreName = name;
        });
    }

    void showAndOpenMenu()
    {
        plain->show(false);
        plain->openGenreMenuSoon();
        // The opening is queued on the manual scheduler, so advancing by exactly the delay makes
        // it due without real waiting. The popup itself is a real one, hence the spin below.
        scheduler->advance(PlainWindowController::menuOpenDelay);
        ASSERT_TRUE(testsupport::spinUntil([&] { return menu()->isVisible(); }, std::chrono::seconds(30)));
    }

    testsupport::TempDir config;
    appcontexttest::Fixture f;
    std::shared_ptr<core::ManualSleeper> sleeper = std::make_shared<core::ManualSleeper>();
    // Runs the delayed menu opening; hovering waits on the sleeper instead.
    std::shared_ptr<playback::ManualScheduler> scheduler = std::make_shared<playback::ManualScheduler>();
    std::unique_ptr<PlainWindowController> plain;
};

} // namespace

TEST_F(PlainWindowTest, StartsWithThePlaceholderAndTheGenres)
{
    EXPECT_EQ(plain->window()->windowTitle(), "Quillbox");
    EXPECT_EQ(plain->window()->width(), 440);
    EXPECT_EQ(plain->view()->titleLabel()->text(), "Pick a genre to start listening");
    // The separator is listed as a dash, so this fixes the order of the whole menu: placeholder,
    // the feed's two genres, separator, Surprise Me.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pick a genre\u2026", "Jazz", "Lo-Fi Beats", "-", "Surprise Me"}));
    QAction* placeholder = menu()->actions().front();
    EXPECT_FALSE(placeholder->isEnabled());
    EXPECT_EQ(plain->selectedItem(), placeholder);
    EXPECT_EQ(plain->view()->popup()->text(), placeholder->text());
    // The row carries its genre as data, so the choice does not depend on the displayed title.
    EXPECT_EQ(GenreMenuChoice::fromAction(item("Jazz")), GenreMenuChoice::genre(gid("jazz")));
    EXPECT_EQ(plain->mainWindow(), plain->window());
    EXPECT_TRUE(plain->automationReport().is_object());
    EXPECT_TRUE(plain->automationReport().empty());
}

TEST_F(PlainWindowTest, RendersSnapshotsAndNamesTheGenreInTheTitle)
{
    playing("jazz", "Jazz");
    EXPECT_EQ(plain->window()->windowTitle(), "Quillbox \u2014 Jazz");
    EXPECT_EQ(plain->lastGenre(), gid("jazz"));
    EXPECT_EQ(plain->selectedItem(), item("Jazz"));
    EXPECT_FALSE(menu()->actions().front()->isVisible()); // the placeholder hides
    // The expected text is computed from the same snapshot and mute state the window had, so the
    // test follows the wording of PlainDisplay instead of repeating it.
    const playback::PlainDisplay display(f.controller().snapshot(), f.context->muted());
    EXPECT_EQ(plain->view()->titleLabel()->text().toStdString(), display.title);
    EXPECT_EQ(plain->view()->playPauseButton()->accessibleName(), "Pause");

    // Clearing the genre has to undo everything the first half set: the title loses its suffix and
    // the placeholder comes back as the selected, visible row.
    f.publish([](playback::PlayerSnapshot& s) {
        s.phase = PlaybackPhase::idle;
        s.genre.reset();
        s.genreName.reset();
    });
    EXPECT_EQ(plain->window()->windowTitle(), "Quillbox");
    EXPECT_EQ(plain->selectedItem(), menu()->actions().front());
    EXPECT_TRUE(menu()->actions().front()->isVisible());
    EXPECT_EQ(plain->view()->playPauseButton()->accessibleName(), "Play");
}

TEST_F(PlainWindowTest, AvailabilityWhileOpenUpdatesInPlaceAndRebuildsOnClose)
{
    QAction* jazz = item("Jazz");
    plain->menuWillOpen(); // asks for fresh availability
    EXPECT_TRUE(plain->isMenuOpen());
    // Stale means fresh availability arrived while the menu was open and the rebuild was put off
    // until it closes.
    ASSERT_TRUE(testsupport::spinUntil([&] { return plain->isMenuStale(); }, std::chrono::seconds(30)));
    EXPECT_EQ(item("Jazz"), jazz); // left in place while tracking
    // No genre is selected, and the model's first row is Jazz because it comes first in the feed.
    const auto rows =
        playback::GenreMenuModel::items(f.controller().genres(), f.context->availability(), std::nullopt, false);
    EXPECT_EQ(jazz->isEnabled(), rows.front().isEnabled);

    plain->menuDidClose();
    EXPECT_FALSE(plain->isMenuOpen());
    EXPECT_FALSE(plain->isMenuStale());
    // The stale mark is already cleared here although the old action still exists. QPointer turns
    // null when the action is destroyed, which shows that the rows were really replaced and not
    // just relabelled.
    QPointer<QAction> old(jazz);
    ASSERT_TRUE(testsupport::spinUntil([&] { return old.isNull(); }, std::chrono::seconds(30))); // rebuilt next turn
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pick a genre\u2026", "Jazz", "Lo-Fi Beats", "-", "Surprise Me"}));
}

TEST_F(PlainWindowTest, HoveringAGenreResolvesItAheadAfterTheDelay)
{
    // With the engine ready the genres can play, so their rows are enabled.
    testsupport::run(f.controller().prepare());
    plain->menuWillOpen();
    // Rows become enabled only when the availability asked for by menuWillOpen() has arrived; the
    // subtitle is printed on failure because it may tell why the row is still disabled.
    ASSERT_TRUE(playbacktest::drainUntil([&] { return item("Lo-Fi Beats")->isEnabled(); }))
        << shell::MenuItem::subtitle(*item("Lo-Fi Beats")).value_or("");
    plain->menuWillHighlight(item("Lo-Fi Beats"));
    EXPECT_TRUE(plain->isHoverPending());
    // Stops 0.01 s short of the delay; the second advance supplies the missing 0.01 s, so together
    // they pin down the moment the resolve starts.
    sleeper->advance(PlainWindowController::hoverDelay - 0.01);
    playbacktest::drain();
    EXPECT_TRUE(f.harness.resolver->calls.empty());
    sleeper->advance(0.01);
    // Advancing only wakes the sleeping job. It still has to be run before the resolver sees a
    // call.
    ASSERT_TRUE(playbacktest::drainUntil([&] { return !f.harness.resolver->calls.empty(); }));
    EXPECT_EQ(f.harness.resolver->calls[0].purpose, resolver::ResolvePurpose::hover);
    EXPECT_FALSE(plain->isHoverPending());
}

TEST_F(PlainWindowTest, HoverStartsNothingForOtherRowsAndEndsWithTheMenu)
{
    // As in the test before, the engine must be ready so that the genre rows are enabled;
    // otherwise an idle resolver would prove nothing about hovering.
    testsupport::run(f.controller().prepare());
    plain->menuWillOpen();
    ASSERT_TRUE(
        playbacktest::drainUntil([&] { return item("Jazz")->isEnabled() && item("Lo-Fi Beats")->isEnabled(); }));
    // Surprise Me, the placeholder and no row at all have no single genre to resolve ahead.
    for (QAction* other : {item("Surprise Me"), menu()->actions().front(), static_cast<QAction*>(nullptr)}) {
        plain->menuWillHighlight(other);
        EXPECT_FALSE(plain->isHoverPending());
    }
    plain->menuWillHighlight(item("Jazz"));
    EXPECT_EQ(sleeper->pendingCount(), 1u);
    // The replaced job must give up its sleep, so after draining the count is still 1 and not 2.
    plain->menuWillHighlight(item("Lo-Fi Beats")); // the first job gives way
    playbacktest::drain();
    EXPECT_EQ(sleeper->pendingCount(), 1u);
    // Closing cancels the last hover job too: the count falls to 0, and advancing the clock
    // afterwards reaches no resolver.
    plain->menuDidClose();
    playbacktest::drain();
    EXPECT_EQ(sleeper->pendingCount(), 0u);
    sleeper->advance(1);
    playbacktest::drain();
    EXPECT_TRUE(f.harness.resolver->calls.empty());
}

TEST_F(PlainWindowTest, OpensTheMenuSoonOnlyOnAVisibleWindowAndRecordsIt)
{
    // An opening requested on a hidden window is dropped when it comes due and is not recorded, so
    // the setting can still be seen as unset below.
    plain->openGenreMenuSoon();
    scheduler->advance(1);
    EXPECT_FALSE(menu()->isVisible()); // hidden window
    EXPECT_FALSE(f.context->settings().genreMenuShown);

    plain->show(false);
    plain->openGenreMenuSoon();
    // As with hovering, 0.01 s before the delay nothing shows and the remaining 0.01 s opens the
    // menu.
    scheduler->advance(PlainWindowController::menuOpenDelay - 0.01);
    EXPECT_FALSE(menu()->isVisible());
    scheduler->advance(0.01);
    ASSERT_TRUE(testsupport::spinUntil([&] { return menu()->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(plain->isMenuOpen());
    EXPECT_TRUE(f.context->settings().genreMenuShown);
    // The save waits on the fixture's own sleeper, which this test does not advance, so it is
    // still pending.
    EXPECT_TRUE(f.context->hasPendingSettingsSave());

    plain->cancelMenuTracking();
    EXPECT_FALSE(menu()->isVisible());
    EXPECT_FALSE(plain->isMenuOpen());

    // pickGenre() only queues an opening. The end of automation withdraws it, so the count goes
    // from 1 to 0 and advancing the scheduler later opens nothing.
    plain->pickGenre();
    EXPECT_EQ(plain->pendingMenuOpenings(), 1u);
    plain->automationDidFinish();
    EXPECT_EQ(plain->pendingMenuOpenings(), 0u);
    scheduler->advance(1);
    EXPECT_FALSE(menu()->isVisible());
}

TEST_F(PlainWindowTest, AGenreChangeClosesTheOpenMenu)
{
    showAndOpenMenu();
    // The genre comes from a published snapshot, not from a click in the menu, so the window
    // itself has to close the popup and move the selection.
    playing("lofi", "Lo-Fi Beats");
    EXPECT_FALSE(menu()->isVisible());
    EXPECT_FALSE(plain->isMenuOpen());
    EXPECT_EQ(plain->selectedItem(), item("Lo-Fi Beats"));
}

TEST_F(PlainWindowTest, PickingARowLeavesTheSelectionToThePublishedGenre)
{
    // Surprise Me is a command and not a genre, so triggering it must not leave it selected in the
    // popup.
    item("Surprise Me")->trigger();
    playbacktest::drain();
    EXPECT_NE(plain->selectedItem(), item("Surprise Me"));
    const auto& genre = plain->lastGenre();
    // Whether a genre has been published by now depends on how far the drained jobs got, so both
    // outcomes are accepted: the row of that genre, or the placeholder.
    if (genre) {
        EXPECT_EQ(GenreMenuChoice::fromAction(plain->selectedItem()), GenreMenuChoice::genre(*genre));
    } else {
        EXPECT_EQ(plain->selectedItem(), menu()->actions().front());
    }
    // The choice reached the controller.
    EXPECT_TRUE(playbacktest::drainUntil([&] { return f.controller().snapshot().phase != PlaybackPhase::idle; }));
}

TEST_F(PlainWindowTest, AutomationSelectsListedEnabledGenresOnly)
{
    // A well-formed genre that is not in the feed gets the same answer as a listed but disabled
    // one.
    const auto unknown = testsupport::run(plain->automationSelect(GenreMenuChoice::genre(gid("polka"))));
    EXPECT_EQ(unknown, (PlayerFrontEnd::StepResult{false, "genre disabled in the dropdown"}));
    // Only the menu row is disabled here, which shows that the check reads the row's state and not
    // the controller's.
    item("Jazz")->setEnabled(false);
    const auto disabled = testsupport::run(plain->automationSelect(GenreMenuChoice::genre(gid("jazz"))));
    EXPECT_EQ(disabled, (PlayerFrontEnd::StepResult{false, "genre disabled in the dropdown"}));
    const auto lofi = testsupport::run(plain->automationSelect(GenreMenuChoice::genre(gid("lofi"))));
    EXPECT_EQ(lofi, (PlayerFrontEnd::StepResult{true, std::nullopt}));
    EXPECT_TRUE(playbacktest::drainUntil([&] { return f.controller().snapshot().genre == gid("lofi"); }));
}

TEST_F(PlainWindowTest, PerformsOnlyStreamLinks)
{
    const shell::ShellAutomationScript::SkinStep skin =
        shell::ShellAutomationScript::SkinStep::LoadSkin{"/tmp/a.wsz", false};
    // The skin step is refused with its own description in front of the reason, so a script's
    // report names the step that failed.
    const auto refused = testsupport::run(plain->perform(skin));
    EXPECT_EQ(refused, (PlayerFrontEnd::StepResult{false, skin.description()
                                                              + " needs the skinned player (run without --plain)"}));
    // A stream link is a step this window takes, but the address is still checked: an ftp scheme
    // comes back with the catalog's own error text.
    const auto ftp =
        testsupport::run(plain->perform(shell::ShellAutomationScript::SkinStep::OpenStreamURL{"ftp://example.com/x"}));
    EXPECT_FALSE(ftp.ok);
    EXPECT_EQ(ftp.note, catalog::CanonicalError::unsupportedScheme("ftp").description());
}

TEST_F(PlainWindowTest, SkinFilesAreLoggedAndIgnored)
{
    playbacktest::LogCapture log;
    // One path is given, so the log line counts 1 file. No dialog may open, since nobody would be
    // there to close it in an unattended run.
    plain->loadSkinFiles({"/tmp/a.wsz"}, "openFile");
    EXPECT_TRUE(log.contains("skins need the skinned player (started without --plain); ignored 1 file(s)", "app"));
    EXPECT_FALSE(plain->window()->findChild<QDialog*>());
}

TEST_F(PlainWindowTest, PublishesItsDebugState)
{
    plain->publishDebugState();
    // There is no published state until publishDebugState() has run, so this guards the
    // dereference below.
    ASSERT_TRUE(f.controller().shellUI());
    EXPECT_EQ(f.controller().shellUI()->encode(),
              nlohmann::json::parse(R"({"menuAutoOpened":false,"mode":"plain","sheetOpen":false})"));
}

TEST_F(PlainWindowTest, VolumeReachesThePlayerAndTheSettingsClamped)
{
    // Below 0 gives 0, above 100 gives 100 and not-a-number gives 0. That last case leaves the
    // stored volume at 0, which the end of the test relies on.
    const std::pair<double, double> cases[] = {
        {42, 42}, {-5, 0}, {250, 100}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [given, taken] : cases) {
        plain->automationSetVolume(given);
        EXPECT_EQ(f.context->settings().volume, taken) << given;
        EXPECT_EQ(plain->view()->volumeSlider()->value(), static_cast<int>(taken)) << given;
    }
    // Set from outside: the slider moves, nothing is sent.
    plain->setVolumeSlider(64);
    EXPECT_EQ(plain->view()->volumeSlider()->value(), 64);
    // Still 0 from the last case although the slider shows 64, so moving the slider this way did
    // not write back to the settings.
    EXPECT_EQ(f.context->settings().volume, 0);
}

TEST_F(PlainWindowTest, PlayWithNothingToPlayOpensTheMenuInstead)
{
    plain->show(false);
    // The snapshot is idle with no genre, so pressing play opens the menu for a choice, and the
    // phase stays idle below.
    plain->automationPress(core::AutomationScript::Control::playPause);
    ASSERT_TRUE(testsupport::spinUntil([&] { return menu()->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_EQ(f.controller().snapshot().phase, PlaybackPhase::idle);
    plain->cancelMenuTracking();
}

TEST_F(PlainWindowTest, SnapshotWritesAPNGOfTheContent)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(plain->snapshot(dir.path() / "plain.png"));
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString((dir.path() / "plain.png").string()), "PNG"));
    EXPECT_GT(picture.height(), 0);
    // The parent folder does not exist and is not created, so the caller gets the system's own
    // message for a missing path.
    const auto failed = plain->snapshot(dir.path() / "missing" / "plain.png");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(PlainWindowTest, ClosingTheWindowQuits)
{
    std::vector<std::string> reasons;
    // Replaces the context's quit hook, so the test sees the reason as a string and the test
    // process goes on.
    f.context->onQuit = [&](const std::string& reason) { reasons.push_back(reason); };
    plain->show(false);
    plain->window()->close();
    // Comparing the whole list also checks that closing asks to quit exactly once.
    EXPECT_EQ(reasons, (std::vector<std::string>{"window closed"}));
}
