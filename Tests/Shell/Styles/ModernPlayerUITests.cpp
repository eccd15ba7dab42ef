// The modern front end over a composition root of the playback fakes in a temporary profile:
// construction and the debug state, rendering, the window's events, the View and Visualizer
// menus, the visualiser provider, the automation answers and closing.
#include "Shell/Styles/ModernPlayerUI.hpp"

#include "AppContextTestSupport.hpp"
#include "CatalogIDs.hpp"
#include "Core/FileBytes.hpp"
#include "Core/RemoteCommand.hpp"
#include "Core/Log.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "UIBaseTestUI.hpp"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Named: in a unity batch the helpers meet those of the other menu tests.
namespace moderntest {

namespace fs = std::filesystem;
using modernui::ModernEvent;
using modernui::ModernPanel;
using shell::ModernPlayerUI;
using Step = shell::ShellAutomationScript::SkinStep;
using Visualizer = modernui::ModernPlayerState::Visualizer;
using appcontexttest::BridgedEngine;

// Settings, feed, hosts and engine are put into the inherited fixture before start(), because
// start() builds the context from them and constructs the front end at once. Tests that set these
// fields afterwards would be changing input that construction has already read.
struct Modern : appcontexttest::Fixture {
    // A derived struct's members are destroyed before its base, so the front end goes before the
    // context and harness it was built on. Moving this pointer into a longer-lived place would
    // break that order.
    std::unique_ptr<ModernPlayerUI> ui;

    // The context must exist before the front end, whose constructor takes it by reference, so
    // make() comes first. The returned reference stays valid while ui holds the same object; a
    // second call would replace it and leave the earlier reference dangling.
    ModernPlayerUI& start()
    {
        make();
        ui = std::make_unique<ModernPlayerUI>(*context, false, false, sleeper);
        return *ui;
    }
    // Goes through the real file: the controller writes state.json, the coroutine is waited for,
    // and the file is read back. A file that cannot be read gives a null value and bad JSON a
    // discarded one, since exceptions are off; contains("ui") is false for both, so callers assert
    // that first.
    nlohmann::json debugState()
    {
        auto write = controller().writeDebugStateNow();
        QCoro::waitFor(std::move(write));
        const auto bytes = core::FileBytes::read(harness.paths.appSupport / "debug" / "state.json");
        return bytes ? nlohmann::json::parse(*bytes, nullptr, false) : nlohmann::json();
    }
    // Changes the snapshot without publishing it: only a render picks the change up.
    void touchSnapshot()
    {
        // Flipping the flag guarantees a difference whatever its starting value. That lets a test
        // tell "no render happened" (pushes unchanged) from "a render happened" (pushes up by
        // one).
        editSnapshot([](playback::PlayerSnapshot& snapshot) { snapshot.shuffleGenres = !snapshot.shuffleGenres; });
    }
    // Gives one entry per command line in the metrics, in their order. A line without an origin
    // yields an empty string instead of being skipped, so the length of the list still counts the
    // commands.
    std::vector<std::string> commandOrigins()
    {
        std::vector<std::string> origins;
        for (const auto& line : metrics("command"))
            origins.push_back(line.value("origin", ""));
        return origins;
    }
    // Gives the fixture a last session in jazz with no stream. It is called before start(), so
    // that the controller finds something to resume.
    void rememberJazz()
    {
        lastSession =
            picker::LastSession{shelltest::genreID("jazz"), std::nullopt, std::nullopt, false, harness.clock->now()};
    }
};

// A template because viewItems() returns a std::vector while QMenu::actions() returns a QList. The
// title must match exactly, the first match wins, and a missing title gives null.
template <typename List>
QAction* findItem(const List& items, const std::string& title)
{
    for (QAction* item : items) {
        if (shell::MenuItem::title(*item) == title)
            return item;
    }
    return nullptr;
}

// Separators become "-", so an expected list checks the grouping of the items as well as their
// order.
std::vector<std::string> titles(const QList<QAction*>& items)
{
    std::vector<std::string> out;
    for (const QAction* item : items)
        out.push_back(item->isSeparator() ? "-" : shell::MenuItem::title(*item));
    return out;
}

// Looks at the menu's own actions and does not descend into submenus. The checks under "Rotate
// Every" or "Effect" therefore do not mix with the checked scene and have to be read from the
// submenu itself.
std::vector<std::string> checkedTitles(const QMenu& menu)
{
    std::vector<std::string> out;
    for (const QAction* item : menu.actions()) {
        if (item->isChecked())
            out.push_back(shell::MenuItem::title(*item));
    }
    return out;
}

// Null stands for two cases: no item has the title, or the item has no menu attached.
QMenu* submenu(const QMenu& menu, const std::string& title)
{
    QAction* item = findItem(menu.actions(), title);
    return item ? item->menu() : nullptr;
}

// ---- construction and the debug state ----

TEST(ModernPlayerUI, ConstructionPublishesTheModernWindowsStateAndLogsTheLook)
{
    Modern m;
    std::vector<std::string> lines;
    // Installed before start() because the look is logged during construction. Keeping just the
    // "ui" category leaves the other subsystems' lines out of the search below.
    core::Log::setObserver([&lines](std::string_view category, core::LogLevel, std::string_view message) {
        if (category == "ui")
            lines.emplace_back(message);
    });
    ModernPlayerUI& ui = m.start();
    // The observer holds a reference to the local vector, so it is removed before the vector can
    // go out of scope. Log lines from the debug write below are not collected either.
    core::Log::setObserver(nullptr);

    const nlohmann::json state = m.debugState();
    ASSERT_TRUE(state.contains("ui")) << state.dump();
    const nlohmann::json& shown = state["ui"];
    EXPECT_EQ(shown["mode"], "modern");
    EXPECT_EQ(shown["skinClass"], "modern");
    EXPECT_EQ(shown["panels"], nlohmann::json::array());
    EXPECT_EQ(shown["windows"]["main"]["open"], true);
    // The fixture's default engine offers no render bridge, so the latency part of the detail ends
    // in its "no audio yet" form. Just the ending is compared, as the text before it may vary.
    EXPECT_TRUE(shown["visualizerDetail"].get<std::string>().ends_with(", output latency no audio yet"));
    EXPECT_EQ(state["skin"]["id"], "modern");
    EXPECT_EQ(state["skin"]["name"], "Quillbox Modern");
    EXPECT_EQ(state["skin"]["origin"], "modern");

    EXPECT_EQ(ui.player().configuration().layoutURL, m.context->paths().appSupport / "modern-layout.json");
    // The expected line is built from the window's own tints, so a change of the default tint does
    // not break this check, while the wording and the "auto" appearance stay pinned.
    const std::string expected = "modern UI: auto, " + ui.player().tints().description();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
    EXPECT_EQ(ui.aboutSkin(), ModernPlayerUI::skinEntry());
}

TEST(ModernPlayerUI, MalformedLookSettingsFallBack)
{
    Modern m;
    // Each setting is judged by itself: "sepia" falls back to automatic, "mauve" to teal, and
    // "plaid" leaves the controls without an override, while the valid "pink" for the visualizer
    // survives beside them.
    m.settings->modernAppearance = "sepia";
    m.settings->modernTint = "mauve";
    m.settings->modernWindowTint = "";
    m.settings->modernControlsTint = "plaid";
    m.settings->modernVisualizerTint = "pink";
    ModernPlayerUI& ui = m.start();
    EXPECT_EQ(ui.player().appearance(), modernui::ModernAppearance::automatic);
    EXPECT_EQ(ui.player().tints(), modernui::ModernTints(modernui::ModernTint::teal, {{modernui::TintArea::visualizer,
                                                                                       modernui::ModernTint::pink}}));
}

TEST(ModernPlayerUI, StyleOperationsChangeTheWindowAndTheSettings)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    // The area tint is set first on purpose: the later change of the main tint to blue has to
    // leave the red controls override in place.
    ui.setAreaTint(modernui::TintArea::controls, modernui::ModernTint::red);
    ui.setTint(modernui::ModernTint::blue);
    EXPECT_EQ(ui.player().tints(), modernui::ModernTints(modernui::ModernTint::blue,
                                                         {{modernui::TintArea::controls, modernui::ModernTint::red}}))
        << "a new main tint keeps the area tints";
    // Passing no tint removes the override instead of storing the main tint's name, so the
    // controls follow the main tint again and the setting is empty too.
    ui.setAreaTint(modernui::TintArea::controls, std::nullopt);
    EXPECT_TRUE(ui.player().tints().overrides.empty());
    EXPECT_EQ(m.context->settings().modernControlsTint, std::nullopt);
    ui.setAppearance(modernui::ModernAppearance::dark);
    EXPECT_EQ(m.context->settings().modernAppearance, "dark");
    EXPECT_EQ(m.context->settings().modernTint, "blue");
    EXPECT_EQ(m.debugState()["ui"]["appearance"], "dark");
}

// ---- rendering ----

TEST(ModernPlayerUI, EqualStatesLeaveTheWindowAndOnlyEqualizerChangesRepublish)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    // Two counters are told apart here: pushes() counts states handed to the window, publishes()
    // the times the front end republished. A render that maps to the state already shown must
    // raise neither.
    const std::int64_t pushes = ui.pushes();
    ui.render(std::nullopt);
    EXPECT_EQ(ui.pushes(), pushes);

    const std::int64_t publishes = ui.publishes();
    // Setting the stream and changing its title together cost one push, the one caused by
    // publish(). The title is not part of what triggers a republish, so that counter stays put.
    m.setCurrent("yt:jazzmix0001", picker::PlaybackPhase::playing);
    m.publish([](playback::PlayerSnapshot& s) { s.stream->title = "A New Title"; });
    EXPECT_EQ(ui.pushes(), pushes + 1);
    EXPECT_EQ(ui.publishes(), publishes);

    // The equalizer is changed on the controller directly, behind the front end's back, so the
    // render that follows is what has to notice the difference and republish.
    audio::EQSettings equalizer = m.controller().equalizer();
    equalizer.bands[3] = 4;
    m.controller().setEqualizer(equalizer);
    ui.render(std::nullopt);
    EXPECT_EQ(ui.publishes(), publishes + 1);
}

TEST(ModernPlayerUI, TheStationsFollowTheGenreAndTheBans)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    EXPECT_TRUE(ui.lastState()->stations.empty());
    m.setCurrent("yt:jazzmix0001", picker::PlaybackPhase::playing);
    m.publish([](playback::PlayerSnapshot& s) { s.genre = shelltest::genreID("jazz"); });
    EXPECT_EQ(ui.playlistIDs().size(), 3u);
    EXPECT_EQ(ui.lastState()->stations.size(), 3u);
    // The snapshot is copied before the ban and passed to render() explicitly. Genre and stream
    // are then the same as before, so the drop from three stations to two comes from the ban
    // alone.
    const playback::PlayerSnapshot inJazz = m.controller().snapshot();
    m.controller().ban(shelltest::streamID("yt:jazzmix0001"));
    ui.render(inJazz);
    ASSERT_EQ(ui.lastState()->stations.size(), 2u);
    // With the banned station gone, index 1 is the last of the two that remain, which also shows
    // that the list closed up without leaving a gap.
    EXPECT_TRUE(ui.lastState()->stations[1].title.ends_with("Station nightowl"));
}

TEST(ModernPlayerUI, AnEqualStateStillRefreshesAnOpenGenrePopover)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    ui.show(false);
    ui.pickGenre();
    // Popovers depend on the platform's window system, so a platform that cannot open one skips
    // the rest instead of failing.
    if (!ui.player().isGenrePopoverShown())
        GTEST_SKIP() << "the popover does not open on this platform";
    // This copy predates the genre change. Rendering it gives an equal state and hence no push,
    // yet the popover must show jazz, which it can only learn from the controller's live snapshot.
    // An early return for equal states must therefore still refresh the popover.
    const playback::PlayerSnapshot before = m.controller().snapshot();
    const std::int64_t pushes = ui.pushes();
    m.editSnapshot([](playback::PlayerSnapshot& s) { s.genre = shelltest::genreID("jazz"); });
    ui.render(before);
    EXPECT_EQ(ui.pushes(), pushes) << "the given snapshot maps to the state already shown";
    const auto current = ui.player().genrePopoverChoices()->current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->tag, "jazz");
    ui.close();
}

TEST(ModernPlayerUI, TheProviderHasFramesOnceThereIsARenderBridge)
{
    // The same checks run for both engines, with the expected answer being the flag itself:
    // without a bridge the provider gives no frame, the fill returns false and the detail says
    // there is no audio yet.
    for (const bool bridged : {false, true}) {
        SCOPED_TRACE(bridged ? "with a bridge" : "no audio yet");
        Modern m;
        if (bridged)
            m.harness.player = std::make_shared<BridgedEngine>();
        ModernPlayerUI& ui = m.start();
        const auto frame = ui.player().visualizerProvider();
        EXPECT_EQ(frame.has_value(), bridged);
        if (frame) {
            EXPECT_EQ(frame->bars.size(), 19u);
            EXPECT_EQ(frame->peaks.size(), 19u);
            EXPECT_EQ(frame->scope.size(), 76u);
        }
        // The tick's fill gives the same lists, in the room the kept frame already has.
        modernui::ModernVisualizerFrame kept;
        ASSERT_TRUE(ui.player().visualizerFill);
        // The fill's return value plays the part of the provider's optional: false means there was
        // no frame to copy.
        EXPECT_EQ(ui.player().visualizerFill(kept), bridged);
        if (bridged) {
            EXPECT_EQ(kept.bars.size(), 19u);
            EXPECT_EQ(kept.peaks.size(), 19u);
            EXPECT_EQ(kept.scope.size(), 76u);
            // The buffer addresses are noted after the first fill and compared after the second.
            // Equal addresses show that the vectors were refilled in place, so a tick with lists
            // of the same size does not allocate again.
            const float* const room[] = {kept.bars.data(), kept.peaks.data(), kept.scope.data()};
            ASSERT_TRUE(ui.player().visualizerFill(kept));
            EXPECT_EQ(kept.bars.data(), room[0]);
            EXPECT_EQ(kept.peaks.data(), room[1]);
            EXPECT_EQ(kept.scope.data(), room[2]);
        }
        EXPECT_EQ(ui.visualizerDetail().ends_with("no audio yet"), !bridged) << ui.visualizerDetail();
    }
}

// ---- events ----

TEST(ModernPlayerUIEvents, VolumeIsHeldToTheSlidersRange)
{
    // The event carries a fraction, while the snapshot and the settings hold percent: 0.5 becomes
    // 50, 1.7 is held to 1 and becomes 100, and -0.2 is held to 0.
    for (const auto& [level, percent] : {std::pair{0.5, 50.0}, std::pair{1.7, 100.0}, std::pair{-0.2, 0.0}}) {
        SCOPED_TRACE(level);
        Modern m;
        ModernPlayerUI& ui = m.start();
        ui.handle(ModernEvent::Volume{level});
        EXPECT_EQ(m.controller().snapshot().volume, percent);
        EXPECT_EQ(m.context->settings().volume, percent);
        // The new volume is in the settings at once, but the save is still pending. A slider drag
        // thus need not write the file for each event.
        EXPECT_TRUE(m.context->hasPendingSettingsSave());
    }
}

TEST(ModernPlayerUIEvents, OutOfRangeEventsAreDroppedWithoutARender)
{
    // One band index lies past the end and one before the start, and the station row is far beyond
    // the list, which is empty here because no genre has been picked.
    const std::vector<ModernEvent> dropped{ModernEvent::EqBand{10, 3}, ModernEvent::EqBand{-1, 3},
                                           ModernEvent::PlayStation{99}};
    for (const ModernEvent& event : dropped) {
        SCOPED_TRACE(event.description());
        Modern m;
        ModernPlayerUI& ui = m.start();
        const audio::EQSettings equalizer = m.controller().equalizer();
        const std::int64_t pushes = ui.pushes();
        // Without this unpublished change a render would find an equal state and push nothing, and
        // the unchanged counter below would prove nothing.
        m.touchSnapshot();
        ui.handle(event);
        EXPECT_EQ(ui.pushes(), pushes);
        EXPECT_EQ(m.controller().equalizer(), equalizer);
        EXPECT_EQ(m.harness.player->current(), std::nullopt);
    }
}

// unused
TEST(ModernPlayerUIEvents, SeekWithoutCanSeekOnlyRenders)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    ASSERT_FALSE(m.controller().snapshot().canSeek);
    const std::int64_t pushes = ui.pushes();
    // The counterpart of the dropped events: here the unpublished change must reach the window,
    // since a refused seek still renders. That puts the slider back in line with the real state
    // while the engine receives no seek call.
    m.touchSnapshot();
    ui.handle(ModernEvent::Seek{0.5});
    EXPECT_EQ(ui.pushes(), pushes + 1);
    EXPECT_TRUE(m.harness.player->calls().empty() || m.harness.player->calls().back().name != "seek");
}

TEST(ModernPlayerUIEvents, EqualizerEventsKeepOrClearThePresetName)
{
    // An empty preset means that the name is cleared. Switching the equalizer on keeps "Rock", a
    // changed band or preamp no longer matches the preset and clears it, and a reset names "Flat".
    struct Case {
        ModernEvent event;
        std::optional<std::string> preset;
    };
    const std::vector<Case> cases{
        {ModernEvent::EqEnabled{true}, "Rock"},
        {ModernEvent::EqBand{2, 5.5}, std::nullopt},
        {ModernEvent::Preamp{-3}, std::nullopt},
        {ModernEvent::EqReset{}, "Flat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.description());
        Modern m;
        m.settings->eqPreset = "Rock";
        ModernPlayerUI& ui = m.start();
        // The start is chosen so that each case leaves a trace: switched off, so that enabling
        // shows; band 4 raised, so that a reset has something to clear; named "Rock", so that a
        // cleared name can be told from one that was missing.
        audio::EQSettings start = m.controller().equalizer();
        start.enabled = false;
        start.bands[4] = 2;
        m.context->setEqualizer(start, std::string("Rock"));
        ui.handle(c.event);
        const audio::EQSettings& now = m.controller().equalizer();
        EXPECT_EQ(m.context->settings().eqPreset, c.preset);
        // Just the enabling event may switch the equalizer on. Moving a band, the preamp or
        // resetting leaves it off.
        EXPECT_EQ(now.enabled, std::holds_alternative<ModernEvent::EqEnabled>(c.event));
        if (std::holds_alternative<ModernEvent::EqBand>(c.event)) {
            EXPECT_FLOAT_EQ(now.bands[2], 5.5f);
        }
        if (std::holds_alternative<ModernEvent::Preamp>(c.event)) {
            EXPECT_FLOAT_EQ(now.preamp, -3.f);
        }
        if (std::holds_alternative<ModernEvent::EqReset>(c.event)) {
            EXPECT_EQ(now.bands[4], 0.f);
        }
    }
}

TEST(ModernPlayerUIEvents, TheVisualizerIntervalIsClampedAndAnEqualOneIsNotSaved)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    // The stored range runs from 5 to 600 seconds, so 3 is raised to 5 and 1000 is lowered to 600.
    // The second pair leaves 600 in the settings for the check below.
    for (const auto& [asked, stored] : {std::pair{3.0, 5.0}, std::pair{1000.0, 600.0}}) {
        ui.handle(ModernEvent::SetVisualizerInterval{asked});
        EXPECT_EQ(m.context->settings().visualizerInterval, stored);
    }
    // Advancing the fake sleeper and draining the event loop lets the save from the loop above
    // complete. The assertion confirms it, so a pending save afterwards could come only from the
    // repeated 600.
    m.sleeper->advance(2);
    playbacktest::drain();
    ASSERT_FALSE(m.context->hasPendingSettingsSave());
    ui.handle(ModernEvent::SetVisualizerInterval{600});
    EXPECT_FALSE(m.context->hasPendingSettingsSave());
}

TEST(ModernPlayerUIEvents, CycleVisualizerSkipsRotateAndStartsAfterSpectrumFromAnUnknownScene)
{
    // Rotation is a mode and not a place in the scene order, so cycling leaves it alone. An
    // unknown name counts as spectrum, and the expected scene is asked of nextScene() so that a
    // reordered scene list does not break the test.
    for (const auto& [setting, next] :
         {std::pair<std::string, std::string>{"rotate", "rotate"},
          {"no-such-scene", std::string(modernui::toString(modernui::nextScene(Visualizer::spectrum)))}}) {
        SCOPED_TRACE(setting);
        Modern m;
        m.settings->modernVisualizer = setting;
        ModernPlayerUI& ui = m.start();
        ui.handle(ModernEvent::CycleVisualizer{});
        EXPECT_EQ(m.context->settings().modernVisualizer, next);
    }
}

TEST(ModernPlayerUIEvents, PlayPauseOpensTheGenreChooserUnlessSomethingCanResume)
{
    {
        SCOPED_TRACE("nothing to resume, window hidden: the base's genre menu");
        Modern m;
        ModernPlayerUI& ui = m.start();
        ui.handle(ModernEvent::PlayPause{});
        // The menu is still waiting to open at this point, so the request itself can be inspected.
        // It is cancelled at the end of the block so that no menu opens once the event loop runs
        // again.
        ASSERT_TRUE(ui.pendingPopUp());
        EXPECT_EQ(ui.pendingPopUp()->kind, "genre");
        EXPECT_TRUE(m.commandOrigins().empty());
        ui.cancelMenuTracking();
    }
    {
        SCOPED_TRACE("a remembered genre: the toggle");
        Modern m;
        m.rememberJazz();
        ModernPlayerUI& ui = m.start();
        ui.handle(ModernEvent::PlayPause{});
        EXPECT_FALSE(ui.pendingPopUp());
        // Exactly one command, with the origin "modern", shows that the toggle went through the
        // command path and that no chooser opened in its place.
        EXPECT_EQ(m.commandOrigins(), std::vector<std::string>{"modern"});
    }
}

TEST(ModernPlayerUIEvents, PickGenreWhileMiniOpensTheBasesGenreMenu)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    // The window is shown, so it is mini mode, and not a hidden window, that rules out the popover
    // here. The fallback menu keeps the marquee anchor, as if it had been opened from the same
    // spot.
    ui.show(false);
    ui.player().setMini(true, false);
    ui.pickGenre();
    EXPECT_FALSE(ui.player().isGenrePopoverShown());
    ASSERT_TRUE(ui.pendingPopUp());
    EXPECT_EQ(ui.pendingPopUp()->kind, "genre");
    EXPECT_EQ(ui.pendingPopUp()->anchor, shell::GenreMenuAnchor::marquee);
    ui.cancelMenuTracking();
    ui.close();
}

TEST(ModernPlayerUIEvents, PopoverPicksCarryTheAnchorOfTheOpenPicker)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    // No picker is open during these three picks, so the two valid ones get the origin
    // "skin.menu". The malformed stream tag neither runs a command nor leaves a menu selection,
    // hence two entries from three events.
    ui.handle(ModernEvent::PickGenre{"jazz"});
    ui.handle(ModernEvent::PickGenre{"stream:not a stream id"});
    ui.handle(ModernEvent::PickGenre{"lofi"});
    EXPECT_EQ(m.commandOrigins(), (std::vector<std::string>{"skin.menu", "skin.menu"}))
        << "a bad stream tag is no genre either";
    ASSERT_EQ(ui.menuSelections().size(), 2u);
    // The selection records the title shown to the user, "Jazz", and not the tag "jazz" that the
    // event carried.
    EXPECT_EQ(ui.menuSelections()[0].at("item"), "Jazz");

    ui.show(false);
    // This event opens the popover with the marquee anchor, and the same pick as before now has
    // the origin "skin.marquee". The origin is thus derived from the open picker and not from the
    // event.
    ui.handle(ModernEvent::GenreMenu{QPointF(100, 100)});
    if (!ui.player().isGenrePopoverShown())
        GTEST_SKIP() << "the popover does not open on this platform";
    ui.handle(ModernEvent::PickGenre{"jazz"});
    EXPECT_EQ(m.commandOrigins().back(), "skin.marquee");
    ui.close();
}

TEST(ModernPlayerUIEvents, TwoContextMenusInOneTurnLeaveOnePendingPopUp)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    ui.handle(ModernEvent::ContextMenu{QPointF(10, 500)});
    ui.handle(ModernEvent::ContextMenu{QPointF(40, 300)});
    ASSERT_TRUE(ui.pendingPopUp());
    EXPECT_EQ(ui.pendingPopUp()->kind, "context");
    // The x of 40 belongs to the second request, so the later one replaced the earlier instead of
    // queueing behind it. A context menu has no genre anchor.
    EXPECT_EQ(ui.pendingPopUp()->point.x(), 40);
    EXPECT_EQ(ui.pendingPopUp()->anchor, std::nullopt);
    ui.cancelMenuTracking();
    EXPECT_FALSE(ui.pendingPopUp());
}

TEST(ModernPlayerUIEvents, APopoverClosingLateDoesNotCloseARealGenreMenu)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    bool stillOpen = false;
    // The timer acts while the menu is up: it delivers the late closing event, notes whether the
    // genre menu survived it, and then closes the menu itself so that the wait can end. Naming ui
    // as the context object drops the timer if the front end is destroyed first.
    QTimer::singleShot(100, &ui, [&] {
        ui.handle(ModernEvent::GenrePopoverClosed{});
        stillOpen = ui.openMenu() != nullptr && ui.openMenuKind() == "genre";
        ui.cancelMenuTracking();
    });
    ui.openGenreMenu(shell::GenreMenuAnchor::options, QPoint(50, 50));
    // The wait also ends when the menu is gone without having been seen open, so a failure shows
    // up in the check below instead of hanging until the time limit.
    EXPECT_TRUE(playbacktest::drainUntil([&] { return stillOpen || (!ui.pendingPopUp() && !ui.openMenu()); }));
    EXPECT_TRUE(stillOpen);
}

// A genre started elsewhere closes the popover in its command's turn; the window itself goes
// with the pick's drawing, at its first audio or, without one, shortly after.
TEST(ModernPlayerUIEvents, AGenreStartedElsewhereClosesThePopoverAtOnceAndItsWindowGoesWithThePicksDrawing)
{
    // Both ways for the window to go are covered: on the first audio of the new stream, and by
    // itself when no audio comes.
    for (const bool sounds : {true, false}) {
        SCOPED_TRACE(sounds ? "the pick sounds" : "the pick never sounds");
        Modern m;
        m.harness.feed = playbacktest::makeFeed({playbacktest::genre("night", "Night", 1)},
                                                {playbacktest::radio("nightowl", {"night"})});
        m.harness.hosts->map("radio.quillbox-e2e.net", {"93.184.216.34"});
        ModernPlayerUI& ui = m.start();
        // The catalog has to be loaded before "night" can be picked, so preparation is waited for
        // before the window and the popover appear.
        QCoro::waitFor(m.controller().prepare());
        ui.show(false);
        ui.pickGenre();
        if (!ui.player().isGenrePopoverShown())
            GTEST_SKIP() << "the popover does not open on this platform";
        // The widget is watched through a QPointer because the front end lets go of it while it is
        // still on screen. The pointer turns null if the widget is deleted, so it can be tested at
        // each later stage.
        QPointer<QWidget> popover = ui.player().popoverWindow();
        ASSERT_TRUE(popover && popover->isVisible());

        m.context->perform(core::RemoteCommand::genre("night"), "forwarded");
        // Closing has two stages. In the command's own turn the front end already reports no menu,
        // no kind and no popover window, although the old widget is still visible.
        EXPECT_FALSE(ui.menuIsOpen());
        EXPECT_FALSE(ui.openMenuKind());
        EXPECT_FALSE(ui.player().popoverWindow());
        EXPECT_TRUE(popover && popover->isVisible()) << "hidden only once the load is on its way";

        const auto loads = [&m] {
            const auto& calls = m.harness.player->calls();
            return std::ranges::count_if(calls, [](const auto& call) { return call.name == "load"; });
        };
        // The first audio belongs to a load, so the test waits until exactly one has reached the
        // engine before it reports sound.
        ASSERT_TRUE(playbacktest::drainUntil([&] { return loads() == 1; }));
        if (sounds)
            m.harness.player->sendFirstAudio();
        // Hidden and deleted count alike as gone. In the silent case nothing is sent, so the
        // window must disappear without help from the engine.
        EXPECT_TRUE(testsupport::spinUntil([&] { return !popover || !popover->isVisible(); }));
        EXPECT_FALSE(ui.menuIsOpen());
        ui.close();
    }
}

TEST(ModernPlayerUIEvents, AMenuShortcutReachesItsActionWhileTheGenrePopoverHasTheKeyboard)
{
    Modern m;
    // Two genres are needed: the Right key must have a neighbour to move to, and Ctrl+1 must pick
    // a particular one, the first, "night".
    m.harness.feed =
        playbacktest::makeFeed({playbacktest::genre("night", "Night", 1), playbacktest::genre("noon", "Noon", 2)},
                               {playbacktest::radio("nightowl", {"night"}), playbacktest::radio("noonday", {"noon"})});
    m.harness.hosts->map("radio.quillbox-e2e.net", {"93.184.216.34"});
    ModernPlayerUI& ui = m.start();
    shell::AppMenus menus(*m.context, m.sleeper);
    // The link is made in both directions: the front end passes keys on to the menus, and the
    // menus act on the front end. The main menu is installed after that.
    ui.setAppMenus(&menus);
    menus.setFrontEnd(&ui);
    menus.installMainMenu(true);
    QCoro::waitFor(m.controller().prepare());
    ui.show(true);
    ui.pickGenre();
    if (!ui.player().isGenrePopoverShown())
        GTEST_SKIP() << "the popover does not open on this platform";
    QPointer<QWidget> popover = ui.player().popoverWindow();
    ASSERT_TRUE(popover && popover->isVisible());
    // A key press goes to the focused child when there is one. Otherwise the popover window itself
    // receives it.
    QWidget* keys = popover->focusWidget() ? popover->focusWidget() : popover.data();

    // The popover's own keys stay its own: Right moves its highlight, no menu item runs.
    QTest::keyClick(keys, Qt::Key_Right);
    EXPECT_TRUE(ui.player().isGenrePopoverShown());
    // The log is still empty here, so the command found after the next key press can only come
    // from Ctrl+1.
    EXPECT_TRUE(m.metrics("command").empty());

    QTest::keyClick(keys, Qt::Key_1, Qt::ControlModifier);
    const auto commands = m.metrics("command");
    ASSERT_FALSE(commands.empty()) << "Ctrl+1 did not reach the Genre menu";
    EXPECT_EQ(commands.back().value("command", ""), "quillbox://genre/night");
    // The origin "menu" separates the Genre menu's item from a pick in the popover, which would
    // have carried the popover's own anchor.
    EXPECT_EQ(commands.back().value("origin", ""), "menu");
    EXPECT_FALSE(ui.player().isGenrePopoverShown());
    const auto loads = [&m] {
        const auto& calls = m.harness.player->calls();
        return std::ranges::count_if(calls, [](const auto& call) { return call.name == "load"; });
    };
    ASSERT_TRUE(playbacktest::drainUntil([&] { return loads() == 1; }));
    m.harness.player->sendFirstAudio();
    EXPECT_TRUE(testsupport::spinUntil([&] { return !popover || !popover->isVisible(); }));
    ui.close();
    // The menus are a local declared after the fixture and are destroyed first, so the front end
    // must drop its pointer to them before this scope ends.
    ui.setAppMenus(nullptr);
}

TEST(ModernPlayerUIEvents, TheCloseEventQuitsThroughTheRoot)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    std::vector<std::string> reasons;
    // The hook replaces the real quit and just records the reason. The front end asks the root to
    // quit and stays open itself; closing it is left to the root, which is why isClosed() is still
    // false.
    m.context->onQuit = [&reasons](const std::string& reason) { reasons.push_back(reason); };
    ui.handle(ModernEvent::Close{});
    EXPECT_EQ(reasons, std::vector<std::string>{"main window closed"});
    EXPECT_FALSE(ui.isClosed());
}

// ---- the View and Visualizer menus ----

TEST(ModernPlayerUIMenus, TheViewItemsTheirKeysAndChecks)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    QMenu parent;
    // The panel is opened before the items are built, because their checks reflect the window's
    // state at that moment.
    ui.player().setPanel(ModernPanel::stations, true, false);
    std::vector<QAction*> items = ui.viewItems(parent);
    QList<QAction*> list(items.begin(), items.end());
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Appearance", "Tint", "-", "Equalizer", "Stations", "Mini Player",
                                                      "Always on Top", "-", "Time Remaining", "Visualizer"}));
    for (const auto& [title, key] : {std::pair{"Equalizer", "Ctrl+Alt+G"}, std::pair{"Stations", "Ctrl+Alt+E"},
                                     std::pair{"Mini Player", "Ctrl+Alt+W"}, std::pair{"Always on Top", "Ctrl+Alt+A"}})
        EXPECT_EQ(findItem(items, title)->shortcut(), QKeySequence(key)) << title;
    EXPECT_TRUE(findItem(items, "Time Remaining")->shortcut().isEmpty());
    EXPECT_TRUE(findItem(items, "Stations")->isChecked());

    ui.player().setMini(true, false);
    // Built again instead of reusing the first list, since the checks are taken when the items are
    // made.
    items = ui.viewItems(parent);
    EXPECT_FALSE(findItem(items, "Stations")->isChecked()) << "no card shows in mini mode";
    EXPECT_TRUE(findItem(items, "Mini Player")->isChecked());
    findItem(items, "Time Remaining")->trigger();
    EXPECT_TRUE(m.context->settings().timeRemaining);
}

TEST(ModernPlayerUIMenus, TheVisualizerMenuSectionsAndRotation)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    const auto menu = ui.modernVisualizerMenu();
    std::vector<std::string> headers;
    for (const QAction* item : menu->actions()) {
        // Section headers are recognised by being disabled. A scene item that was disabled would
        // turn up in this list too.
        if (!item->isEnabled())
            headers.push_back(shell::MenuItem::title(*item));
    }
    EXPECT_EQ(headers,
              (std::vector<std::string>{"Meters & Hi-Fi", "Shapes", "Liquid Light", "Places", "Characters & Games"}));
    const QMenu* rotation = submenu(*menu, "Rotate Every");
    ASSERT_TRUE(rotation);
    EXPECT_EQ(titles(rotation->actions()),
              (std::vector<std::string>{"10 Seconds", "20 Seconds", "30 Seconds", "1 Minute"}));
    // The rotation, effect and background checks sit in submenus, which checkedTitles() does not
    // enter, so the default scene is the one title expected here.
    EXPECT_EQ(checkedTitles(*menu), std::vector<std::string>{"Spectrum"});
    EXPECT_EQ(titles(submenu(*menu, "Effect")->actions()), (std::vector<std::string>{"None", "VHS", "Kaleidoscope"}));
    EXPECT_EQ(titles(submenu(*menu, "Background")->actions()),
              (std::vector<std::string>{"Genre", "Window", "Cycle", "Source"}));
}

TEST(ModernPlayerUIMenus, ChecksFollowTheSettingsWithFallbacks)
{
    struct Case {
        double interval;
        std::string scene;
        std::string effect;
        std::vector<std::string> rotation;
        std::string checkedScene;
        std::string checkedEffect;
    };
    // An interval of 20.4 still checks "20 Seconds", while 25 is near none of the four choices and
    // checks nothing. An unknown scene shows as Spectrum, and "VHS" in capitals is not the stored
    // name "vhs", so the effect shows as None.
    const std::vector<Case> cases{
        {20.4, "tunnel", "vhs", {"20 Seconds"}, "Tunnel", "VHS"},
        {25, "no-such-scene", "VHS", {}, "Spectrum", "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Modern m;
        m.settings->visualizerInterval = c.interval;
        m.settings->modernVisualizer = c.scene;
        m.settings->visualizerEffect = c.effect;
        ModernPlayerUI& ui = m.start();
        const auto menu = ui.modernVisualizerMenu();
        EXPECT_EQ(checkedTitles(*submenu(*menu, "Rotate Every")), c.rotation);
        EXPECT_EQ(checkedTitles(*menu), std::vector<std::string>{c.checkedScene});
        EXPECT_EQ(checkedTitles(*submenu(*menu, "Effect")), std::vector<std::string>{c.checkedEffect});
    }
}

TEST(ModernPlayerUIMenus, ActionsCheckTheRepresentedObject)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    const playback::AppSettings before = m.context->settings();
    // An integer is the wrong kind of data for these six handlers, and the null action stands for
    // a call without a sender. Both must return without touching the settings.
    QAction wrong;
    wrong.setData(42);
    for (auto action : {&ModernPlayerUI::appearanceChosen, &ModernPlayerUI::tintChosen, &ModernPlayerUI::areaTintChosen,
                        &ModernPlayerUI::modernVisualizerChosen, &ModernPlayerUI::visualizerEffectChosen,
                        &ModernPlayerUI::artworkColorsChosen}) {
        (ui.*action)(&wrong);
        (ui.*action)(nullptr);
    }
    // The interval handler expects a number, so here the wrong kind is a string, even one that
    // reads as a valid interval. It must be refused and not converted.
    wrong.setData(QStringLiteral("60"));
    ui.visualizerIntervalChosen(&wrong);
    // Comparing the whole settings object catches a handler that writes to some field other than
    // its own.
    EXPECT_EQ(m.context->settings(), before);

    const auto menu = ui.modernVisualizerMenu();
    // The counter is read after the menu is built, so the single push counted below belongs to the
    // triggered item.
    const std::int64_t pushes = ui.pushes();
    findItem(submenu(*menu, "Rotate Every")->actions(), "1 Minute")->trigger();
    EXPECT_EQ(m.context->settings().visualizerInterval, 60);
    EXPECT_EQ(ui.pushes(), pushes + 1) << "the new interval reaches the window";
}

// ---- automation ----

TEST(ModernPlayerUIAutomation, StepAnswers)
{
    Modern m;
    m.settings->modernVisualizer = "off";
    ModernPlayerUI& ui = m.start();
    // Runs one step as a scenario of its own and returns its single result, so an answer cannot
    // depend on the steps before it in the same run.
    const auto run = [&ui](Step step) {
        return uibasetest::runScenario(ui, uibasetest::performSteps(ui, {std::move(step)})).front();
    };
    using Result = shell::PlayerFrontEnd::StepResult;
    EXPECT_EQ(run(Step::DragSlider{"band10", 3, "main"}), (Result{false, "unknown slider band10"}));
    EXPECT_EQ(run(Step::DragSlider{"treble", 3, "main"}), (Result{false, "unknown slider treble"}));
    EXPECT_EQ(run(Step::LoadSkin{"blue.wsz", false}), (Result{false, "loadSkin goes through the host"}));
    EXPECT_EQ(run(Step::PressControl{"warp", "main"}), (Result{false, "unknown control warp"}));
    EXPECT_EQ(run(Step::PlayRow{99}), (Result{false, "no station row 99"}));
    // The gain scale has 0 dB in the middle at 0.5 and 12 dB at the top at 1. A value of -20 lies
    // below the bottom and is held to 0 instead of giving a negative fraction.
    for (const auto& [decibels, fraction] : {std::pair{12.0, 1.0}, std::pair{-20.0, 0.0}, std::pair{0.0, 0.5}})
        EXPECT_EQ(ModernPlayerUI::gainFraction(decibels), fraction) << decibels;

    const nlohmann::json report = ui.automationReport();
    EXPECT_EQ(report["skinId"], "modern");
    EXPECT_EQ(report["skinClass"], "modern");
    EXPECT_EQ(report["visualizer"]["scene"], "none") << "the visualizer is off";
    testsupport::TempDir dir;
    // The window was not shown in this test, so the capture has to answer with an error text and
    // not with an empty picture.
    const auto picture = ui.snapshot(dir / "off-screen.png");
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error(), "the window could not be captured (is it on screen?)");
}

TEST(ModernPlayerUIAutomation, GenreChoicesGoThroughThePopover)
{
    using Result = shell::PlayerFrontEnd::StepResult;
    using shell::GenreMenuChoice;
    Modern m;
    ModernPlayerUI& ui = m.start();
    ui.show(false);
    // The selection is a coroutine and runs through the scenario helper, unlike choose() further
    // down, which acts on a popover that is already open and answers directly.
    const auto select = [&ui](GenreMenuChoice choice) {
        return uibasetest::runScenario(ui, ui.automationSelect(std::move(choice)));
    };
    // A disabled choice fails with the reason the item gives to the user, and the popover opened
    // to look for it does not stay behind.
    EXPECT_EQ(select(GenreMenuChoice::favourites()),
              (Result{false, "Favourites is disabled (Press Ctrl+F while a stream plays to add it)"}));
    EXPECT_FALSE(ui.player().isGenrePopoverShown());
    EXPECT_EQ(select(GenreMenuChoice::genre(shelltest::genreID("jazz"))),
              (Result{true, "Jazz through the genre popover (marquee)"}));
    EXPECT_EQ(m.commandOrigins(), std::vector<std::string>{"skin.marquee"});

    // Opened by hand this time, because choose() looks up titles in the chooser on screen. An
    // unknown title is reported and leaves the popover open, so the next call can still pick from
    // it.
    ui.pickGenre();
    ASSERT_TRUE(ui.player().isGenrePopoverShown());
    EXPECT_EQ(ui.choose("Nothing Like It"), (Result{false, "no item Nothing Like It in the genre popover"}));
    EXPECT_EQ(ui.choose("Lo-Fi Beats"), (Result{true, "Lo-Fi Beats through the genre popover (marquee)"}));

    // Shutting down, the front end opens no chooser at all.
    auto shutdown = m.context->shutdown();
    QCoro::waitFor(std::move(shutdown));
    EXPECT_EQ(select(GenreMenuChoice::surprise()), (Result{false, "the genre menu did not open"}));
    ui.close();
}

// ---- closing ----

TEST(ModernPlayerUI, CloseForgetsTheObserversAndNoSnapshotArrivesAfterIt)
{
    Modern m;
    ModernPlayerUI& ui = m.start();
    // Both observers are registered by construction. This is asserted first, since their absence
    // after close() would otherwise prove nothing.
    ASSERT_TRUE(ui.snapshotObserver() && ui.availabilityObserver());
    ui.close();
    EXPECT_TRUE(ui.isClosed());
    EXPECT_TRUE(fs::exists(m.context->paths().appSupport / "modern-layout.json")) << "closing saves the layout";
    EXPECT_FALSE(ui.snapshotObserver());
    EXPECT_FALSE(ui.availabilityObserver());
    // A second close must be harmless, as the front end may be closed by hand and then again when
    // it is torn down.
    ui.close();
    // Both routes to the window are tried after closing: a published snapshot, which no observer
    // should pass on, and a direct render(), which must return without a push.
    const std::int64_t pushes = ui.pushes();
    m.setCurrent("yt:jazzmix0001", picker::PlaybackPhase::playing);
    m.publish([](playback::PlayerSnapshot& s) { s.stream->title = "After Closing"; });
    ui.render(std::nullopt);
    EXPECT_EQ(ui.pushes(), pushes);
    EXPECT_FALSE(ui.player().window().isVisible());
}

} // namespace moderntest
