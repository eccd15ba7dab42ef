/*
 * Drives the classic front end through its windows, menus, dropped files and automation steps, and
 * checks the effect on settings, snapshots and files. A test prepares settings, arguments or a
 * library on the Classic fixture, calls start to build the front end, then acts on it or publishes
 * a new player snapshot. Time comes from the fixture's sleeper, so delayed work runs when a test
 * advances it.
 */
#include "Shell/Styles/SkinnedPlayerUI.hpp"

#include "AppContextTestSupport.hpp"
#include "Core/FileBytes.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "SkinKit/Render/Control.hpp"
#include "Styles/SkinFixtures.hpp"
#include "Support/TempDir.hpp"
#include "UIBaseTestUI.hpp"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shell::SkinnedPlayerUI;
using skinui::SkinControlEvent;
using skinui::SkinWindowRole;
using Step = shell::ShellAutomationScript::SkinStep;

// Drops the callback it is given, so no wake event reaches the windows during a test.
class QuietWake final : public skinui::WakeSource {
public:
    skinui::WakeSubscription subscribe(std::function<void()>) override { return {}; }
};

// ui is declared last and so destroyed first, before the library, the arguments and the base
// fixture's context that it was built from.
struct Classic : appcontexttest::Fixture {
    testsupport::TempDir outside;
    std::shared_ptr<shell::SkinLibrary> library;
    shell::ShellArguments arguments;
    std::unique_ptr<SkinnedPlayerUI> ui;

    // Settings, arguments and library have to be set before this call, because the front end is
    // built from them here. make() runs first since the default library's folder comes from the
    // context. A library set by the test is kept.
    SkinnedPlayerUI& start()
    {
        make();
        if (!library)
            library = std::make_shared<shell::SkinLibrary>(std::nullopt, context->paths().appSupport / "Skins");
        ui = std::make_unique<SkinnedPlayerUI>(*context, library, arguments, std::nullopt, false,
                                               skinui::WindowManager::Services{sleeper, std::make_shared<QuietWake>()},
                                               sleeper);
        return *ui;
    }
    fs::path file(const std::string& name, const std::string& bytes)
    {
        skinfixtures::write(outside / name, bytes);
        return outside / name;
    }
    // Settings are written with a delay, so the clock is moved on and queued work drained before
    // the file is read. json::parse throws if nothing was saved.
    nlohmann::json savedSettings()
    {
        sleeper->advance(2);
        playbacktest::drain();
        return nlohmann::json::parse(skinfixtures::readAll(context->paths().appSupport / "settings.json"));
    }
    Step::PressControl press(std::string control, std::string window)
    {
        return {std::move(control), std::move(window)};
    }
    shell::PlayerFrontEnd::StepResult run(Step step)
    {
        return uibasetest::runScenario(*ui, uibasetest::performSteps(*ui, {std::move(step)})).front();
    }
};

// Takes any list of actions, such as a QList from a menu or a vector from viewItems. Returns the
// first match, or null if no title fits.
template <typename List>
QAction* findItem(const List& items, const std::string& title)
{
    for (QAction* item : items) {
        if (shell::MenuItem::title(*item) == title)
            return item;
    }
    return nullptr;
}

TEST(SkinnedPlayerUI, WithoutAUsableSkinSettingThePaintedDefaultIsUsed)
{
    for (const std::optional<std::string>& setting :
         {std::optional<std::string>(), std::optional<std::string>("user:gone")}) {
        Classic c;
        c.settings->skin = setting;
        SkinnedPlayerUI& ui = c.start();
        EXPECT_EQ(ui.skinEntry().id, "vardle-dark");
        EXPECT_TRUE(ui.manager().skin().report().sheets.empty() || ui.skinEntry().url == std::nullopt);
        EXPECT_EQ(c.context->settings().skin, setting) << "a missing skin leaves the setting alone";
        EXPECT_EQ(c.controller().snapshot().lastError, std::nullopt);
    }
}

// The command line changes the windows for this run, while the saved regionEnabled setting stays
// true.
TEST(SkinnedPlayerUI, CommandLineScaleAndNoRegionReachTheWindows)
{
    Classic c;
    c.arguments.scale = 1.5;
    c.arguments.noRegion = true;
    SkinnedPlayerUI& ui = c.start();
    EXPECT_EQ(ui.manager().scale(), 1.5);
    EXPECT_FALSE(ui.manager().regionEnabled());
    EXPECT_TRUE(c.context->settings().regionEnabled);
}

// Counts are compared with those after start, which may already have pushed. Rendering an
// unchanged state adds nothing. A new stream with a new title adds one push but no publish, and
// only the changed equalizer band raises the publish count.
TEST(SkinnedPlayerUI, EqualStatesArePushedOnceAndOnlyEqualizerChangesRepublish)
{
    Classic c;
    SkinnedPlayerUI& ui = c.start();
    const std::int64_t pushes = ui.pushes();
    ui.render(std::nullopt);
    ui.render(std::nullopt);
    EXPECT_EQ(ui.pushes(), pushes);

    const std::int64_t publishes = ui.publishes();
    c.setCurrent("yt:jazzmix0001", picker::PlaybackPhase::playing);
    c.publish([](playback::PlayerSnapshot& s) { s.stream->title = "A New Title"; });
    EXPECT_EQ(ui.pushes(), pushes + 1);
    EXPECT_EQ(ui.publishes(), publishes);

    audio::EQSettings equalizer = c.controller().equalizer();
    equalizer.bands[3] = 4;
    c.controller().setEqualizer(equalizer);
    ui.render(std::nullopt);
    EXPECT_EQ(ui.publishes(), publishes + 1);
}

// jazzmix0018 is row 17 counting from 0. Scrolling puts it seventh in view, so the first visible
// row is 17 - 6 = 11. jazzmix0016 is row 15 and already visible, so the list stays at 11;
// scrolling again would have given 15 - 6 = 9.
TEST(SkinnedPlayerUI, ANewCurrentRowOutOfViewScrollsItToTheSeventhRow)
{
    Classic c;
    std::vector<catalog::StreamRef> streams;
    for (int i = 1; i <= 24; ++i)
        streams.push_back(playbacktest::mix(fmt::format("jazzmix{:04}", i), {"jazz"}));
    c.harness.feed = playbacktest::makeFeed({playbacktest::genre("jazz", "Jazz", 1)}, streams);
    SkinnedPlayerUI& ui = c.start();
    c.editSnapshot([](playback::PlayerSnapshot& s) { s.genre = catalog::GenreID::fromRawValue("jazz"); });
    c.setCurrent("yt:jazzmix0018", picker::PlaybackPhase::playing);
    c.publish([](playback::PlayerSnapshot&) {});
    const skinui::SkinView& playlist = ui.manager().window(SkinWindowRole::playlist)->skinView();
    ASSERT_EQ(ui.lastState()->currentRow, 17);
    EXPECT_EQ(playlist.firstVisibleRow(), 11);

    c.setCurrent("yt:jazzmix0016", picker::PlaybackPhase::playing);
    c.publish([](playback::PlayerSnapshot&) {});
    EXPECT_EQ(playlist.firstVisibleRow(), 11) << "a visible row is not scrolled to";
}

// The bad file sits between two good ones, so stopping at the first failure would leave user:a in
// use. The handler still returns true, the last good skin stays current, and only the two applied
// skins are counted in the metrics.
TEST(SkinnedPlayerUI, DroppedFilesApplyEachGoodOneAndReportTheBadOne)
{
    Classic c;
    SkinnedPlayerUI& ui = c.start();
    const fs::path a = c.file("a.wsz", skinfixtures::skinArchive(1));
    const fs::path b = c.file("b.wsz", "not a zip");
    const fs::path third = c.file("c.wsz", skinfixtures::skinArchive(2));
    std::vector<std::string> applied;
    ASSERT_TRUE(ui.manager().onFilesDropped()({a, b, third}, SkinWindowRole::main));
    EXPECT_EQ(ui.skinEntry().id, "user:c");
    EXPECT_EQ(ui.lastSheet(), "skinRejected");
    const auto sheets = ui.mainWindow()->findChildren<QMessageBox*>();
    ASSERT_FALSE(sheets.isEmpty());
    EXPECT_EQ(sheets.back()->text().toStdString(), "\u201c"
                                                   "b.wsz\u201d can't be used as a skin");
    EXPECT_TRUE(sheets.back()->informativeText().endsWith(" The current skin stays."));
    ASSERT_TRUE(c.controller().snapshot().lastError);
    EXPECT_EQ(c.controller().snapshot().lastError->kind, "skinRejected");
    const auto metrics = c.metrics("skin");
    ASSERT_EQ(metrics.size(), 2u);
    EXPECT_EQ(metrics[0]["id"], "user:a");
    EXPECT_EQ(metrics[0]["origin"], "drop");
    EXPECT_EQ(metrics[0]["fallbackSheets"], 0);
}

// The handler is copied out first and outlives the front end. It has to notice that its owner is
// gone and return false instead of touching it.
TEST(SkinnedPlayerUI, AFileDroppedAfterTheFrontEndIsGoneIsRefused)
{
    Classic c;
    c.start();
    auto handler = c.ui->manager().onFilesDropped();
    auto manager = std::unique_ptr<skinui::WindowManager>();
    c.ui.reset();
    EXPECT_FALSE(handler({c.file("late.wsz", skinfixtures::skinArchive())}, SkinWindowRole::main));
}

// Choosing the painted default removes the key from the file instead of storing its id, since a
// missing setting already means the default. An unknown id is refused with false.
TEST(SkinnedPlayerUI, TheSettingsRememberImportedSkinsButNotThePaintedDefault)
{
    Classic c;
    c.settings->skin = "user:old";
    SkinnedPlayerUI& ui = c.start();
    ui.loadSkinFiles({c.file("Fresh_One.wsz", skinfixtures::skinArchive()).string()}, "openPanel");
    EXPECT_EQ(c.savedSettings()["skin"], "user:fresh_one");
    ASSERT_TRUE(ui.selectSkin("vardle-dark", "menu"));
    EXPECT_FALSE(c.savedSettings().contains("skin"));
    EXPECT_FALSE(ui.selectSkin("user:nothing", "menu"));
}

// The library can't write to its folder, so the skin is served from where it was dropped. Its id
// would not be found in that folder at a later start, so the earlier setting is left as it was.
TEST(SkinnedPlayerUI, ASkinThatCouldNotBeCopiedServesButIsNotRemembered)
{
    Classic c;
    c.settings->skin = "vardle-dark-not";
    c.make();
    c.library = std::make_shared<shell::SkinLibrary>(std::nullopt, "/proc/self/fdinfo");
    SkinnedPlayerUI& ui = c.start();
    ui.loadSkinFiles({c.file("Stuck.wsz", skinfixtures::skinArchive()).string()}, "drop");
    EXPECT_EQ(ui.skinEntry().id, "user:stuck");
    EXPECT_EQ(c.context->settings().skin, "vardle-dark-not");
}

TEST(SkinnedPlayerUI, ClosingSavesTheLayoutAndStopsObserving)
{
    Classic c;
    SkinnedPlayerUI& ui = c.start();
    ui.close();
    EXPECT_TRUE(fs::exists(c.context->paths().appSupport / "layout.json"));
    EXPECT_FALSE(ui.snapshotObserver());
}

// The equalizer is closed first and the reasons checked while still empty, so the single reason at
// the end can only come from the main window.
TEST(SkinnedPlayerUI, TheMainWindowsCloseButtonQuitsTheOthersOnlyHide)
{
    Classic c;
    SkinnedPlayerUI& ui = c.start();
    std::vector<std::string> reasons;
    c.context->onQuit = [&reasons](const std::string& reason) { reasons.push_back(reason); };
    ui.manager().setOpen(true, SkinWindowRole::equalizer);
    ui.manager().handle(SkinControlEvent::close(SkinWindowRole::equalizer), SkinWindowRole::equalizer);
    EXPECT_TRUE(reasons.empty());
    EXPECT_FALSE(ui.manager().isOpen(SkinWindowRole::equalizer));
    ui.manager().handle(SkinControlEvent::close(SkinWindowRole::main), SkinWindowRole::main);
    EXPECT_EQ(reasons, (std::vector<std::string>{"main window closed"}));
}

TEST(SkinnedPlayerUI, DoubleSizeAndTheScaleItems)
{
    Classic c;
    SkinnedPlayerUI& ui = c.start();
    // From 2.5 the toggle goes down to 1, from 1.5 and 1 it goes up to 2. The last pass leaves the
    // scale at 2, which the check on the ticked "Scale 2x" item below depends on.
    for (const auto& [from, to] : {std::pair{2.5, 1.0}, std::pair{1.5, 2.0}, std::pair{1.0, 2.0}}) {
        ui.manager().setScale(from);
        ui.viewToggleScale(nullptr);
        EXPECT_EQ(ui.manager().scale(), to) << from;
    }
    QMenu scratch;
    const std::vector<QAction*> items = ui.viewItems(scratch);
    QAction* small = findItem(items, "Scale 1.2x");
    QAction* large = findItem(items, "Scale 3x");
    ASSERT_TRUE(small && large);
    EXPECT_TRUE(small->shortcut().isEmpty());
    EXPECT_EQ(large->shortcut(), QKeySequence("Ctrl+Alt+3"));
    EXPECT_TRUE(findItem(items, "Scale 2x")->isChecked());
    EXPECT_FALSE(findItem(items, "Double Size")->isVisible());
    EXPECT_EQ(findItem(items, "Playlist")->shortcut(), QKeySequence("Ctrl+Alt+E"));
    large->trigger();
    EXPECT_EQ(ui.manager().scale(), 3.0);

    // The hidden item's key works through an action on each window.
    bool bound = false;
    for (QAction* action : ui.mainWindow()->actions())
        bound = bound || action->shortcut() == QKeySequence("Ctrl+D");
    EXPECT_TRUE(bound);
}

TEST(SkinnedPlayerUI, TheVisualizerCyclesOscilloscopeOffSpectrum)
{
    Classic c;
    SkinnedPlayerUI& ui = c.start();
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        ui.perform(shell::SkinAction::simple(shell::SkinAction::Kind::cycleVisualizer));
        seen.push_back(c.context->settings().visualizer);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"oscilloscope", "off", "spectrum"}));
}

TEST(SkinnedPlayerUI, PlaylistMenusFollowTheCurrentStream)
{
    Classic c;
    SkinnedPlayerUI& ui = c.start();
    // A menu shows the state at the time it is built, so each check asks for a new one. With no
    // current stream the item is there but disabled. Its key is only displayed: in Qt, one
    // shortcut bound to two active actions becomes ambiguous and triggers neither.
    auto add = ui.playlistMenu(skinui::PlaylistMenuButton::add);
    QAction* favourite = findItem(add->actions(), "Add to Favourites");
    ASSERT_TRUE(favourite);
    EXPECT_FALSE(favourite->isEnabled());
    EXPECT_EQ(shell::MenuItem::keyEquivalent(*favourite), "f");
    EXPECT_TRUE(favourite->shortcut().isEmpty()) << "the main menu binds Ctrl+F already";

    c.setCurrent("yt:jazzmix0001", picker::PlaybackPhase::playing);
    ASSERT_EQ(c.controller().toggleFavourite(c.controller().snapshot().stream->id), true);
    // The toggle publishes a snapshot of its own; put the playing stream back.
    c.setCurrent("yt:jazzmix0001", picker::PlaybackPhase::playing);
    auto misc = ui.playlistMenu(skinui::PlaylistMenuButton::misc);
    QAction* remove = findItem(misc->actions(), "Remove from Favourites");
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isEnabled());
    auto removeMenu = ui.playlistMenu(skinui::PlaylistMenuButton::remove);
    QAction* ban = findItem(removeMenu->actions(), "Never Play This");
    ASSERT_TRUE(ban);
    EXPECT_EQ(shell::MenuItem::keyEquivalent(*ban), QString(QChar(shell::MenuItem::backspaceKey)));
    EXPECT_TRUE(findItem(removeMenu->actions(), "Recently Banned")->menu());
}

// shuffle is a known control without a place in the shaded window, so its note differs from the
// one for an unknown name. play works in both forms of the main window.
TEST(SkinnedPlayerUI, PressControlStepsNameTheWindowKindAndTheControl)
{
    Classic c;
    SkinnedPlayerUI& ui = c.start();
    ui.manager().setShaded(true, SkinWindowRole::main);
    // The shaded main window has its own transport buttons, so a full-window-only button is used.
    EXPECT_EQ(c.run(c.press("shuffle", "main")), (shell::PlayerFrontEnd::StepResult{false, "shuffle is not in shade"}));
    EXPECT_TRUE(c.run(c.press("play", "main")).ok) << "the shaded window has play";
    EXPECT_EQ(c.run(c.press("play", "eq")), (shell::PlayerFrontEnd::StepResult{false, "unknown control play"}));
    EXPECT_EQ(c.run(c.press("nothing", "main")), (shell::PlayerFrontEnd::StepResult{false, "unknown control nothing"}));
    ui.manager().setShaded(false, SkinWindowRole::main);
    EXPECT_TRUE(c.run(c.press("play", "main")).ok);
}

// Fractions run from the top of an equalizer track, so higher values give smaller ones. The
// results fit a range of +12 to -12: 6 gives (12 - 6) / 24 = 0.25, and -20 is held at the bottom,
// 1. NaN needs its own rule, because comparisons with it are false and an ordinary clamp can let
// it through; it also gives 1.
TEST(SkinnedPlayerUI, SliderValuesBecomeTrackFractions)
{
    using skinkit::Control;
    EXPECT_EQ(SkinnedPlayerUI::sliderFraction(Control::band3, 6), 0.25);
    EXPECT_EQ(SkinnedPlayerUI::sliderFraction(Control::preamp, -20), 1);
    EXPECT_EQ(SkinnedPlayerUI::sliderFraction(Control::balance, 0), 0.5);
    EXPECT_EQ(SkinnedPlayerUI::sliderFraction(Control::volume, 0.3), 0.3);
    EXPECT_EQ(SkinnedPlayerUI::sliderFraction(Control::balance, -3), 0);
    EXPECT_EQ(SkinnedPlayerUI::sliderFraction(Control::band0, std::nan("")), 1);

    Classic c;
    SkinnedPlayerUI& ui = c.start();
    ui.manager().setOpen(true, SkinWindowRole::equalizer);
    // A drag lands near the requested value, not exactly on it, hence the tolerance. The window
    // has to be open and named "equalizer"; the last check shows that "eq" finds no such slider.
    EXPECT_TRUE(c.run(Step::DragSlider{"band3", 6, "equalizer"}).ok);
    EXPECT_NEAR(c.controller().equalizer().bands[3], 6, 0.5);
    EXPECT_TRUE(c.run(Step::DragSlider{"volume", 0.3, "main"}).ok);
    EXPECT_NEAR(c.context->settings().volume, 30, 1);
    EXPECT_EQ(c.run(Step::DragSlider{"band3", 6, "eq"}),
              (shell::PlayerFrontEnd::StepResult{false, "unknown slider band3"}));
}

// The second field says whether a refusal is expected. The note starts with "rejected: " either
// way, but ok is true only when the refusal was expected. The same bad file is loaded twice to
// show that a repeated refusal is still reported, and the default skin stays in use throughout.
TEST(SkinnedPlayerUI, LoadSkinStepsTellARefusalFromTheCallEachTime)
{
    Classic c;
    SkinnedPlayerUI& ui = c.start();
    EXPECT_EQ(c.run(Step::LoadSkin{"vardle-dark", false}),
              (shell::PlayerFrontEnd::StepResult{true, "skin vardle-dark"}));
    const std::string bad = c.file("bad.wsz", "plain text").string();
    for (int i = 0; i < 2; ++i) {
        const auto result = c.run(Step::LoadSkin{bad, true});
        EXPECT_TRUE(result.ok) << i;
        ASSERT_TRUE(result.note);
        EXPECT_TRUE(result.note->starts_with("rejected: ")) << *result.note;
    }
    const auto unexpected = c.run(Step::LoadSkin{bad, false});
    EXPECT_FALSE(unexpected.ok);
    EXPECT_TRUE(unexpected.note->starts_with("rejected: "));
    EXPECT_EQ(ui.automationReport()["skinId"], "vardle-dark");
    EXPECT_EQ(ui.automationReport()["skinClass"], "classic");
}

// 550 by 232 is 275 by 116 at scale 2, so the picture is taken at the window's scale and not at
// the skin's own size. Ending an automation run writes no layout file, unlike close().
TEST(SkinnedPlayerUI, TheSnapshotIsTheMainWindowAtItsScale)
{
    Classic c;
    c.arguments.scale = 2;
    SkinnedPlayerUI& ui = c.start();
    const fs::path png = c.outside / "main.png";
    ASSERT_TRUE(ui.snapshot(png));
    const QImage image(QString::fromStdString(png.string()));
    EXPECT_EQ(image.size(), QSize(550, 232));
    ui.automationDidFinish();
    EXPECT_FALSE(fs::exists(c.context->paths().appSupport / "layout.json"));
}

} // namespace
