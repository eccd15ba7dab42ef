// The context, Visualizer and Stream menus of the player UI base.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Support/TestSupport.hpp"
#include "UIBaseTestContext.hpp"
#include "UIBaseTestUI.hpp"

namespace {

using picker::PlaybackPhase;
using shell::GenreMenuAnchor;
using uibasetest::TestContext;
using uibasetest::TestUI;

// Builds the menus of a TestUI over a TestContext and checks them as data. Most tests put the
// context into a known state with setCurrent(), editSnapshot() or editSettings(), ask the UI for a
// menu, and then read the menu through rows() or item(). Menus take their content from the
// snapshot or settings of the moment they are built, so a test that changes the state asks for a
// new menu afterwards. Actions are tested by calling the chosen handlers directly, except in one
// test that sends a real key to an open menu.
struct Row {
    std::string title;
    std::string key; // QKeySequence portable text; empty without a key
};

// Flattens a menu to plain strings, so that whole menus can be compared row by row. A separator
// becomes "-", and hidden actions are left out, so an index into the result equals an index into
// actions() only while no hidden action comes before it.
std::vector<Row> rows(const QMenu& menu)
{
    std::vector<Row> result;
    for (const QAction* item : menu.actions()) {
        if (!item->isVisible())
            continue;
        result.push_back({item->isSeparator() ? "-" : shell::MenuItem::title(*item),
                          item->shortcut().toString(QKeySequence::PortableText).toStdString()});
    }
    return result;
}

// Returns the first non-separator action with this title, or nullptr. Hidden actions are found
// too, unlike in rows(). The menu has to stay alive while the pointer is in use.
const QAction* item(const QMenu& menu, const std::string& title)
{
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator() && shell::MenuItem::title(*action) == title)
            return action;
    }
    return nullptr;
}

TEST(PlayerUIBaseMenus, ContextMenuListsEveryRowInOrderWithItsKeys)
{
    TestContext t;
    t.setCurrent("radio:nightowl", PlaybackPhase::playing);
    const playback::SongNow song("Blue in Green", "Miles Davis");
    t.editSnapshot([&](playback::PlayerSnapshot& s) { s.song = song; });
    // Declared before the UI, which is handed a plain pointer to it, so that it is destroyed after
    // the UI.
    shell::AppMenus menus(*t.context);
    TestUI ui(*t.context, false);
    ui.setAppMenus(&menus);
    ui.viewTitles = {"Double Size"};

    const auto menu = ui.contextMenu();
    const std::vector<Row> got = rows(*menu);
    // The optional rows are all present here: the song row because the snapshot has a song,
    // "Double Size" because viewTitles names it, and the show-in item because the menus object is
    // set.
    const std::vector<Row> expected = {
        {"Genre", ""},
        {"-", ""},
        {"Pause", "C"},
        {"Stop", "V"},
        {"Next Stream", "B"},
        {"Previous Stream", "Z"},
        {"-", ""},
        {"Favourite", "Ctrl+F"},
        {"Never Play This", "Ctrl+Backspace"},
        {"Copy Link", "Ctrl+Shift+C"},
        {"Open Stream URL\u2026", "Ctrl+L"},
        {"-", ""},
        {"What's This Song?", "I"},
        {"Now: " + song.displayName(), ""},
        {"Songs in This Mix", ""},
        {"Found Songs", ""},
        {"-", ""},
        {"Skins", ""},
        {"Double Size", ""},
        {got.size() > 19 ? got[19].title : "", ""}, // the show-in item, titled by the menus
        {"-", ""},
        {"About Quillbox", ""},
        {"Quit Quillbox", "Ctrl+Q"},
    };
    // Stops the test on a wrong count, since the loop below indexes both lists by the same i. The
    // table above is built before this check, which is why it tests got.size() itself before
    // reading got[19].
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // For the show-in row the expected title is copied from the result, so there only the
        // empty key is really compared. Messages count from 1: index 19 is reported as row 20.
        EXPECT_EQ(got[i].title, expected[i].title) << "row " << i + 1;
        EXPECT_EQ(got[i].key, expected[i].key) << "row " << i + 1;
    }
    EXPECT_NE(menu->actions()[19]->menu(), nullptr) << "the show-in item has its submenu";
    EXPECT_EQ(menu->actions()[0]->menu()->title(), "Genre");
}

TEST(PlayerUIBaseMenus, WithNothingPlayingTheStreamItemsAreDisabledAndTheToggleReadsPlay)
{
    TestContext t;
    // An empty stream id together with the idle phase is how these tests express that nothing is
    // current.
    t.setCurrent("", PlaybackPhase::idle);
    TestUI ui(*t.context, false);
    const auto menu = ui.contextMenu();

    // The items stay in the menu and are only disabled, so each must be found first and then be
    // inactive.
    for (const char* title : {"Favourite", "Never Play This", "Copy Link"}) {
        const QAction* action = item(*menu, title);
        ASSERT_NE(action, nullptr) << title;
        EXPECT_FALSE(action->isEnabled()) << title;
    }
    EXPECT_EQ(item(*menu, "Pause"), nullptr);
    const QAction* play = item(*menu, "Play");
    ASSERT_NE(play, nullptr);
    // The key changes along with the title: X for Play, C for Pause. It is one action slot, so
    // "Pause" must be missing while "Play" is there.
    EXPECT_EQ(play->shortcut().toString(QKeySequence::PortableText), "X");
    for (const QAction* action : menu->actions())
        EXPECT_FALSE(shell::MenuItem::title(*action).starts_with("Now: "));
    // Without the menus object there is no show-in item: 20 rows.
    EXPECT_EQ(rows(*menu).size(), 20u);
}

TEST(PlayerUIBaseMenus, TheToggleReadsPauseWhileAStreamIsPlayingOrOnItsWay)
{
    // Tuning and buffering count as on the way and read Pause like playing does; the other four
    // phases read Play.
    const std::vector<std::pair<PlaybackPhase, std::string>> cases = {
        {PlaybackPhase::playing, "Pause"}, {PlaybackPhase::tuning, "Pause"}, {PlaybackPhase::buffering, "Pause"},
        {PlaybackPhase::paused, "Play"},   {PlaybackPhase::idle, "Play"},    {PlaybackPhase::failed, "Play"},
        {PlaybackPhase::offline, "Play"},
    };
    TestContext t;
    TestUI ui(*t.context, false);
    for (const auto& [phase, title] : cases) {
        t.setCurrent("radio:nightowl", phase);
        const auto menu = ui.contextMenu();
        // Index 2 is the toggle, after "Genre" and the first separator. Looking it up by position
        // rather than title lets the title itself be the thing tested.
        const QAction* toggle = menu->actions()[2];
        EXPECT_EQ(shell::MenuItem::title(*toggle), title) << picker::toString(phase);
        EXPECT_EQ(toggle->shortcut().toString(QKeySequence::PortableText), title == "Pause" ? "C" : "X");
    }
}

TEST(PlayerUIBaseMenus, FavouriteIsCheckedForAFavouriteAndIdentifyFollowsTheSnapshot)
{
    TestContext t;
    t.setCurrent("radio:nightowl", PlaybackPhase::playing);
    t.editSnapshot([](playback::PlayerSnapshot& s) {
        s.isFavourite = true;
        s.canIdentify = true;
    });
    TestUI ui(*t.context, false);
    const auto menu = ui.contextMenu();
    EXPECT_TRUE(item(*menu, "Favourite")->isChecked());
    EXPECT_TRUE(item(*menu, "Favourite")->isEnabled());
    EXPECT_TRUE(item(*menu, "What's This Song?")->isEnabled());

    // The first menu was built while canIdentify was true, so the change is checked on a newly
    // requested menu.
    t.editSnapshot([](playback::PlayerSnapshot& s) { s.canIdentify = false; });
    EXPECT_FALSE(item(*ui.contextMenu(), "What's This Song?")->isEnabled());
}

TEST(PlayerUIBaseMenus, ABareLetterActsInTheOpenContextMenu)
{
    TestContext t;
    t.setCurrent("radio:nightowl", PlaybackPhase::playing);
    TestUI ui(*t.context, false);

    // The coroutine reaches ui through the lambda's captures, so the lambda is kept in a named
    // variable that outlives the run. A temporary lambda would be gone while its coroutine was
    // still suspended.
    auto scenario = [&]() -> QCoro::Task<bool> {
        ui.popUp(ui.contextMenu(), {}, "context", GenreMenuAnchor::contextMenu);
        // The key may only be sent once the menu is really open. If it does not open, the scenario
        // returns false and the assertion on runScenario() ends the test.
        if (!co_await ui.waitForMenu(shell::ShellAutomationScript::MenuKind::context, 3))
            co_return false;
        // C is the key of the Pause row, which is what the toggle shows for a playing stream. No
        // modifier is pressed.
        QTest::keyClick(ui.openMenu(), Qt::Key_C);
        co_return true;
    };
    ASSERT_TRUE(uibasetest::runScenario(ui, scenario()));
    EXPECT_EQ(ui.toggles, 1);
    // Closing may finish only after further events, so the test spins until the menu is gone and
    // the tracking depth is back to zero.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !ui.menuIsOpen() && ui.trackingDepth() == 0; }));
}

TEST(PlayerUIBaseMenus, AnUnknownStoredVisualizerChecksTheSpectrumAndCyclesToTheOscilloscope)
{
    TestContext t;
    t.context->editSettings([](playback::AppSettings& s) { s.visualizer = "plasma"; });
    TestUI ui(*t.context, false);

    const auto menu = ui.visualizerMenu();
    ASSERT_EQ(menu->actions().size(), 3);
    // Collects every checked title rather than looking at one item, so a second check mark would
    // fail the comparison too.
    std::vector<std::string> checked;
    for (const QAction* action : menu->actions()) {
        if (action->isChecked())
            checked.push_back(shell::MenuItem::title(*action));
    }
    EXPECT_EQ(checked, std::vector<std::string>{"Spectrum Analyzer"});

    // The order is spectrum, oscilloscope, off, and back to spectrum. The unknown "plasma" is
    // treated as spectrum, so the first step lands on the oscilloscope. Each step renders once,
    // which gives three renders.
    ui.cycleVisualizer();
    EXPECT_EQ(t.context->settings().visualizer, "oscilloscope");
    ui.cycleVisualizer();
    EXPECT_EQ(t.context->settings().visualizer, "off");
    ui.cycleVisualizer();
    EXPECT_EQ(t.context->settings().visualizer, "spectrum");
    EXPECT_EQ(ui.renders, 3);
}

TEST(PlayerUIBaseMenus, ChoosingTheCurrentVisualizerStillRerendersAndRepublishes)
{
    TestContext t;
    t.context->editSettings([](playback::AppSettings& s) { s.visualizer = "off"; });
    TestUI ui(*t.context, false);
    const auto menu = ui.visualizerMenu();
    const QAction* off = item(*menu, "Off");
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(off->isChecked());
    // Publishes are counted from here, so that any made while setting up do not matter.
    const int publishes = ui.publishes;
    const playback::AppSettings before = t.context->settings();
    ui.visualizerChosen(const_cast<QAction*>(off));
    EXPECT_EQ(t.context->settings().visualizer, "off");
    // Compares the whole settings object with the copy taken before the choice, so no other
    // setting may change either.
    EXPECT_EQ(t.context->settings(), before);
    EXPECT_EQ(ui.renders, 1);
    EXPECT_EQ(ui.publishes, publishes + 1);
}

TEST(PlayerUIBaseMenus, TheStreamMenuWithNothingCurrentHoldsOneDisabledLine)
{
    TestContext t;
    t.setCurrent("", PlaybackPhase::idle);
    TestUI ui(*t.context, false);
    const auto menu = ui.streamInfoMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(shell::MenuItem::title(*menu->actions()[0]), "Nothing is playing");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
}

TEST(PlayerUIBaseMenus, TheStreamMenuOfAStationNamesItsSourceGenreAndBitRate)
{
    TestContext t;
    t.setCurrent("radio:nightowl", PlaybackPhase::playing);
    t.editSnapshot([](playback::PlayerSnapshot& s) {
        s.genreName = "Jazz";
        s.audioFormat = playback::AudioFormatInfo{128, 44100, 2};
        // Without a link the menu has no "Open in Browser" row. The stream is dereferenced here,
        // so setCurrent() has to come first.
        s.stream->link.reset();
    });
    TestUI ui(*t.context, false);
    const auto menu = ui.streamInfoMenu();
    const std::vector<Row> got = rows(*menu);
    // A reference into the snapshot, used only for the title line below and not after the next
    // edit.
    const playback::StreamInfo& stream = *t.controller().snapshot().stream;
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].title, stream.creator + " - " + stream.title);
    // The second line joins the source, the genre and the bit rate with middle dots; 128 is the
    // first field of the audio format.
    EXPECT_EQ(got[1].title, "Radio \u00b7 Jazz \u00b7 128 kbps");
    EXPECT_EQ(got[2].title, "-");
    EXPECT_EQ(got[3].title, "Copy Link");
    EXPECT_EQ(got[3].key, "Ctrl+Shift+C");
    EXPECT_EQ(got[4].title, "Add to Favourites");
    EXPECT_EQ(got[4].key, "Ctrl+F");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());

    // The opposite case: without a genre and a bit rate their parts vanish together with the dots,
    // leaving just "Radio". The link adds one row before the favourites item, so five rows become
    // six, and the favourite flag turns "Add" into "Remove".
    t.editSnapshot([](playback::PlayerSnapshot& s) {
        s.genreName.reset();
        s.audioFormat = playback::AudioFormatInfo{std::nullopt, 44100, 2};
        s.stream->link = "https://nightowl.example/";
        s.isFavourite = true;
    });
    const std::vector<Row> linked = rows(*ui.streamInfoMenu());
    ASSERT_EQ(linked.size(), 6u);
    EXPECT_EQ(linked[1].title, "Radio");
    EXPECT_EQ(linked[4].title, "Open in Browser");
    EXPECT_EQ(linked[5].title, "Remove from Favourites");
}

TEST(PlayerUIBaseMenus, UnbanChosenIgnoresItemsWithoutAStreamID)
{
    TestContext t;
    TestUI ui(*t.context, false);
    // Three inputs are tried: an action with nothing represented, one whose represented text is no
    // stream id, and no action at all. The test passes when all three calls return.
    QAction stray("Stray");
    ui.unbanChosen(&stray);
    shell::MenuItem::setRepresented(stray, "not a stream id");
    ui.unbanChosen(&stray);
    ui.unbanChosen(nullptr);
    SUCCEED();
}

} // namespace
