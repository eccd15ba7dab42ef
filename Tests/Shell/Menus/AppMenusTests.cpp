/*
 * Tests the player's menus from outside: the bar, the tray and taskbar menus, and the submenus
 * they hold. A MenusFixture builds an app context with the menus on it; a test then changes the
 * settings, library, session or snapshot and reads titles, keys, check marks and enabled flags
 * back by path. Actions are fired by trigger(), perform() or key events sent to a PlayerWindow,
 * and playback commands are confirmed from the recorded metrics. Queued work has to be drained
 * before its effect is read, and an item has to be enabled before trigger() does anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "AppContextTestSupport.hpp"
#include "CatalogIDs.hpp"
#include "ControllerAccess.hpp"
#include "MenuTitles.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/AppPresence.hpp"
#include "Shell/App/AppUpdater.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/GenreMenuBuilder.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Styles/PlayerStyleHost.hpp"

using appcontexttest::Fixture;
using picker::PlaybackPhase;
using shell::AppMenus;
namespace MenuDump = shell::MenuDump;
using Access = playback::ControllerAccess;

namespace {

std::string title(const QAction& item)
{
    return shell::MenuItem::title(item);
}

using shelltest::titles;

std::vector<std::string> barTitles(const QMenuBar& bar)
{
    std::vector<std::string> list;
    for (const QAction* item : bar.actions())
        list.push_back(title(*item));
    return list;
}

// "Controls/Play": the bar's menu by its title, then the rest of the path in it.
QAction* barItem(const QMenuBar& bar, const std::string& path)
{
    const auto slash = path.find('/');
    // Without a slash, find gives npos and substr(0, npos) is the whole path, so "Controls" alone
    // names the bar's own item.
    const std::string top = path.substr(0, slash);
    for (QAction* item : bar.actions()) {
        if (title(*item) != top)
            continue;
        if (slash == std::string::npos)
            return item;
        QMenu* menu = item->menu<QMenu*>();
        // The first menu with a matching title decides: a miss inside it returns null and later
        // menus are not tried. The rest of the path may hold further slashes, as in "Quillbox/Show
        // Quillbox In/Taskbar Only".
        return menu ? MenuDump::find(path.substr(slash + 1), *menu) : nullptr;
    }
    return nullptr;
}

using shelltest::streamID;

// Puts a stream on as the controller's session and the snapshot both.
void setMenuState(Fixture& f, PlaybackPhase phase, const std::optional<std::string>& stream)
{
    // The session is written first because the snapshot's genre and stream are copied from it
    // below; filling only one of them would let the controller and the menus disagree about what
    // is on. The genre is jazz whatever the phase, even when no stream is given.
    auto& session = Access::session(f.controller());
    session.phase = phase;
    session.genre = catalog::GenreID::fromRawValue("jazz");
    // The catalog lookup is dereferenced unchecked, so a given id must be in the fixture's feed.
    session.current = stream ? std::optional(*f.controller().catalog().stream(streamID(*stream))) : std::nullopt;
    f.editSnapshot([&](playback::PlayerSnapshot& s) {
        s.phase = phase;
        s.genre = session.genre;
        s.stream = session.current ? std::optional(playback::StreamInfo::from(*session.current)) : std::nullopt;
    });
}

// Stands in for the updater with plain fields. Setting version or attention tells nobody: a test
// has to call onChange afterwards, as a real change would, before the menus show the new state.
// The checks counter records how often the menu item asked for a check.
struct FakeUpdater final : shell::AppUpdater {
    std::optional<std::string> version;
    bool attention = false;
    int checks = 0;
    std::optional<std::string> pendingVersion() const override { return version; }
    bool needsAttention() const override { return attention; }
    void checkForUpdates() override { ++checks; }
};

// A style host that owns one given window and reports it as nothing else.
struct FakeStyles final : shell::PlayerStyleHost {
    explicit FakeStyles(shell::AppContext& context)
        : PlayerStyleHost(context, shell::ShellArguments{}, false, std::nullopt)
    {
    }
    const QWidget* owned = nullptr;
    // The test for null comes first because owned starts as null: without it, having no window at
    // all would count as owning one.
    bool owns(const QWidget* window) const override { return window && window == owned; }
    std::unique_ptr<QMenu> skinsMenu() override
    {
        // Each call builds a new menu and hands it to the caller, so the menus can ask again on
        // every rebuild without sharing items with an earlier answer.
        auto menu = std::make_unique<QMenu>("Skins");
        menu->addAction("Classic");
        menu->addAction("Modern");
        return menu;
    }
};

// Owns the context fixture and the menus built on it. No bar exists until a test calls
// installMainMenu, so tests can set an updater or a style host first. The setUp hook is for what
// has to be in place earlier still, such as the feed and the stored settings.
struct MenusFixture {
    Fixture f;
    std::unique_ptr<AppMenus> menus;

    explicit MenusFixture(const std::function<void(Fixture&)>& setUp = nullptr)
    {
        // Runs before make(), so the context is built from the changed feed or settings. The
        // default argument is an empty function, which would throw if it were called.
        if (setUp)
            setUp(f);
        auto& context = f.make();
        menus = std::make_unique<AppMenus>(context, f.sleeper);
    }
    // The menus go before f, since they were built on its context and its sleeper.
    ~MenusFixture() { menus.reset(); }

    shell::AppContext& context() { return *f.context; }
    QAction* item(const std::string& path) const
    {
        // Null both before a bar is installed and for a path that matches nothing, so tests that
        // use the item further check it first.
        return menus->mainMenu() ? barItem(*menus->mainMenu(), path) : nullptr;
    }
};

// A shown, active player window; its line edit exists but does not have focus.
struct PlayerWindow {
    // Declared first because the two children below take its address as their parent; it deletes
    // them when it is destroyed, so they are never deleted by hand.
    QWidget window;
    QLineEdit* line = new QLineEdit(&window);
    QWidget* view = new QWidget(&window);

    PlayerWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(line);
        layout->addWidget(view);
        view->setFocusPolicy(Qt::StrongFocus);
        window.setWindowTitle("Quillbox");
        window.show();
        window.activateWindow();
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Moves the focus off the line edit explicitly. With the line edit focused, the items with
        // bare keys would be disabled and the shortcut tests would type text instead.
        view->setFocus();
        QApplication::processEvents();
    }
};

} // namespace

// ---- the bar ----

TEST(AppMenus, TheBarHoldsViewAndSkinsOnlyForTheSkinnedPlayer)
{
    struct Case {
        bool skinned;
        std::vector<std::string> bar;
        bool openSkin;
    };
    const std::vector<Case> cases = {
        {true, {"Quillbox", "File", "Edit", "Genre", "Controls", "View", "Skins", "Window"}, true},
        {false, {"Quillbox", "File", "Edit", "Genre", "Controls", "Window"}, false},
    };
    // A fresh fixture for each case, so that a bar built for one kind of player cannot leave menus
    // behind for the other.
    for (const auto& c : cases) {
        MenusFixture m;
        EXPECT_EQ(m.menus->mainMenu(), nullptr);
        m.menus->installMainMenu(c.skinned);
        ASSERT_NE(m.menus->mainMenu(), nullptr);
        // The bar belongs to no window of its own accord; windows get its keys separately, through
        // addShortcutsTo.
        EXPECT_EQ(m.menus->mainMenu()->parent(), nullptr);
        EXPECT_EQ(barTitles(*m.menus->mainMenu()), c.bar) << c.skinned;
        EXPECT_EQ(m.item("File/Open Skin") != nullptr, c.openSkin) << c.skinned;
        // Without an updater there is no update item.
        EXPECT_EQ(m.item("Quillbox/Check for Updates"), nullptr);
        EXPECT_EQ(titles(*barItem(*m.menus->mainMenu(), "Quillbox")->menu<QMenu*>()),
                  (std::vector<std::string>{"About Quillbox", "-", "Show Quillbox In", "-", "Hide Quillbox",
                                            "Hide Others", "Show All", "-", "Quit Quillbox"}));
        // Without a style host the View and Skins menus are empty.
        EXPECT_TRUE(m.menus->viewMenu()->actions().isEmpty());
        // The titles "View" and "Skins" are still in the bar in the skinned case: the menus are
        // there, and only their contents wait for a host.
        EXPECT_TRUE(m.menus->skinsMenu()->actions().isEmpty());
    }
}

TEST(AppMenus, KeysAreDumpedWithTheirModifierGlyphs)
{
    MenusFixture m;
    m.menus->installMainMenu(true);
    // Keys are dumped as text with the modifiers in front: U+2318 is Command, U+2325 Option and
    // U+21E7 Shift, the last two written before Command. A lone letter such as "x" has no
    // modifier, which matters because bare keys give way to a focused text field.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Controls/Play", "x"},
        {"Controls/Volume Up", "\u2318\u2191"},
        {"Controls/Volume Down", "\u2318\u2193"},
        {"Controls/Never Play This", "\u2318\u232B"},
        {"Controls/Retry", "\u2318r"},
        {"Controls/Repeat", "r"},
        {"Quillbox/Hide Others", "\u2325\u2318h"},
        {"File/Copy Link", "\u2325\u2318c"},
        {"File/Open Skin", "\u21E7\u2318o"},
        {"Edit/Redo", "\u21E7\u2318z"},
    };
    for (const auto& [path, key] : cases) {
        QAction* item = m.item(path);
        ASSERT_NE(item, nullptr) << path;
        EXPECT_EQ(MenuDump::key(*item), key) << path;
    }
    QMenu* controls = barItem(*m.menus->mainMenu(), "Controls")->menu<QMenu*>();
    const auto actions = controls->actions();
    // A slash separates the steps of a path, so a title with a slash of its own cannot be reached
    // by item() and is searched for among the actions.
    const auto toggle =
        std::find_if(actions.begin(), actions.end(), [](QAction* a) { return title(*a) == "Play/Pause"; });
    // Fatal, because the iterator is dereferenced on the next line.
    ASSERT_NE(toggle, actions.end());
    EXPECT_EQ(MenuDump::key(**toggle), " ");
    // Bound as Qt shortcuts: Command is Ctrl.
    EXPECT_EQ(m.item("Controls/Volume Up")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Up));
    // Delete is dumped as U+232B but bound as Backspace, so both forms are pinned, here and in the
    // table above.
    EXPECT_EQ(m.item("Controls/Never Play This")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    EXPECT_EQ(m.item("Controls/Play")->shortcut(), QKeySequence(Qt::Key_X));
}

TEST(AppMenus, TheUpdateItemAndTheTrayDotFollowTheUpdater)
{
    MenusFixture m;
    FakeUpdater updater;
    m.menus->setUpdater(&updater);
    // The updater is already set when the bar is built, so the item is in it from the start;
    // without one it is left out.
    m.menus->installMainMenu(false);
    QAction* item = m.item("Quillbox/Check for Updates");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(m.menus->updateMenuItem(), item);
    // The item reaches the updater directly: one trigger, one check.
    item->trigger();
    EXPECT_EQ(updater.checks, 1);

    m.menus->setStatusItemShown(true);
    ASSERT_NE(m.menus->statusItem(), nullptr);
    EXPECT_EQ(m.menus->statusItem()->toolTip(), "Quillbox");
    EXPECT_EQ(titles(*m.menus->statusMenu()).back(), "Quit Quillbox");
    const auto statusTitles = titles(*m.menus->statusMenu());
    EXPECT_NE(std::ranges::find(statusTitles, "Check for Updates\u2026"), statusTitles.end());

    updater.version = "2.1";
    updater.attention = true;
    // Setting the updater must have installed this callback. The check is fatal because calling an
    // empty function would throw.
    ASSERT_TRUE(updater.onChange);
    updater.onChange();
    // The same action is retitled in place, so the pointer taken before the change still shows the
    // new text. The tray's tooltip follows from the same call.
    EXPECT_EQ(title(*item), "Update to Quillbox 2.1\u2026");
    EXPECT_EQ(m.menus->statusItem()->toolTip(), "Quillbox: an update is ready");

    // Both fields go back together, and the item and the tooltip must return to their first
    // wording, not merely drop the version.
    updater.version.reset();
    updater.attention = false;
    updater.onChange();
    EXPECT_EQ(title(*item), "Check for Updates\u2026");
    EXPECT_EQ(m.menus->statusItem()->toolTip(), "Quillbox");

    // The callback outlives the menus harmlessly.
    auto callback = updater.onChange;
    // From here m.menus is null, so only the copied callback may be used. The fixture's destructor
    // resets it once more, which does nothing.
    m.menus.reset();
    callback();
}

// ---- validation ----

TEST(AppMenus, BareKeysYieldToAFocusedTextFieldAndCommandKeysDoNot)
{
    MenusFixture m;
    m.menus->installMainMenu(false);
    setMenuState(m.f, PlaybackPhase::playing, "yt:jazzmix0001");
    PlayerWindow player;
    m.menus->addShortcutsTo(&player.window);
    m.menus->validateAll();
    EXPECT_TRUE(m.item("Controls/Play")->isEnabled());
    EXPECT_TRUE(m.item("Controls/Favourite")->isEnabled());

    // The focus change alone revalidates.
    player.line->setFocus();
    // Lets the pending focus change be delivered. No validateAll() follows, so the flags checked
    // below can only have changed through the focus change itself.
    QApplication::processEvents();
    for (const char* path :
         {"Controls/Play", "Controls/Pause", "Controls/Stop", "Controls/Next Stream", "Controls/Previous Stream",
          "Controls/Shuffle Genres", "Controls/Repeat", "Controls/What's This Song?"})
        EXPECT_FALSE(m.item(path)->isEnabled()) << path;
    // These have keys with a modifier, such as Command and Up for the volume, so they cannot be
    // mistaken for typing and stay enabled.
    for (const char* path : {"Controls/Favourite", "Controls/Never Play This", "File/Copy Link", "Controls/Volume Up"})
        EXPECT_TRUE(m.item(path)->isEnabled()) << path;
    EXPECT_TRUE(m.item("Edit/Paste")->isEnabled());
}

TEST(AppMenus, AShortcutFiresWithItsMenuClosedAndADisabledOneDoesNot)
{
    // Starting at 95 shows two things with one key press: the shortcut fires, and the step of 10
    // stops at 100 instead of giving 105.
    MenusFixture m([](Fixture& f) { f.settings->volume = 95; });
    m.menus->installMainMenu(false);
    PlayerWindow player;
    m.menus->addShortcutsTo(&player.window);
    int picks = 0;
    // Counts the requests to pick a genre. No stream is put on here, so that request is the
    // visible effect of Play.
    m.context().onPickGenre = [&] { ++picks; };

    QTest::keyClick(player.view, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(m.context().settings().volume, 100);

    // "x" is Play: with nothing remembered the listener is asked to pick a genre.
    QTest::keyClick(player.view, Qt::Key_X);
    EXPECT_EQ(picks, 1);

    // In the text field "x" is typing.
    player.line->setFocus();
    QApplication::processEvents();
    QTest::keyClick(player.line, Qt::Key_X);
    // The count stays at 1 because Play is disabled while the line edit has the focus; a disabled
    // shortcut leaves the key to the widget, which is why the text below becomes "x".
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(player.line->text(), "x");
}

TEST(AppMenus, TheVolumeNudgeStaysWithinZeroAndAHundred)
{
    struct Case {
        double start;
        AppMenus::Action action;
        double expected;
    };
    // One step is 10, as 50 to 40 shows, and the result is held between 0 and 100: 95 + 10 gives
    // 100 and 5 - 10 gives 0. A stored value that is not a number falls to 0. It has to be
    // replaced, since NaN plus any step is NaN again and the volume could never recover.
    const std::vector<Case> cases = {
        {95, AppMenus::Action::volumeUp, 100},
        {100, AppMenus::Action::volumeUp, 100},
        {5, AppMenus::Action::volumeDown, 0},
        {50, AppMenus::Action::volumeDown, 40},
        {std::numeric_limits<double>::quiet_NaN(), AppMenus::Action::volumeUp, 0},
    };
    for (const auto& c : cases) {
        MenusFixture m([&](Fixture& f) { f.settings->volume = c.start; });
        int changes = 0;
        m.menus->setOnVolumeChanged([&] { ++changes; });
        // Works without an installed bar and without a sending item: the action alone says what to
        // do.
        m.menus->perform(c.action, nullptr);
        EXPECT_EQ(m.context().settings().volume, c.expected) << c.start;
        // One call per nudge even when the volume was already at 100 and does not move, so a
        // listener must not take the call as proof of a new value.
        EXPECT_EQ(changes, 1);
    }
}

TEST(AppMenus, ItemsFollowThePlayersState)
{
    struct Case {
        std::string name;
        std::function<void(playback::PlayerSnapshot&)> change;
        std::string path;
        bool enabled;
    };
    // One empty track is enough, since it is having a tracklist that counts. Seeking is switched
    // on as well because "Next Song in Mix" is also tried with seeking alone, where it stays
    // disabled.
    auto tracks = [](playback::PlayerSnapshot& s) {
        s.canSeek = true;
        s.tracklist = std::vector<resolver::MixTrack>{resolver::MixTrack{}};
    };
    // An empty change tests the starting state: idle, nothing playing, no seeking. Retry is listed
    // twice because either a failed phase or a failed engine is enough to enable it, each without
    // the other.
    const std::vector<Case> cases = {
        {"retry idle", [](auto&) {}, "Controls/Retry", false},
        {"retry failed", [](auto& s) { s.phase = PlaybackPhase::failed; }, "Controls/Retry", true},
        {"retry engine failed", [](auto& s) { s.engine.state = playback::EngineStatus::State::failed; },
         "Controls/Retry", true},
        {"next song without tracks", [](auto& s) { s.canSeek = true; }, "Controls/Next Song in Mix", false},
        {"next song with tracks", tracks, "Controls/Next Song in Mix", true},
        {"skip without seeking", [](auto&) {}, "Controls/Skip Forward 30 Seconds", false},
        {"skip with seeking", [](auto& s) { s.canSeek = true; }, "Controls/Skip Back 30 Seconds", true},
        {"identify", [](auto& s) { s.canIdentify = true; }, "Controls/What's This Song?", true},
        {"no identify", [](auto&) {}, "Controls/What's This Song?", false},
        {"no stream: ban", [](auto&) {}, "Controls/Never Play This", false},
        {"no stream: copy link", [](auto&) {}, "File/Copy Link", false},
        {"hide others", [](auto&) {}, "Quillbox/Hide Others", false},
        {"show all", [](auto&) {}, "Quillbox/Show All", false},
        {"hide", [](auto&) {}, "Quillbox/Hide Quillbox", true},
    };
    for (const auto& c : cases) {
        MenusFixture m;
        m.menus->installMainMenu(true);
        // A snapshot revalidates on its own.
        m.f.publish(c.change);
        QAction* item = m.item(c.path);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->isEnabled(), c.enabled) << c.name;
    }
}

TEST(AppMenus, FavouriteReadsRemoveWithACheckMarkWhileTheStreamIsAFavourite)
{
    MenusFixture m;
    m.menus->installMainMenu(false);
    // Only the snapshot's flag is changed below; the library's favourites are left alone, so the
    // title and the check mark are shown to come from the snapshot.
    setMenuState(m.f, PlaybackPhase::playing, "yt:jazzmix0001");
    m.f.publish([](auto& s) { s.isFavourite = true; });
    // Found by its changed title, and the pointer is kept: once the title returns to "Favourite"
    // this path no longer leads to it.
    QAction* item = m.item("Controls/Remove from Favourites");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    m.f.publish([](auto& s) { s.isFavourite = false; });
    EXPECT_EQ(title(*item), "Favourite");
    EXPECT_FALSE(item->isChecked());
}

TEST(AppMenus, SpaceAndSkipsActOnlyWhileAPlayerWindowIsKey)
{
    MenusFixture m;
    FakeStyles styles(m.context());
    m.menus->installMainMenu(true);
    // Makes seeking possible throughout, so that whatever disables the skip below is the window
    // and not the stream.
    m.f.publish([](auto& s) { s.canSeek = true; });
    // Play is only a starting value. The loop replaces it with "Play/Pause", the item with the
    // space key, whose title holds a slash and so cannot be given as a path.
    QAction* space = m.item("Controls/Play");
    for (QAction* a : barItem(*m.menus->mainMenu(), "Controls")->menu<QMenu*>()->actions())
        if (title(*a) == "Play/Pause")
            space = a;
    QAction* skip = m.item("Controls/Skip Forward 30 Seconds");

    m.menus->validateAll();
    EXPECT_TRUE(space->isEnabled()); // no key window
    EXPECT_TRUE(skip->isEnabled());

    PlayerWindow other;
    m.menus->validateAll();
    EXPECT_FALSE(space->isEnabled()); // a key window and no style host
    EXPECT_FALSE(skip->isEnabled());

    m.menus->setStyles(&styles);
    // Owning the key window is enough for space but not for the skips, which also need an active
    // UI. That is why the two differ below after agreeing in the first two stages.
    styles.owned = &other.window;
    m.menus->validateAll();
    EXPECT_TRUE(space->isEnabled());
    EXPECT_FALSE(skip->isEnabled()); // the host has no active UI whose main window this is
}

// ---- actions ----

TEST(AppMenus, PauseResumesWhilePausedAndCommandsComeFromTheMenu)
{
    const std::vector<std::pair<PlaybackPhase, std::string>> cases = {
        {PlaybackPhase::paused, "quillbox://play"},
        {PlaybackPhase::playing, "quillbox://pause"},
    };
    // The same action sends opposite commands: while paused it asks to play, and while playing it
    // asks to pause. The session and the snapshot both carry the phase, so neither can mislead the
    // choice.
    for (const auto& [phase, url] : cases) {
        MenusFixture m;
        setMenuState(m.f, phase, "yt:jazzmix0001");
        m.menus->perform(AppMenus::Action::pause, nullptr);
        const auto lines = m.f.metrics("command");
        ASSERT_FALSE(lines.empty());
        // The newest line is read because earlier commands may be recorded too. A missing field
        // reads as an empty string and fails the comparison.
        EXPECT_EQ(lines.back().value("command", ""), url);
        EXPECT_EQ(lines.back().value("origin", ""), "menu");
    }
}

TEST(AppMenus, NeverPlayThisIsUndoableAndNothingPlayingRegistersNothing)
{
    MenusFixture m;
    m.menus->installMainMenu(false);
    auto& undo = m.context().undoManager();
    // With no stream there is nothing to ban, and no undo step may be left behind that would do
    // nothing.
    m.menus->perform(AppMenus::Action::ban, nullptr);
    EXPECT_FALSE(undo.canUndo());

    setMenuState(m.f, PlaybackPhase::playing, "yt:jazzmix0002");
    m.menus->perform(AppMenus::Action::ban, nullptr);
    playbacktest::drain();
    const auto banned = [&] {
        // Looks in the library anew on each call, so the same check serves after the ban, the undo
        // and the redo.
        const auto& list = m.f.controller().library().banned;
        return std::find(list.begin(), list.end(), streamID("yt:jazzmix0002")) != list.end();
    };
    ASSERT_TRUE(banned());
    EXPECT_EQ(undo.undoActionName(), "Never Play This");
    // Undo was disabled while there was nothing to undo, and trigger() on a disabled action is
    // ignored, so the items are validated before each use.
    m.menus->validateAll();
    ASSERT_TRUE(m.item("Edit/Undo")->isEnabled());
    m.item("Edit/Undo")->trigger();
    EXPECT_FALSE(banned());
    m.menus->validateAll();
    m.item("Edit/Redo")->trigger();
    EXPECT_TRUE(banned());
}

TEST(AppMenus, ABanAndItsUndoRefreshTheGenreActionsAtOnce)
{
    // Stations: nothing for them waits on an engine.
    MenusFixture m([](Fixture& f) {
        f.harness.feed = playbacktest::makeFeed(
            {playbacktest::genre("jazz", "Jazz", 1), playbacktest::genre("lofi", "Lo-Fi Beats", 2)},
            {playbacktest::radio("jazzone", {"jazz"}), playbacktest::radio("lofione", {"lofi"}),
             playbacktest::radio("lofitwo", {"lofi"})});
    });
    m.menus->installMainMenu(false);
    PlayerWindow player;
    m.menus->addShortcutsTo(&player.window);
    const auto lofi = catalog::GenreID::fromRawValue("lofi").value();
    const auto playable = [&] {
        // Asks contains() first, since at() throws for a genre that has no entry.
        const auto& availability = m.context().availability();
        return availability.contains(lofi) && availability.at(lofi).isPlayable();
    };
    // Looks the item up again on each use, so the checks hold whether a refresh updates the item
    // or replaces it.
    const auto lofiItem = [&] { return MenuDump::find("Lo-Fi Beats", *m.menus->genreMenu()); };
    ASSERT_NE(lofiItem(), nullptr);
    ASSERT_EQ(MenuDump::key(*lofiItem()), "\u23182");
    // Lo-fi's other station is banned already: banning the one playing leaves the genre none.
    m.f.controller().ban(streamID("radio:lofitwo"));
    // The ban acts on the current stream, so the session and the snapshot are both put on lofione,
    // the last station the genre has left.
    auto& session = Access::session(m.f.controller());
    session.phase = PlaybackPhase::playing;
    session.genre = lofi;
    session.current = *m.f.controller().catalog().stream(streamID("radio:lofione"));
    m.f.editSnapshot([&](playback::PlayerSnapshot& s) {
        s.phase = PlaybackPhase::playing;
        s.genre = session.genre;
        s.stream = playback::StreamInfo::from(*session.current);
    });
    // Needed here because the first ban went straight to the controller. From the key press on,
    // the test calls no refresh, so a change in availability must come from the menu's own
    // actions.
    m.context().refreshAvailability();
    playbacktest::drain();
    m.menus->validateAll();
    ASSERT_TRUE(playable());
    ASSERT_TRUE(lofiItem()->isEnabled());
    ASSERT_TRUE(m.item("Controls/Never Play This")->isEnabled());

    // Goes through the shortcut on the player window and not perform(), so the whole path from key
    // to refreshed genre is covered.
    QTest::keyClick(player.view, Qt::Key_Backspace, Qt::ControlModifier);
    playbacktest::drain();
    ASSERT_TRUE(m.context().undoManager().canUndo());
    EXPECT_FALSE(playable());
    EXPECT_FALSE(lofiItem()->isEnabled());

    // The undo changes no phase, so no snapshot would refresh the genres: the undo itself does.
    QTest::keyClick(player.view, Qt::Key_Z, Qt::ControlModifier);
    playbacktest::drain();
    // One undo empties the stack: the earlier ban of lofitwo, made on the controller, was never
    // registered as a step.
    EXPECT_FALSE(m.context().undoManager().canUndo());
    EXPECT_TRUE(playable());
    ASSERT_TRUE(lofiItem()->isEnabled());
    // The genre's key works again as well: Command 2 belongs to Lo-Fi Beats, and the recorded
    // command names that genre.
    QTest::keyClick(player.view, Qt::Key_2, Qt::ControlModifier);
    const auto lines = m.f.metrics("command");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().value("command", ""), "quillbox://genre/lofi");

    // The redo empties the genre again at once.
    m.menus->validateAll();
    m.item("Edit/Redo")->trigger();
    playbacktest::drain();
    EXPECT_FALSE(playable());
}

TEST(AppMenus, TheTrayMenuKeepsItsGenreItemsAcrossFills)
{
    MenusFixture m([](Fixture& f) {
        f.harness.feed = playbacktest::makeFeed(
            {playbacktest::genre("jazz", "Jazz", 1), playbacktest::genre("lofi", "Lo-Fi Beats", 2)},
            {playbacktest::radio("jazzone", {"jazz"}), playbacktest::radio("lofione", {"lofi"})});
    });
    // Brings the availability up to date before the first fill, so the items remembered below
    // start from settled state.
    m.context().refreshAvailability();
    playbacktest::drain();
    QMenu& tray = *m.menus->statusMenu();
    m.menus->fillStatusMenu(tray);
    // Picks the genre items by their tag, because the same menu also holds the now-playing lines,
    // the transport and the closing items.
    const auto genreItems = [&] {
        std::vector<QAction*> items;
        for (QAction* item : tray.actions())
            if (shell::MenuItem::tag(*item) == shell::GenreMenuBuilder::itemTag)
                items.push_back(item);
        return items;
    };
    const auto before = genreItems();
    ASSERT_FALSE(before.empty());

    struct Step {
        std::string name;
        std::function<void()> change;
        bool kept;
    };
    // The steps build on each other: the ban of Lo-Fi's only station is still in force when Jazz
    // becomes current. That is why both effects are checked together after the loop.
    const std::vector<Step> steps = {
        {"nothing changed", [] {}, true},
        {"a genre loses its station",
         [&] {
             m.f.controller().ban(streamID("radio:lofione"));
             m.context().refreshAvailability();
             playbacktest::drain();
         },
         true},
        {"another genre is current",
         [&] {
             auto& session = Access::session(m.f.controller());
             session.phase = PlaybackPhase::playing;
             session.genre = catalog::GenreID::fromRawValue("jazz");
             session.current = *m.f.controller().catalog().stream(streamID("radio:jazzone"));
             m.f.editSnapshot([&](playback::PlayerSnapshot& s) {
                 s.phase = PlaybackPhase::playing;
                 s.genre = session.genre;
                 s.stream = playback::StreamInfo::from(*session.current);
             });
         },
         true},
    };
    for (const auto& step : steps) {
        step.change();
        // The menu is never popped up, so its signals are sent by hand to stand for opening and
        // closing it, which is when it takes up new state.
        Q_EMIT tray.aboutToShow();
        Q_EMIT tray.aboutToHide();
        // Compares pointers and not titles: the same action objects have to remain, in the same
        // order. Items made anew with equal text would fail.
        EXPECT_EQ(genreItems() == before, step.kept) << step.name;
        // What a menu filled afresh shows, line for line.
        QMenu fresh;
        // A second menu filled from nothing is the reference. Keeping the old items is only right
        // if they end up showing what new ones would.
        m.menus->fillStatusMenu(fresh);
        // Fatal, because the loop indexes both lists by the same number.
        ASSERT_EQ(fresh.actions().size(), tray.actions().size()) << step.name;
        for (qsizetype i = 0; i < fresh.actions().size(); ++i) {
            const QAction& kept = *tray.actions()[i];
            const QAction& made = *fresh.actions()[i];
            EXPECT_EQ(MenuDump::node(kept), MenuDump::node(made)) << step.name << ": " << title(made);
            EXPECT_EQ(kept.isCheckable(), made.isCheckable()) << step.name << ": " << title(made);
            EXPECT_EQ(kept.toolTip(), made.toolTip()) << step.name << ": " << title(made);
        }
    }
    EXPECT_FALSE(MenuDump::find("Lo-Fi Beats", tray)->isEnabled());
    EXPECT_TRUE(MenuDump::find("Jazz", tray)->isChecked());
    EXPECT_EQ(titles(tray).back(), "Quit Quillbox");
}

TEST(AppMenus, TheGenreMenuTakesARefreshInItsOwnItems)
{
    MenusFixture m([](Fixture& f) {
        f.harness.feed = playbacktest::makeFeed(
            {playbacktest::genre("jazz", "Jazz", 1), playbacktest::genre("lofi", "Lo-Fi Beats", 2),
             playbacktest::genre("soul", "Soul", 3)},
            {playbacktest::radio("jazzone", {"jazz"}), playbacktest::radio("lofione", {"lofi"}),
             playbacktest::radio("soulone", {"soul"})});
    });
    m.menus->installMainMenu(false);
    PlayerWindow player;
    m.menus->addShortcutsTo(&player.window);
    m.context().refreshAvailability();
    playbacktest::drain();
    QMenu& genres = *m.menus->genreMenu();
    // Remembers the whole list, separators included, so that an item added, removed or replaced by
    // the refresh is noticed below.
    const auto before = genres.actions();
    ASSERT_TRUE(MenuDump::find("Lo-Fi Beats", genres)->isEnabled());

    // Lo-fi loses its one station, and Soul becomes the current genre.
    m.f.controller().ban(streamID("radio:lofione"));
    m.context().refreshAvailability();
    playbacktest::drain();
    auto& session = Access::session(m.f.controller());
    session.genre = catalog::GenreID::fromRawValue("soul");
    // Only the genre changes; the phase and the stream stay as they were, so the check mark is
    // shown to follow the genre alone.
    m.f.editSnapshot([&](playback::PlayerSnapshot& s) { s.genre = session.genre; });
    Q_EMIT genres.aboutToShow();
    Q_EMIT genres.aboutToHide();

    EXPECT_EQ(genres.actions(), before);
    EXPECT_FALSE(MenuDump::find("Lo-Fi Beats", genres)->isEnabled());
    EXPECT_TRUE(MenuDump::find("Soul", genres)->isChecked());
    // What a menu built afresh from the same state shows, item for item.
    QMenu fresh;
    // Builds the reference straight from the current content. Its items are only compared and
    // never triggered.
    for (QAction* item : shell::GenreMenuBuilder::items(m.context().genreMenuContent(true), &fresh, {}, true))
        fresh.addAction(item);
    ASSERT_EQ(fresh.actions().size(), genres.actions().size());
    for (qsizetype i = 0; i < fresh.actions().size(); ++i) {
        const QAction& kept = *genres.actions()[i];
        const QAction& made = *fresh.actions()[i];
        EXPECT_EQ(MenuDump::node(kept), MenuDump::node(made)) << title(made);
        EXPECT_EQ(kept.isCheckable(), made.isCheckable()) << title(made);
        EXPECT_EQ(kept.toolTip(), made.toolTip()) << title(made);
        // Compared here but not for the tray, because this menu is in the bar and its keys are
        // live: a refresh that lost one would leave the title right and the key dead.
        EXPECT_EQ(kept.shortcut(), made.shortcut()) << title(made);
    }
    // The shortcuts still reach the same, refreshed items.
    player.view->setFocus();
    QTest::keyClick(player.view, Qt::Key_1, Qt::ControlModifier);
    const auto lines = m.f.metrics("command");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().value("command", ""), "quillbox://genre/jazz");
}

TEST(AppMenus, HideQuillboxHidesThePlayerWindows)
{
    MenusFixture m;
    m.menus->installMainMenu(false);
    PlayerWindow player;
    m.menus->setStatusItemShown(true);
    m.item("Quillbox/Hide Quillbox")->trigger();
    EXPECT_FALSE(player.window.isVisible());
    // Hiding closes the way back through the windows, so the tray icon has to stay.
    EXPECT_NE(m.menus->statusItem(), nullptr);
}

// ---- tray icon, taskbar menu, submenus ----

TEST(AppMenus, TheTrayIconIsMadeAndRemovedAndItsMenuFilledAtOnce)
{
    MenusFixture m;
    EXPECT_EQ(m.menus->statusItem(), nullptr);
    m.menus->setStatusItemShown(true);
    QSystemTrayIcon* first = m.menus->statusItem();
    ASSERT_NE(first, nullptr);
    // The icon only refers to the menu; AppMenus keeps it, which lets the same menu serve again
    // after the icon has been removed.
    EXPECT_EQ(first->contextMenu(), m.menus->statusMenu());
    EXPECT_EQ(first->toolTip(), "Quillbox");
    EXPECT_FALSE(first->icon().isNull());
    // Filled as soon as the icon is made, with no aboutToShow sent, so the first opening does not
    // find an empty menu.
    EXPECT_FALSE(m.menus->statusMenu()->actions().isEmpty());

    m.menus->setStatusItemShown(false);
    EXPECT_EQ(m.menus->statusItem(), nullptr);
    // Hiding twice must be harmless. The pointer in first is not used after the first hide,
    // because the icon it named has been removed.
    m.menus->setStatusItemShown(false);
    EXPECT_EQ(m.menus->statusItem(), nullptr);

    m.menus->setStatusItemShown(true);
    ASSERT_NE(m.menus->statusItem(), nullptr);
    EXPECT_EQ(titles(*m.menus->statusMenu()).back(), "Quit Quillbox");
}

TEST(AppMenus, TheStatusMenuSaysPauseWhileTuningBufferingOrPlaying)
{
    const std::vector<std::pair<PlaybackPhase, std::string>> cases = {
        {PlaybackPhase::playing, "Pause"}, {PlaybackPhase::tuning, "Pause"}, {PlaybackPhase::buffering, "Pause"},
        {PlaybackPhase::paused, "Play"},   {PlaybackPhase::idle, "Play"},    {PlaybackPhase::failed, "Play"},
    };
    for (const auto& [phase, expected] : cases) {
        MenusFixture m;
        // Idle is the one phase without a stream here; failed and paused keep theirs, so their
        // "Play" comes from the phase and not from an empty player.
        setMenuState(m.f, phase,
                     phase == PlaybackPhase::idle ? std::nullopt : std::optional<std::string>("yt:jazzmix0001"));
        QMenu status("Quillbox");
        m.menus->fillStatusMenu(status);
        const auto list = titles(status);
        // Found by its neighbour, since the title of the play item is the very thing being tested:
        // it stands directly before "Next Stream".
        const auto next = std::ranges::find(list, "Next Stream");
        ASSERT_NE(next, list.end());
        EXPECT_EQ(*(next - 1), expected) << static_cast<int>(phase);
        // The now-playing lines are disabled; the genre part follows.
        EXPECT_FALSE(status.actions().at(0)->isEnabled());
        EXPECT_FALSE(MenuDump::genreNodes(status).empty());
        // Takes everything from "Next Stream" to the end, so an extra or missing closing item
        // fails as well as a wrong one.
        EXPECT_EQ(std::vector<std::string>(next, list.end()),
                  (std::vector<std::string>{"Next Stream", "-", "Show Player", "Show Quillbox In", "Quit Quillbox"}));
    }
}

TEST(AppMenus, TheTaskbarMenuHasGenresTransportAndShowIn)
{
    MenusFixture m;
    auto dock = m.menus->dockMenu();
    const auto list = titles(*dock);
    // Guards the end() - 5 below, which would step before the start of a shorter list. The genres
    // in front vary with the feed, so only the last five are compared exactly.
    ASSERT_GE(list.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(list.end() - 5, list.end()),
              (std::vector<std::string>{"-", "Play", "Next Stream", "-", "Show Quillbox In"}));
    EXPECT_EQ(list.front(), "Jazz");
    // No shortcuts outside the bar.
    for (QAction* item : dock->actions())
        EXPECT_TRUE(item->shortcut().isEmpty()) << title(*item);
}

TEST(AppMenus, TheGenreMenuHasShortcutsAndChoosingPlaysFromTheMenu)
{
    MenusFixture m;
    m.menus->installMainMenu(false);
    QAction* jazz = m.item("Genre/Jazz");
    ASSERT_NE(jazz, nullptr);
    // The key comes with the menu bar: the taskbar menu offers the same genre without one.
    EXPECT_EQ(MenuDump::key(*jazz), "\u23181");
    EXPECT_EQ(shell::MenuItem::tag(*jazz), shell::GenreMenuBuilder::itemTag);
    // Choosing a genre is a command like any other: it is recorded with the genre's address and
    // "menu" as its origin.
    jazz->trigger();
    const auto lines = m.f.metrics("command");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().value("command", ""), "quillbox://genre/jazz");
    EXPECT_EQ(lines.back().value("origin", ""), "menu");
}

TEST(AppMenus, FavouriteStreamsListEveryFavouriteOrAHint)
{
    MenusFixture m;
    // Rebuilt by hand here and again after the toggles below, since the menu is read without being
    // opened. With no favourites it holds one disabled hint in place of a stream.
    m.menus->rebuildFavouritesMenu();
    ASSERT_EQ(titles(*m.menus->favouritesMenu()),
              (std::vector<std::string>{"Press Ctrl+F while a stream plays to add it"}));
    EXPECT_FALSE(m.menus->favouritesMenu()->actions().front()->isEnabled());

    m.f.controller().toggleFavourite(streamID("yt:jazzmix0001"));
    m.f.controller().toggleFavourite(streamID("radio:nightowl"));
    m.menus->rebuildFavouritesMenu();
    const auto actions = m.menus->favouritesMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(title(*actions[0]), "Creator jazzmix0001 - Mix jazzmix0001  [YT]");
    // Favourites carry the id with "stream:" in front, whereas the banned rows further down carry
    // the bare id. Code that reads a row's value has to know which menu it came from.
    EXPECT_EQ(shell::MenuItem::represented(*actions[0]), "stream:yt:jazzmix0001");
    EXPECT_TRUE(title(*actions[1]).ends_with("  [FM]"));
}

TEST(AppMenus, RecentlyBannedListsTheTenNewestAndUnbansWithoutPlaying)
{
    MenusFixture m([](Fixture& f) {
        std::vector<catalog::StreamRef> streams;
        for (int i = 0; i < 12; ++i)
            streams.push_back(playbacktest::mix(fmt::format("jazzmix{:04}", i), {"jazz"}));
        // Twelve streams, two more than the menu shows, so that the limit of ten takes effect.
        f.harness.feed = playbacktest::makeFeed({playbacktest::genre("jazz", "Jazz", 1)}, streams);
    });
    m.menus->installMainMenu(false);
    QMenu* banned = m.menus->bannedMenu();
    m.menus->updateMenu(banned);
    ASSERT_EQ(titles(*banned), (std::vector<std::string>{"Nothing banned"}));
    EXPECT_FALSE(banned->actions().front()->isEnabled());

    for (int i = 0; i < 12; ++i)
        m.f.controller().ban(streamID(fmt::format("yt:jazzmix{:04}", i)));
    m.menus->updateMenu(banned);
    const auto actions = banned->actions();
    ASSERT_EQ(actions.size(), 10);
    // The last one banned comes first. With 0000 to 0011 banned in order, the ten rows run from
    // 0011 down to 0002, and 0001 and 0000 are left out.
    EXPECT_EQ(title(*actions[0]), "Play Again: Creator jazzmix0011 - Mix jazzmix0011  [YT]");
    EXPECT_EQ(shell::MenuItem::represented(*actions[0]), "yt:jazzmix0011");
    EXPECT_EQ(shell::MenuItem::represented(*actions[9]), "yt:jazzmix0002");

    actions[0]->trigger();
    const auto& list = m.f.controller().library().banned;
    // Triggering a row takes the stream off the list. The two checks that follow make sure it does
    // not also start playing, although its title says "Play Again".
    EXPECT_EQ(std::find(list.begin(), list.end(), streamID("yt:jazzmix0011")), list.end());
    EXPECT_FALSE(m.f.controller().snapshot().stream.has_value());
    EXPECT_EQ(m.f.controller().phase(), PlaybackPhase::idle);

    // Another menu gets the same rows with its own handler; a bad id does nothing.
    QMenu own("Recently Banned");
    std::vector<std::string> chosen;
    AppMenus::fillBanned(own, m.context(),
                         [&](QAction* item) { chosen.push_back(*shell::MenuItem::represented(*item)); });
    ASSERT_EQ(own.actions().size(), 10);
    // With 0011 gone, the rows run from 0010 down to 0001, so index 1 is 0009. There are ten rows
    // again because an older ban moved up.
    own.actions()[1]->trigger();
    EXPECT_EQ(chosen, (std::vector<std::string>{"yt:jazzmix0009"}));
    QAction bad;
    shell::MenuItem::setRepresented(bad, "not a stream");
    m.menus->perform(AppMenus::Action::unbanChosen, &bad);
    m.menus->perform(AppMenus::Action::unbanChosen, nullptr);
    // Twelve bans less the one lifted above. The row chosen with its own handler was only noted
    // down, and neither the bad id nor the missing item changed the list.
    EXPECT_EQ(m.f.controller().library().banned.size(), 11u);
}

TEST(AppMenus, ShowInChecksTheStoredChoiceAndChoosingGoesThroughThePresence)
{
    struct Case {
        std::string stored;
        std::string checked;
    };
    // An unknown stored value is treated as "menuBarAndDock", so a damaged setting still leaves
    // the player reachable from both places.
    const std::vector<Case> cases = {
        {"banana", "Tray and Taskbar"},
        {"menuBarAndDock", "Tray and Taskbar"},
        {"menuBar", "Tray Only"},
        {"dock", "Taskbar Only"},
    };
    for (const auto& c : cases) {
        MenusFixture m([&](Fixture& f) { f.settings->showIn = c.stored; });
        auto* holder = m.menus->showInItem(nullptr);
        // The item was asked for without a parent, so the test takes charge of its menu and
        // deletes it at the end of the case.
        std::unique_ptr<QMenu> owned(holder->menu<QMenu*>());
        EXPECT_EQ(title(*holder), "Show Quillbox In");
        EXPECT_EQ(titles(*owned), (std::vector<std::string>{"Tray and Taskbar", "Tray Only", "Taskbar Only"}));
        for (QAction* item : owned->actions())
            EXPECT_EQ(item->isChecked(), title(*item) == c.checked) << c.stored << " " << title(*item);
    }

    MenusFixture m;
    shell::AppPresence presence(m.context(), *m.menus, false);
    // The choice is carried out by the presence, which stores it and adds or removes the tray
    // icon, so it must be set before an item is triggered.
    m.menus->setPresence(&presence);
    m.menus->installMainMenu(false);
    m.menus->setStatusItemShown(true);
    QAction* dock = m.item("Quillbox/Show Quillbox In/Taskbar Only");
    ASSERT_NE(dock, nullptr);
    dock->trigger();
    EXPECT_EQ(presence.showIn(), shell::ShowIn::dock);
    EXPECT_EQ(m.menus->statusItem(), nullptr);
    // Looked up again instead of reusing dock, since a change of the setting may rebuild the
    // submenu and replace its items.
    QAction* now = m.item("Quillbox/Show Quillbox In/Taskbar Only");
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(now->isChecked());
    // Goes back again: the icon is made anew and its menu has to be filled at once, as on the
    // first showing.
    m.item("Quillbox/Show Quillbox In/Tray and Taskbar")->trigger();
    ASSERT_NE(m.menus->statusItem(), nullptr);
    EXPECT_FALSE(m.menus->statusMenu()->actions().isEmpty());
    // The presence is declared after m and is destroyed before it, so the menus have to let go of
    // it first.
    m.menus->setPresence(nullptr);
}

TEST(AppMenus, TheSkinsMenuTakesTheStyleHostsItems)
{
    MenusFixture m;
    FakeStyles styles(m.context());
    m.menus->setStyles(&styles);
    m.menus->installMainMenu(true);
    EXPECT_EQ(titles(*m.menus->skinsMenu()), (std::vector<std::string>{"Classic", "Modern"}));
    // The host answers each call with a new menu, so a second rebuild must replace the two rows.
    // Adding to them would give four.
    m.menus->rebuildSkinsMenu();
    EXPECT_EQ(titles(*m.menus->skinsMenu()), (std::vector<std::string>{"Classic", "Modern"}));
}

TEST(AppMenus, AGenreRestingForAThirdOfASecondIsPreResolvedOnce)
{
    struct Case {
        std::string name;
        double rest;
        bool moveOn;
        int expected;
    };
    // In the second case the pointer moves on after 0.2 s, too soon for a request. In the third it
    // stays for 0.6 s, twice the 0.3 s that is enough, and still only one request may be made.
    const std::vector<Case> cases = {
        {"rests", 0.3, false, 1},
        {"leaves sooner", 0.2, true, 0},
        {"rests twice as long", 0.6, false, 1},
    };
    for (const auto& c : cases) {
        MenusFixture m([](Fixture& f) {
            // Pre-resolving prepares the controller first, which needs an engine; mixes only,
            // since a station needs no resolving.
            f.harness.useEngines = true;
            f.harness.feed = playbacktest::makeFeed(
                {playbacktest::genre("jazz", "Jazz", 1), playbacktest::genre("lofi", "Lo-Fi Beats", 2)},
                {playbacktest::mix("jazzmix0001", {"jazz"}), playbacktest::mix("lofimix0001", {"lofi"})});
            f.harness.engines->currentReadiness =
                resolver::EngineReadiness::ready("2026.01.02", "/opt/engine/2026.01.02/engine");
        });
        m.f.harness.resolver->currentStatus.youtubeTokens = 5;
        m.menus->rebuildGenreMenu();
        QMenu* genres = m.menus->genreMenu();
        QAction* jazz = MenuDump::find("Jazz", *genres);
        QAction* lofi = MenuDump::find("Lo-Fi Beats", *genres);
        QAction* surprise = MenuDump::find("Surprise Me", *genres);
        ASSERT_TRUE(jazz && lofi && surprise);
        // Counts only the resolver calls made for hovering, so a call for another purpose cannot
        // spoil the number.
        const auto hovers = [&] {
            const auto& calls = m.f.harness.resolver->calls;
            return std::count_if(calls.begin(), calls.end(),
                                 [](const auto& call) { return call.purpose == resolver::ResolvePurpose::hover; });
        };
        m.menus->menuWillHighlight(genres, jazz);
        m.menus->menuWillHighlight(genres, jazz); // the same item again is no change
        if (c.moveOn) {
            m.f.sleeper->advance(c.rest);
            // "Surprise Me" names no single genre, so moving there drops the wait for Jazz and
            // must start no request of its own.
            m.menus->menuWillHighlight(genres, surprise);
        }
        // After moving on, a full second passes, 1.2 s in all since Jazz was first highlighted. A
        // wait that had not been dropped would have run out by then and be counted. The sleeper's
        // clock is moved by hand, so no real time goes by.
        m.f.sleeper->advance(c.moveOn ? 1.0 : c.rest);
        if (c.expected > 0) {
            // The request is made by queued work, so the test waits for it to arrive. Where none
            // is expected there is nothing to wait for, and the drain below gives a wrong one the
            // chance to show up before the exact count.
            EXPECT_TRUE(playbacktest::drainUntil([&] { return hovers() >= c.expected; })) << c.name;
        }
        playbacktest::drain();
        EXPECT_EQ(hovers(), c.expected) << c.name;
    }
}
