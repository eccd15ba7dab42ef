// The player UI base's pop-up machinery, genre choices, hover, watchdog and automation steps,
// driven by real menus in their own loops on the offscreen platform.
#include <QAction>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

#include "CatalogIDs.hpp"
#include "Core/RemoteCommand.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Support/TestSupport.hpp"
#include "UIBaseTestContext.hpp"
#include "UIBaseTestUI.hpp"

namespace {

using shell::GenreMenuAnchor;
using shell::GenreMenuChoice;
using shell::PlayerUIBase;
using shell::ShellAutomationScript;
using MenuKind = ShellAutomationScript::MenuKind;
using Step = ShellAutomationScript::SkinStep;
using StepResult = PlayerUIBase::StepResult;
using uibasetest::runScenario;
using uibasetest::TestContext;
using uibasetest::TestUI;

using shelltest::genreID;

// Reads the origin of each recorded "command" metric, in the order the harness returns them. A
// line without that field gives an empty string, so it still counts as an entry and makes a
// comparison with the expected list fail instead of going unnoticed.
std::vector<std::string> origins(TestContext& t)
{
    std::vector<std::string> result;
    for (const auto& line : t.harness.metrics("command"))
        result.push_back(line.value("origin", ""));
    return result;
}

// Finds an item by the choice decoded from the action, not by its title, so a changed label does
// not break the lookup. Only the menu's own actions are searched, not those of submenus. The
// result is null when the genre is absent, so callers assert on it before use.
QAction* genreItem(QMenu& menu, const std::string& genre)
{
    for (QAction* item : menu.actions()) {
        if (GenreMenuChoice::fromAction(item) == GenreMenuChoice::genre(genreID(genre)))
            return item;
    }
    return nullptr;
}

// Works like genreItem for the one choice that names no genre, and gives null when the menu lacks
// it.
QAction* surpriseItem(QMenu& menu)
{
    for (QAction* item : menu.actions()) {
        if (GenreMenuChoice::fromAction(item) == GenreMenuChoice::surprise())
            return item;
    }
    return nullptr;
}

TEST(PlayerUIBase, AGenreChosenFromTheMarqueeMenuCarriesItsAnchor)
{
    // The context is declared before the UI built on it, so it is destroyed after the UI. The
    // tests below keep this order.
    TestContext t;
    TestUI ui(*t.context, true);

    // The steps run as a coroutine because a popped-up menu sits in its own loop. Awaiting the
    // open step lets that loop start, so choose finds an open menu. Both results are handed out
    // and checked after the run: the ASSERT macros contain a plain return, which a coroutine may
    // not have.
    auto scenario = [&]() -> QCoro::Task<std::pair<StepResult, StepResult>> {
        Step open = Step::OpenGenreMenu{GenreMenuAnchor::marquee};
        auto task = ui.perform(std::move(open));
        const StepResult opened = co_await std::move(task);
        co_return std::pair{opened, ui.choose("Jazz")};
    };
    const auto [opened, chosen] = runScenario(ui, scenario());
    EXPECT_EQ(opened, (StepResult{true, std::nullopt}));
    EXPECT_EQ(chosen, (StepResult{true, "Jazz through the genre menu (marquee)"}));
    ASSERT_EQ(ui.menuSelections().size(), 1u);
    // A selection records both the visible title and the id: the item is "Jazz" while genre and
    // choice are "jazz". The anchor is the one given to the open step, not something derived from
    // the item.
    EXPECT_EQ(ui.menuSelections()[0],
              (PlayerUIBase::Selection{
                  {"menu", "genre"}, {"item", "Jazz"}, {"anchor", "marquee"}, {"genre", "jazz"}, {"choice", "jazz"}}));
    // The anchor also decides the origin of the command: marquee gives "skin.marquee", and the
    // next test shows "skin.menu" for a menu without an anchor.
    EXPECT_EQ(origins(t), std::vector<std::string>{"skin.marquee"});
    // The menu's loop may still be unwinding when the scenario returns, so the depth is polled
    // with events running instead of being read once.
    EXPECT_TRUE(testsupport::spinUntil([&] { return ui.trackingDepth() == 0; }));
    EXPECT_FALSE(ui.menuIsOpen());
    // In automation every opened genre picker is recorded with its dump.
    ASSERT_EQ(ui.openedMenus().size(), 1u);
    EXPECT_EQ(ui.openedMenus()[0]["kind"], "genre");
    EXPECT_EQ(ui.openedMenus()[0]["anchor"], "marquee");
    EXPECT_TRUE(ui.openedMenus()[0]["genreMenu"].is_array());
    EXPECT_FALSE(ui.openedMenus()[0]["genreMenu"].empty());
}

TEST(PlayerUIBase, AGenreChosenWithoutAnAnchorReportsTheMenuOrigin)
{
    TestContext t;
    TestUI ui(*t.context, false);
    // The menu is built but not popped up, so there is no anchor to report. The handle has to stay
    // in scope while the item is used, because the raw action pointer belongs to the menu.
    const auto menu = ui.genreMenu();
    QAction* jazz = genreItem(*menu, "jazz");
    ASSERT_NE(jazz, nullptr);
    // Triggering the action takes the same path as a click without entering a menu loop. The
    // command and the selection are there when the call returns, which is why nothing is awaited
    // or polled here.
    jazz->trigger();
    EXPECT_EQ(origins(t), std::vector<std::string>{"skin.menu"});
    ASSERT_EQ(ui.menuSelections().size(), 1u);
    // A missing anchor is written as "-" and the key is kept, so readers of the selections can
    // rely on it being present.
    EXPECT_EQ(ui.menuSelections()[0].at("anchor"), "-");
    // Outside automation nothing records opened menus.
    EXPECT_TRUE(ui.openedMenus().empty());
}

TEST(PlayerUIBase, ASecondMenuWaitsForTheFirstLoopToReturn)
{
    TestContext t;
    TestUI ui(*t.context, false);

    // The flags are taken at exact moments inside the coroutine and judged afterwards, when the
    // state they describe has already changed.
    struct Seen {
        bool firstOpen = false;
        bool closedAtOnce = false;
        bool pending = false;
        bool secondOpen = false;
    };
    auto scenario = [&]() -> QCoro::Task<Seen> {
        Seen seen;
        ui.openGenreMenu(GenreMenuAnchor::marquee, std::nullopt);
        seen.firstOpen = co_await ui.waitForMenu(MenuKind::genre, 3);
        // Asking for a second menu closes the first at once, but the first loop is still on the
        // stack, so the new menu is stored as pending. There is no await before the next two
        // reads, so nothing can run in between and turn the pending menu into an open one.
        ui.popUp(ui.visualizerMenu(), {}, "visualizer", std::nullopt);
        seen.closedAtOnce = !ui.menuIsOpen();
        seen.pending = ui.pendingPopUp().has_value();
        // Waiting for any kind would also be satisfied by the genre menu, so the kind is read as
        // well and folded into secondOpen below.
        seen.secondOpen = co_await ui.waitForMenu(MenuKind::any, 3);
        const bool visualizer = ui.openMenuKind() == "visualizer";
        // The second menu also runs a loop. Without this cancel it would stay open and the depth
        // checked at the end would not come back to zero.
        ui.cancelMenuTracking();
        seen.secondOpen = seen.secondOpen && visualizer;
        co_return seen;
    };
    const Seen seen = runScenario(ui, scenario());
    EXPECT_TRUE(seen.firstOpen);
    EXPECT_TRUE(seen.closedAtOnce);
    EXPECT_TRUE(seen.pending);
    EXPECT_TRUE(seen.secondOpen);
    EXPECT_TRUE(testsupport::spinUntil([&] { return ui.trackingDepth() == 0; }));
}

TEST(PlayerUIBase, APopUpAfterShutDownIsDropped)
{
    TestContext t;
    TestUI ui(*t.context, false);
    QCoro::waitFor(t.context->shutdown());
    ASSERT_TRUE(t.context->isShutDown());
    ui.openGenreMenu(GenreMenuAnchor::marquee, std::nullopt);
    // The request is refused outright, not kept for later. The short wait that follows gives the
    // event loop 0.2 s in which a delayed opening would show itself.
    EXPECT_FALSE(ui.pendingPopUp());
    EXPECT_FALSE(runScenario(ui, ui.waitForMenu(MenuKind::any, 0.2)));
}

TEST(PlayerUIBase, AMenuWaitWithAVeryLongTimeoutLastsUntilTheMenuOpens)
{
    TestContext t;
    TestUI ui(*t.context, false);
    // Both flags live outside the coroutine because the timer callback shares them: returned tells
    // the callback whether the wait has already ended.
    bool returned = false;
    bool waitedAWhile = false;
    auto scenario = [&]() -> QCoro::Task<bool> {
        // 1e308 seconds is a valid double but far more than an integer count of milliseconds or
        // nanoseconds can hold. If such a conversion wrapped round, the wait could end at once;
        // returned would then be true when the timer fires and the test would fail.
        const bool opened = co_await ui.waitForMenu(MenuKind::genre, 1e308);
        returned = true;
        ui.cancelMenuTracking();
        co_return opened;
    };
    // Several polls later the wait is still on; the menu opening ends it.
    QTimer::singleShot(std::chrono::milliseconds(300), [&] {
        // The flag has to be read before the menu is opened, since the opening is what ends the
        // wait.
        waitedAWhile = !returned;
        ui.openGenreMenu(GenreMenuAnchor::marquee, std::nullopt);
    });
    EXPECT_TRUE(runScenario(ui, scenario()));
    EXPECT_TRUE(waitedAWhile);
    EXPECT_TRUE(testsupport::spinUntil([&] { return ui.trackingDepth() == 0; }));
}

TEST(PlayerUIBase, ARestOfAtLeastThreeTenthsOnAGenrePreresolvesItOnce)
{
    TestContext t;
    // Time for the hover delay moves only when the test advances this sleeper, so the limits can
    // be approached closely without real waiting. The UI and the test share it.
    auto sleeper = std::make_shared<core::ManualSleeper>();
    TestUI ui(*t.context, false, sleeper);
    const auto menu = ui.genreMenu();
    QAction* jazz = genreItem(*menu, "jazz");
    QAction* lofi = genreItem(*menu, "lofi");
    QAction* surprise = surpriseItem(*menu);
    ASSERT_TRUE(jazz && lofi && surprise);

    // A short rest, then another entry: nothing for the first.
    ui.menuWillHighlight(menu.get(), lofi);
    // 0.2 s is below the 0.3 s limit. Draining runs whatever the advance made ready, so a
    // pre-resolve started too early would show up in the list.
    sleeper->advance(0.2);
    playbacktest::drain();
    ui.menuWillHighlight(menu.get(), jazz);
    // The rest is counted afresh for each entry. Had the 0.2 s on the first genre carried over,
    // the sum would be 0.49 s and something would already be resolved; counted from this highlight
    // it is 0.29 s, still too short.
    sleeper->advance(0.29);
    playbacktest::drain();
    EXPECT_TRUE(ui.preresolved.empty());
    // 0.29 + 0.01 reaches the 0.3 s limit, which counts as long enough. The work then continues
    // through the event loop, so the result is polled for.
    sleeper->advance(0.01);
    EXPECT_TRUE(testsupport::spinUntil([&] { return !ui.preresolved.empty(); }));
    // Five more seconds on the same entry must not resolve it again: the list still holds jazz
    // once, and no lofi from the first short rest.
    sleeper->advance(5);
    playbacktest::drain();
    EXPECT_EQ(ui.preresolved, std::vector<catalog::GenreID>{genreID("jazz")});

    // Surprise Me cancels a pending pre-resolve and starts none; so does a disabled genre.
    ui.menuWillHighlight(menu.get(), lofi);
    ui.menuWillHighlight(menu.get(), surprise);
    // The item is disabled after its earlier highlight, so the next one tests the enabled state at
    // the time of hovering. The size of 1 checked below is the jazz entry from before.
    lofi->setEnabled(false);
    ui.menuWillHighlight(menu.get(), lofi);
    sleeper->advance(1);
    playbacktest::drain();
    EXPECT_EQ(ui.preresolved.size(), 1u);

    // The same for pickers that are not menus.
    ui.genreHighlighted(GenreMenuChoice::genre(genreID("lofi")));
    // An empty choice means that nothing is highlighted any more. It cancels the rest begun by the
    // line before, so the full second that follows resolves nothing.
    ui.genreHighlighted(std::nullopt);
    sleeper->advance(1);
    playbacktest::drain();
    EXPECT_EQ(ui.preresolved.size(), 1u);
}

TEST(PlayerUIBase, InAutomationAMenuLeftOpenIsClosedAfterFifteenSeconds)
{
    TestContext t;
    auto sleeper = std::make_shared<core::ManualSleeper>();
    TestUI ui(*t.context, true, sleeper);
    playbacktest::LogCapture logs;

    // The optional separates two failures: empty means that the menu did not open at all, false
    // means that it was closed before its time.
    auto scenario = [&]() -> QCoro::Task<std::optional<bool>> {
        Step open = Step::OpenGenreMenu{GenreMenuAnchor::options};
        auto task = ui.perform(std::move(open));
        const StepResult opened = co_await std::move(task);
        if (!opened.ok)
            co_return std::nullopt;
        sleeper->advance(14.9);
        // No presets menu is opened here, so this wait runs out and serves as a pause of 0.05 s.
        // It lets the event loop act on the 14.9 s just advanced; a watchdog with a shorter limit
        // would have closed the menu by the next line.
        co_await ui.waitForMenu(MenuKind::presets, 0.05);
        const bool openBefore = ui.menuIsOpen();
        // 14.9 + 0.1 makes the 15 s. The scenario does not cancel the menu itself, so the closing
        // awaited below can be put down to the watchdog, and the log line confirms it.
        sleeper->advance(0.1);
        co_return openBefore;
    };
    const std::optional<bool> openBefore = runScenario(ui, scenario());
    ASSERT_TRUE(openBefore);
    EXPECT_TRUE(*openBefore);
    EXPECT_TRUE(testsupport::spinUntil([&] { return !ui.menuIsOpen() && ui.trackingDepth() == 0; }));
    EXPECT_TRUE(logs.contains("automation: closing a menu left open for 15 s", "ui"));
}

TEST(PlayerUIBase, OutsideAutomationNoWatchdogClosesAMenu)
{
    TestContext t;
    auto sleeper = std::make_shared<core::ManualSleeper>();
    TestUI ui(*t.context, false, sleeper);

    auto scenario = [&]() -> QCoro::Task<bool> {
        ui.pickGenre();
        if (!co_await ui.waitForMenu(MenuKind::genre, 3))
            co_return false;
        // Sixty seconds is four times the automation limit. The wait for a presets menu is again
        // only a pause, and the explicit cancel is needed because no watchdog will end this menu's
        // loop.
        sleeper->advance(60);
        co_await ui.waitForMenu(MenuKind::presets, 0.1);
        const bool stillOpen = ui.menuIsOpen();
        ui.cancelMenuTracking();
        co_return stillOpen;
    };
    EXPECT_TRUE(runScenario(ui, scenario()));
    // The menu being open does not prove that no watchdog was armed; an empty sleeper does, as no
    // sleep is left behind on it.
    EXPECT_EQ(sleeper->pendingCount(), 0u);
}

TEST(PlayerUIBase, TheFirstLaunchOpeningUsesTheAutoAnchorAndRecordsIt)
{
    TestContext t;
    TestUI ui(*t.context, true);

    auto scenario = [&]() -> QCoro::Task<std::tuple<bool, StepResult, StepResult>> {
        ui.automationWillStart(true);
        // autoKind matches a genre menu only if it opened by itself. The step after it asks for
        // the plain genre kind, which accepts the same menu, and its note names the anchor as
        // "auto".
        const bool autoOpen = co_await ui.waitForMenu(MenuKind::autoKind, 3);
        Step waitStep = Step::WaitForMenu{MenuKind::genre, 1};
        auto waitTask = ui.perform(std::move(waitStep));
        const StepResult wait = co_await std::move(waitTask);
        Step cancelStep = Step::CancelMenu{};
        auto cancelTask = ui.perform(std::move(cancelStep));
        const StepResult cancel = co_await std::move(cancelTask);
        co_return std::tuple{autoOpen, wait, cancel};
    };
    const auto [autoOpen, wait, cancel] = runScenario(ui, scenario());
    EXPECT_TRUE(autoOpen);
    EXPECT_EQ(wait, (StepResult{true, "genre menu open (auto)"}));
    EXPECT_EQ(cancel, (StepResult{true, std::nullopt}));
    EXPECT_TRUE(ui.menuAutoOpened());
    // The opening is also stored in the settings, apart from the flag in the UI and the entry in
    // the report.
    EXPECT_TRUE(t.context->settings().genreMenuShown);
    EXPECT_EQ(ui.menuReport()["menuAutoOpened"], true);
    EXPECT_EQ(ui.menuReport()["openedMenus"][0]["anchor"], "auto");
}

TEST(PlayerUIBase, AGenreStartedElsewhereClosesTheGenreMenuAndCancelsTheFirstLaunchOpening)
{
    TestContext t;
    TestUI ui(*t.context, false);
    const auto forwarded = [&](core::RemoteCommand command) { t.context->perform(command, "forwarded"); };
    auto scenario = [&]() -> QCoro::Task<std::vector<bool>> {
        ui.openGenreMenuSoon();
        const bool opened = co_await ui.waitForMenu(MenuKind::autoKind, 30);
        // A command that starts nothing leaves the menu open; one that starts a genre closes it.
        forwarded(core::RemoteCommand(core::RemoteCommand::Kind::pause));
        // Pausing starts no genre, so the menu has to survive it. This is the control for the next
        // command, which closes the menu before perform returns: the closed flag is read with no
        // await in between.
        const bool keptOpen = ui.isMenuOpen(MenuKind::genre);
        forwarded(core::RemoteCommand::genre("jazz"));
        const bool closed = !ui.menuIsOpen();
        // A genre that starts before the first-launch opening is due: the menu never opens (the
        // wait outlasts the half second the opening is armed for).
        ui.openGenreMenuSoon();
        // The opening is only armed by the call before, and with no await in between its timer
        // cannot fire first. The 1.5 s wait is three times the half second, so an opening that had
        // not been cancelled would be seen.
        forwarded(core::RemoteCommand::genre("lofi"));
        const bool openedLater = co_await ui.waitForMenu(MenuKind::any, 1.5);
        co_return std::vector<bool>{opened, keptOpen, closed, openedLater};
    };
    EXPECT_EQ(runScenario(ui, scenario()), (std::vector<bool>{true, true, true, false}));
    EXPECT_TRUE(testsupport::spinUntil([&] { return ui.trackingDepth() == 0; }));
    EXPECT_EQ(t.context->controller().snapshot().genre, genreID("lofi"));
    EXPECT_FALSE(ui.openMenuKind());
}

TEST(PlayerUIBase, WaitingForTheAutoOpeningIgnoresAMarqueeMenu)
{
    TestContext t;
    TestUI ui(*t.context, false);
    auto scenario = [&]() -> QCoro::Task<std::pair<bool, bool>> {
        ui.pickGenre();
        const bool any = co_await ui.waitForMenu(MenuKind::any, 3);
        // The marquee menu is still open during this wait, so the false result comes from its
        // anchor and not from a missing menu.
        const bool automatic = co_await ui.waitForMenu(MenuKind::autoKind, 0.2);
        ui.cancelMenuTracking();
        co_return std::pair{any, automatic};
    };
    const auto [any, automatic] = runScenario(ui, scenario());
    EXPECT_TRUE(any);
    EXPECT_FALSE(automatic);
    EXPECT_FALSE(ui.menuAutoOpened());
}

TEST(PlayerUIBase, StepNotesForMenusThatAreNotThere)
{
    TestContext t;
    TestUI ui(*t.context, true);
    // A failed step does not end the sequence: each step yields its own result, in order. The
    // notes print the timeout in seconds with at least one decimal, so 1 becomes "1.0" and 0.25
    // stays as it is.
    const auto results = runScenario(
        ui, performSteps(ui, {Step::WaitForMenu{MenuKind::genre, 1}, Step::WaitForMenu{MenuKind::presets, 0.25},
                              Step::SelectMenuItem{"Jazz"}, Step::SelectMenuBarItem{"Controls/Play"}}));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0], (StepResult{false, "no genre menu within 1.0 s"}));
    EXPECT_EQ(results[1], (StepResult{false, "no presets menu within 0.25 s"}));
    EXPECT_EQ(results[2], (StepResult{false, "no menu is open"}));
    EXPECT_EQ(results[3], (StepResult{false, "no menu-bar item Controls/Play"}));
}

TEST(PlayerUIBase, TheContextMenuStepOpensWithTheGenreMenuInside)
{
    TestContext t;
    TestUI ui(*t.context, true);
    // The second step fails on purpose. An unknown item leaves the menu open, which is what lets
    // the third step choose from it. The slash in the third path separates a submenu from the item
    // inside it, and the note names only the item.
    const auto results =
        runScenario(ui, performSteps(ui, {Step::OpenGenreMenu{GenreMenuAnchor::contextMenu},
                                          Step::SelectMenuItem{"Nowhere"}, Step::SelectMenuItem{"Genre/Lo-Fi Beats"}}));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], (StepResult{true, "context menu (Genre \u25b8 inside)"}));
    EXPECT_EQ(results[1], (StepResult{false, "no item Nowhere in the context menu"}));
    EXPECT_EQ(results[2], (StepResult{true, "Lo-Fi Beats through the context menu (contextMenu)"}));
    // A single origin shows that the failed choice sent no command.
    EXPECT_EQ(origins(t), std::vector<std::string>{"skin.contextMenu"});
    ASSERT_EQ(ui.openedMenus().size(), 1u);
    EXPECT_EQ(ui.openedMenus()[0]["kind"], "context");
    EXPECT_TRUE(ui.openedMenus()[0]["genreMenu"].is_array());
}

TEST(PlayerUIBase, ChoosingADisabledItemClosesTheMenuAndSaysWhy)
{
    TestContext t;
    // With no current stream there is no link to copy, so the item exists but is disabled. That is
    // a different case from an unknown item: here the menu is closed, as the last check confirms.
    t.setCurrent("", picker::PlaybackPhase::idle);
    TestUI ui(*t.context, true);
    auto scenario = [&]() -> QCoro::Task<StepResult> {
        Step open = Step::OpenGenreMenu{GenreMenuAnchor::contextMenu};
        auto task = ui.perform(std::move(open));
        co_await std::move(task);
        co_return ui.choose("Copy Link");
    };
    EXPECT_EQ(runScenario(ui, scenario()), (StepResult{false, "Copy Link is disabled"}));
    EXPECT_TRUE(testsupport::spinUntil([&] { return !ui.menuIsOpen() && ui.trackingDepth() == 0; }));
}

TEST(PlayerUIBase, AutomationSelectOpensTheGenreMenuWhenNoneIsOpen)
{
    TestContext t;
    TestUI ui(*t.context, true);
    // No menu is open, so the call first opens the genre menu with the marquee anchor and then
    // chooses by id. The note still shows the title, "Lo-Fi Beats" for lofi.
    const StepResult result = runScenario(ui, ui.automationSelect(GenreMenuChoice::genre(genreID("lofi"))));
    EXPECT_EQ(result, (StepResult{true, "Lo-Fi Beats through the genre menu (marquee)"}));
    EXPECT_EQ(origins(t), std::vector<std::string>{"skin.marquee"});
    // A predicate that matches nothing leaves the menu open.
    auto scenario = [&]() -> QCoro::Task<std::pair<StepResult, bool>> {
        ui.pickGenre();
        co_await ui.waitForMenu(MenuKind::genre, 3);
        // This form of choose tests each action with a predicate, and the text serves only as the
        // name in the note. As with an unknown title, no match leaves the menu open, so it has to
        // be cancelled by hand.
        const StepResult none = ui.choose([](const QAction&) { return false; }, "stream:yt:none");
        const bool open = ui.menuIsOpen();
        ui.cancelMenuTracking();
        co_return std::pair{none, open};
    };
    const auto [none, open] = runScenario(ui, scenario());
    EXPECT_EQ(none, (StepResult{false, "no item stream:yt:none"}));
    EXPECT_TRUE(open);
}

TEST(PlayerUIBase, ADumpListsTheEntryPointsAndTheirAgreement)
{
    TestContext t;
    TestUI ui(*t.context, true);
    const StepResult result = runScenario(ui, ui.perform(Step::DumpMenus{"x"}));
    EXPECT_EQ(result, (StepResult{true, std::nullopt}));
    ASSERT_EQ(ui.menuDumps().size(), 1u);
    const nlohmann::json& dump = ui.menuDumps()[0];
    // Only the entry points the UI can build alone are listed, because no menus object was set.
    // The menu bar and the dock are left out as keys, not given as empty values.
    EXPECT_EQ(dump["entryPoints"], (nlohmann::json{"marquee", "options", "contextMenu"}));
    EXPECT_EQ(dump["sameGenreMenu"], true);
    EXPECT_EQ(dump["label"], "x");
    EXPECT_FALSE(dump.contains("menuBar"));
    EXPECT_FALSE(dump.contains("dock"));
    EXPECT_EQ(dump["skinsMenu"], nlohmann::json::array());
    EXPECT_EQ(dump["contextMenu"][0]["title"], "Genre");
    // The dump has one entry for each action, and Qt counts separators as actions, so the sizes
    // agree only if separators are dumped too.
    EXPECT_EQ(dump["presetsMenu"].size(), ui.presetsMenu()->actions().size());
    EXPECT_EQ(dump["genreMenus"]["marquee"], dump["genreMenus"]["contextMenu"]);
    // Dumps open nothing.
    EXPECT_FALSE(ui.menuIsOpen());
    EXPECT_FALSE(ui.pendingPopUp());
    EXPECT_EQ(ui.menuReport()["menus"].size(), 1u);
}

TEST(PlayerUIBase, ADumpWithTheMenusObjectCoversEveryEntryPoint)
{
    TestContext t;
    // The UI keeps a pointer to this object, so it is declared first and outlives the UI.
    shell::AppMenus menus(*t.context);
    menus.installMainMenu(true);
    TestUI ui(*t.context, true);
    ui.setAppMenus(&menus);
    // Without a label the key is absent, in contrast to the dump step above, which was given "x".
    const nlohmann::json dump = ui.dumpMenus(std::nullopt);
    EXPECT_EQ(dump["entryPoints"],
              (nlohmann::json{"marquee", "options", "contextMenu", "menuBar", "statusItem", "dock"}));
    EXPECT_EQ(dump["sameGenreMenu"], true) << dump["genreMenus"].dump();
    EXPECT_TRUE(dump.contains("menuBar"));
    EXPECT_TRUE(dump.contains("statusItem"));
    EXPECT_TRUE(dump.contains("dock"));
    EXPECT_FALSE(dump.contains("label"));
}

TEST(PlayerUIBase, TheReportHoldsOnlyWhatHappened)
{
    TestContext t;
    TestUI ui(*t.context, false);
    const nlohmann::json report = ui.menuReport();
    // The whole object is compared, so a key for dumps or opened menus would fail the test even
    // with an empty value. The flag and the selections are the two that are present from the
    // start.
    EXPECT_EQ(report, (nlohmann::json{{"menuAutoOpened", false}, {"menuSelections", nlohmann::json::array()}}));
}

TEST(PlayerUIBase, StepsThatAreNotMenuStepsAreLeftToTheUI)
{
    TestContext t;
    TestUI ui(*t.context, true);
    const std::vector<Step> steps = {Step::PressControl{"play", "main"}, Step::DragSlider{"volume", 50, "main"},
                                     Step::LoadSkin{"a.wsz", false}, Step::PlayRow{0}, Step::ShowWindows{}};
    // A result that tests false means "not handled here" and leaves the step to the UI, which
    // differs from a handled step that failed. The description in the message tells which step
    // broke the rule.
    for (const Step& step : steps)
        EXPECT_FALSE(runScenario(ui, ui.performMenuStep(step))) << step.description();
}

} // namespace
