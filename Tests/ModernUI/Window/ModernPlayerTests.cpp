// The modern window controller in an offscreen window: state and tint pushes, event
// interception, the genre and appearance popovers, panels, mini mode, showing and closing.
#include "ModernPlayerFixture.hpp"

#include "ModernUI/Popovers/AppearancePopover.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Popovers/GenreChoiceCell.hpp"
#include "ModernUI/Popovers/GenrePopover.hpp"
#include "ModernUI/Model/ModernGeometry.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Popovers/PopoverWindow.hpp"

#include <set>

#include <QScreen>

using namespace modernui;
using namespace modernui::playertest;

namespace {

using Strings = std::vector<std::string>;

// The other fields keep their defaults, so two states made from the same title compare equal.
ModernPlayerState playingState(const std::string& title)
{
    ModernPlayerState state;
    state.playback = ModernPlayerState::Playback::playing;
    state.title = title;
    return state;
}

// The fixture's handler records event names in `events`, and the chip click goes through the
// card's own handler. That is the path on which the controller may swallow an event before the
// host hears of it, so a test sees both what was done and what was passed on.
class ModernPlayerTest : public PlayerTest {
protected:
    // The card's handler stands for a click on the genre chip.
    void clickGenreChip() { player->root().nowPlaying().onEvent(ModernEvent::GenreMenu{QPointF(10, 20)}); }
};

} // namespace

// The controller compares a new state with the last one it was given, not with what the card
// shows. That is why "Other", put into the card behind its back, survives the repeated push and
// gives way to "Second".
TEST_F(ModernPlayerTest, AnEqualStateReachesNoCard)
{
    ModernPlayer& p = make();
    const ModernPlayerState first = playingState("First");
    p.setState(first);
    EXPECT_EQ(p.root().nowPlaying().state(), first);
    // Something else reached the card meanwhile; pushing the same state again must not undo it.
    p.root().nowPlaying().apply(playingState("Other"), false);
    p.setState(first);
    EXPECT_EQ(p.root().nowPlaying().state().title, "Other");
    p.setState(playingState("Second"));
    EXPECT_EQ(p.root().nowPlaying().state().title, "Second");
}

TEST_F(ModernPlayerTest, OnlyChangedTintsRebuildThePalette)
{
    ModernPlayer::Configuration configuration;
    configuration.tints = ModernTints(ModernTint::blue);
    ModernPlayer& p = make(configuration);
    ASSERT_TRUE(p.root().palette().has_value());
    EXPECT_EQ(p.root().palette()->tints, ModernTints(ModernTint::blue));
    // A marker palette shows whether the next push rebuilt it.
    const ModernPalette marker(ModernTint::red, SystemAppearance::light);
    // Applied to the root view directly, so the controller still believes that blue is in place.
    // Equal tints leave the marker standing; a rebuild would replace it.
    p.root().apply(marker);
    p.setTints(ModernTints(ModernTint::blue));
    EXPECT_EQ(p.root().palette()->tints, marker.tints);
    const ModernTints overridden(ModernTint::blue, {{TintArea::controls, ModernTint::pink}});
    p.setTints(overridden);
    EXPECT_EQ(p.root().palette()->tints, overridden);
    // setTint() changes the main tint and keeps the overrides of single areas: the controls stay
    // pink while the rest turns green.
    p.setTint(ModernTint::green);
    EXPECT_EQ(p.tints(), ModernTints(ModernTint::green, {{TintArea::controls, ModernTint::pink}}));
}

// The click on the chip is used up by closing the popover. The host gets the closing event but no
// genreMenu, which would ask it to open the popover again.
TEST_F(ModernPlayerTest, AGenreClickWhileTheGenrePopoverIsOpenClosesIt)
{
    ModernPlayer& p = shown();
    ASSERT_TRUE(p.showGenrePopover(playerChoices()));
    EXPECT_TRUE(p.isGenrePopoverShown());
    ASSERT_NE(p.popoverWindow(), nullptr);
    EXPECT_EQ(p.genrePopoverChoices(), playerChoices());
    clickGenreChip();
    EXPECT_FALSE(p.isGenrePopoverShown());
    EXPECT_EQ(p.popoverWindow(), nullptr);
    EXPECT_EQ(events, Strings{"genrePopoverClosed"});
}

// A click on the chip while the popup is open can first dismiss the popup as an outside click and
// then arrive at the chip, which would open it again at once. For a short time after such a
// closing the click is therefore dropped: at 0.2 s it still is, at 0.5 s it passes as genreMenu.
TEST_F(ModernPlayerTest, AGenreClickJustAfterThePopoverClosedItselfIsDropped)
{
    struct Case {
        double after;
        Strings events;
    };
    for (const Case& c : {Case{0.2, {"genrePopoverClosed"}}, Case{0.5, {"genrePopoverClosed", "genreMenu"}}}) {
        ModernPlayer& p = shown();
        events.clear();
        ASSERT_TRUE(p.showGenrePopover(playerChoices()));
        // An outside click hides the popup without the controller asking.
        p.popoverWindow()->hide();
        EXPECT_FALSE(p.isGenrePopoverShown());
        time.advance(c.after);
        clickGenreChip();
        EXPECT_EQ(events, c.events) << c.after;
    }
}

// The guard belongs to popovers that close by themselves. After a close from code the click passes
// although the clock has not moved, and the second close, with nothing open, raises no event.
TEST_F(ModernPlayerTest, ClosingTheGenrePopoverFromCodeStartsNoGuard)
{
    ModernPlayer& p = shown();
    ASSERT_TRUE(p.showGenrePopover(playerChoices()));
    p.closeGenrePopover();
    p.closeGenrePopover();
    clickGenreChip();
    EXPECT_EQ(events, (Strings{"genrePopoverClosed", "genreMenu"}));
}

TEST_F(ModernPlayerTest, APickReachesTheHostBeforeTheClose)
{
    ModernPlayer& p = shown();
    ASSERT_TRUE(p.showGenrePopover(playerChoices()));
    std::vector<ModernEvent> seen;
    // Whole events are kept here instead of their names, because the picked genre has to be
    // compared too.
    p.onEvent = [&seen](const ModernEvent& event) { seen.push_back(event); };
    EXPECT_TRUE(p.pickInGenrePopover("Jazz"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], ModernEvent(ModernEvent::PickGenre{"Jazz"}));
    EXPECT_EQ(seen[1], ModernEvent(ModernEvent::GenrePopoverClosed{}));
    EXPECT_FALSE(p.isGenrePopoverShown());
    // The pick closed the popover, so there is nothing left to pick in and the call reports
    // failure.
    EXPECT_FALSE(p.pickInGenrePopover("Jazz"));
}

// Showing an open popover again must reuse the same object, which the equal pointers prove, and
// just exchange its choices. updateGenrePopover() changes them in the same way.
TEST_F(ModernPlayerTest, AnOpenGenrePopoverTakesNewChoicesInPlace)
{
    ModernPlayer& p = shown();
    ASSERT_TRUE(p.showGenrePopover(playerChoices()));
    GenrePopover* first = p.genrePopover();
    GenreChoices next = playerChoices();
    next.genres[1].isCurrent = true;
    EXPECT_TRUE(p.showGenrePopover(next));
    EXPECT_EQ(p.genrePopover(), first);
    EXPECT_EQ(p.genrePopoverChoices(), next);
    next.genres[1].isCurrent = false;
    p.updateGenrePopover(next);
    EXPECT_EQ(p.genrePopoverChoices(), next);
}

// The main tint stays blue and the controls alone turn pink, so a cell that followed the main tint
// would fail.
TEST_F(ModernPlayerTest, AnOpenGenrePopoversCellsFollowTheControlsTint)
{
    ModernPlayer::Configuration configuration;
    configuration.tints = ModernTints(ModernTint::blue);
    ModernPlayer& p = shown(configuration);
    ASSERT_TRUE(p.showGenrePopover(playerChoices()));
    // Without this the loop at the end would pass over an empty list and prove nothing.
    ASSERT_FALSE(p.genrePopover()->cells().empty());
    p.setTints(ModernTints(ModernTint::blue, {{TintArea::controls, ModernTint::pink}}));
    EXPECT_EQ(p.genrePopover()->tint(), ModernTint::pink);
    for (const GenreChoiceCell* cell : p.genrePopover()->cells())
        EXPECT_EQ(cell->tint(), ModernTint::pink);
}

// A hidden, a minimised and a mini window each refuse with false. A refusal raises no event, and
// neither does minimize() called from code.
TEST_F(ModernPlayerTest, TheGenrePopoverIsRefusedWhereItCannotBeAnchored)
{
    EXPECT_FALSE(make().showGenrePopover(playerChoices())) << "hidden";
    ModernPlayer& minimised = shown();
    minimised.minimize();
    EXPECT_FALSE(minimised.showGenrePopover(playerChoices())) << "minimised";
    ModernPlayer::Configuration mini;
    mini.startsMini = true;
    EXPECT_FALSE(shown(mini).showGenrePopover(playerChoices())) << "mini";
    EXPECT_TRUE(events.empty());
}

TEST_F(ModernPlayerTest, EnteringMiniModeClosesBothPopovers)
{
    ModernPlayer& p = shown();
    p.showAppearancePopover();
    ASSERT_TRUE(p.isAppearancePopoverShown());
    ASSERT_TRUE(p.showGenrePopover(playerChoices()));
    EXPECT_FALSE(p.isAppearancePopoverShown()) << "the genre popover replaces it";
    // Drops what opening and replacing the popovers raised, so the list below holds the effects of
    // entering mini mode: the popover closes first, then the layout changes.
    events.clear();
    p.toggleMini();
    EXPECT_TRUE(p.isMini());
    EXPECT_FALSE(p.isGenrePopoverShown());
    EXPECT_EQ(p.popoverWindow(), nullptr);
    EXPECT_EQ(events, (Strings{"genrePopoverClosed", "layoutChanged"}));
}

TEST_F(ModernPlayerTest, TheAppearancePopoverTogglesAndClosesBeforeTheSwitchToClassic)
{
    ModernPlayer& p = shown();
    ModernPlayerState state;
    state.visualizer = ModernPlayerState::Visualizer::off;
    p.setState(state);
    p.root().nowPlaying().onAppearanceButton(&p.root().nowPlaying().appearanceButton());
    ASSERT_TRUE(p.isAppearancePopoverShown());
    AppearancePopover* popover = p.appearancePopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->visualizerChoice(), ModernPlayerState::Visualizer::off);
    // The popover is a top-level window of its own and not a child drawn inside the player, so
    // window() returns the widget itself.
    EXPECT_EQ(p.popoverWindow(), p.popoverWindow()->window());
    // Asking to show an open popover does nothing, whereas the card's button closes it. Code and
    // button therefore cannot be swapped for each other.
    p.showAppearancePopover();
    EXPECT_EQ(p.appearancePopover(), popover) << "already shown: nothing";
    p.root().nowPlaying().onAppearanceButton(&p.root().nowPlaying().appearanceButton());
    EXPECT_FALSE(p.isAppearancePopoverShown()) << "the button toggles";

    p.showAppearancePopover();
    // Starts as true, so the test also fails if the event never reaches the host.
    bool shownWhenSwitching = true;
    p.onEvent = [&](const ModernEvent& event) {
        if (std::holds_alternative<ModernEvent::SwitchToClassic>(event))
            shownWhenSwitching = p.isAppearancePopoverShown();
    };
    // Sent through the popover's own handler, as its control would do. The controller has to close
    // the popover before it passes the event on, since the host may take the whole window away in
    // answer.
    p.appearancePopover()->onEvent(ModernEvent::SwitchToClassic{});
    EXPECT_FALSE(shownWhenSwitching);
    // A new tint set reaches the open popover.
    p.showAppearancePopover();
    p.setTint(ModernTint::orange);
    EXPECT_EQ(p.appearancePopover()->tints().main, ModernTint::orange);
}

// Each case starts in mini mode without panels. Opening a panel leaves mini mode, since the panel
// could not be seen there; closing one does not.
TEST_F(ModernPlayerTest, PanelsAndMiniMode)
{
    struct Case {
        const char* name;
        std::function<void(ModernPlayer&)> action;
        std::set<ModernPanel> panels;
        bool mini;
        Strings events;
    };
    const Strings changed{"layoutChanged"};
    // Setting a panel to the state it already has still raises layoutChanged, as "close in mini"
    // shows, while setting mini mode to its present value raises nothing.
    const std::vector<Case> cases{
        {"toggle in mini",
         [](ModernPlayer& p) { p.togglePanel(ModernPanel::equalizer); },
         {ModernPanel::equalizer},
         false,
         changed},
        {"close in mini", [](ModernPlayer& p) { p.setPanel(ModernPanel::equalizer, false, false); }, {}, true, changed},
        {"open in mini",
         [](ModernPlayer& p) { p.setPanel(ModernPanel::stations, true, false); },
         {ModernPanel::stations},
         false,
         changed},
        {"leave mini", [](ModernPlayer& p) { p.setMini(false, false); }, {}, false, changed},
        {"mini again", [](ModernPlayer& p) { p.setMini(true, false); }, {}, true, {}},
        {"double click", [](ModernPlayer& p) { p.window().onDoubleClick(); }, {}, false, changed},
        {"mini button", [](ModernPlayer& p) { p.root().nowPlaying().onMiniButton(); }, {}, false, changed},
    };
    for (const Case& c : cases) {
        ModernPlayer::Configuration configuration;
        configuration.startsMini = true;
        ModernPlayer& p = make(configuration);
        events.clear();
        c.action(p);
        EXPECT_EQ(p.openPanels(), c.panels) << c.name;
        EXPECT_EQ(p.isMini(), c.mini) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
    }
}

// The card's panel button and togglePanel() have the same effect, and the panels open and close
// independently of each other. Each of the three changes is reported separately.
TEST_F(ModernPlayerTest, TogglingAPanelOutsideMiniMode)
{
    ModernPlayer& p = make();
    p.root().nowPlaying().onPanelButton(ModernPanel::stations);
    p.togglePanel(ModernPanel::equalizer);
    EXPECT_EQ(p.openPanels(), (std::set<ModernPanel>{ModernPanel::equalizer, ModernPanel::stations}));
    p.togglePanel(ModernPanel::stations);
    EXPECT_EQ(p.openPanels(), std::set<ModernPanel>{ModernPanel::equalizer});
    EXPECT_FALSE(p.isMini());
    EXPECT_EQ(events, (Strings{"layoutChanged", "layoutChanged", "layoutChanged"}));
}

TEST_F(ModernPlayerTest, AlwaysOnTopIsTheWindowsStaysOnTopHint)
{
    ModernPlayer& p = shown();
    EXPECT_FALSE(p.alwaysOnTop());
    p.setAlwaysOnTop(true);
    EXPECT_TRUE(p.alwaysOnTop());
    EXPECT_TRUE(p.window().isVisible()) << "set on the QWindow: the widget is not created again";
    p.setAlwaysOnTop(false);
    EXPECT_FALSE(p.alwaysOnTop());
    EXPECT_EQ(events, (Strings{"layoutChanged", "layoutChanged"}));
}

// A close is a request: with a host it is just reported and the window stays, and without one the
// controller closes itself. Minimising is different, as it is carried out and reported.
TEST_F(ModernPlayerTest, CloseAndMinimiseEvents)
{
    {
        // Without a host the close request closes the controller.
        ModernPlayer& p = shown();
        p.onEvent = nullptr;
        p.root().nowPlaying().onEvent(ModernEvent::Close{});
        EXPECT_FALSE(p.window().isVisible());
        EXPECT_EQ(p.displayLink(), nullptr);
    }
    {
        ModernPlayer& p = shown();
        p.root().nowPlaying().onEvent(ModernEvent::Close{});
        EXPECT_TRUE(p.window().isVisible()) << "the host decides";
        // A close coming from the window itself takes the same route as the card's button, which
        // is why "close" stands twice in the events.
        p.window().performClose();
        EXPECT_TRUE(p.window().isVisible());
        p.root().nowPlaying().onEvent(ModernEvent::Minimize{});
        EXPECT_TRUE(p.window().isMinimized());
        EXPECT_EQ(events, (Strings{"close", "close", "minimize"}));
    }
}

// The fixture's Reduce Motion makes hide() finish before it returns, so the results can be checked
// without waiting.
TEST_F(ModernPlayerTest, HidingClosesThePopoversAndShowingRestores)
{
    ModernPlayer& p = shown();
    ASSERT_TRUE(p.showGenrePopover(playerChoices()));
    bool completed = false;
    p.hide(true, [&completed] { completed = true; });
    EXPECT_TRUE(completed) << "Reduce Motion: no fade";
    EXPECT_FALSE(p.window().isVisible());
    EXPECT_FALSE(p.isGenrePopoverShown());
    p.show(false);
    EXPECT_TRUE(p.window().isVisible());
    EXPECT_DOUBLE_EQ(p.window().windowOpacity(), 1);
    // show() must also bring a minimised window back; making it visible would not be enough.
    p.minimize();
    p.show(true);
    EXPECT_FALSE(p.window().isMinimized());
    // Closing releases the display link as well as hiding the window, yet leaves the controller
    // usable: a later show() works again.
    p.close();
    EXPECT_FALSE(p.window().isVisible());
    EXPECT_EQ(p.displayLink(), nullptr);
    p.show(false);
    EXPECT_TRUE(p.window().isVisible()) << "a closed controller can still show its window";
}

// The clicks go to the window handle, so they pass through Qt's normal delivery like real ones.
// The notice is written for the first of the two.
TEST_F(ModernPlayerTest, TheFirstClickIsNoticedOnce)
{
    ModernPlayer& p = shown();
    QTest::mouseClick(p.window().windowHandle(), Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseClick(p.window().windowHandle(), Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_EQ(std::count(notices.begin(), notices.end(), "modern window: first click received"), 1);
}

TEST_F(ModernPlayerTest, APressBesideThePictureDragsTheWindowAndOneOnItCyclesTheVisualizer)
{
    ModernPlayer& p = shown();
    p.setState(playingState("Playing"));
    ModernWindow& window = p.window();
    const ArtworkView& artwork = p.root().nowPlaying().artwork();
    // The picture's view is larger than the picture, with room for the glow around it. The left
    // test point lies 4 pixels out, so a smaller overhang would put it outside the view and test
    // something else.
    ASSERT_GT(artwork.overhang().left(), 4);
    const QRect picture(artwork.mapTo(&window, artwork.contentRect().topLeft()), artwork.contentRect().size());
    ASSERT_EQ(picture.size(), QSize(92, 92));
    // In the glow just left and just right of the picture: the card's background.
    for (const QPoint beside :
         {QPoint(picture.left() - 4, picture.center().y()), QPoint(picture.right() + 5, picture.center().y())}) {
        events.clear();
        // The view gets the press although the point is outside its picture, so it has to let the
        // press through to the window instead of handling it.
        ASSERT_EQ(window.childAt(beside), &artwork) << "the press lands on the picture's view";
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, beside);
        // Dragging begins with the press, before the pointer has moved, and ends with the release.
        // The visualizer must not change on the way.
        EXPECT_TRUE(window.isDragging()) << beside.x() << "," << beside.y();
        QTest::mouseMove(window.windowHandle(), beside + QPoint(6, 3));
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, beside + QPoint(6, 3));
        EXPECT_FALSE(window.isDragging());
        EXPECT_EQ(std::count(events.begin(), events.end(), "cycleVisualizer"), 0);
    }
    // On the picture itself a click shows the next scene and moves nothing.
    events.clear();
    // On the picture the view keeps the press for itself, so no drag starts, and the scene changes
    // once after the release.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, picture.center());
    EXPECT_FALSE(window.isDragging());
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, picture.center());
    EXPECT_EQ(std::count(events.begin(), events.end(), "cycleVisualizer"), 1);
}

// Opening a panel makes the window taller, and the growth goes downwards: the corner at the top
// left stays where it was, as long as there is room below.
TEST_F(ModernPlayerTest, TheWindowFollowsTheRootViewsSizeKeepingItsTopLeft)
{
    ModernPlayer& p = shown();
    const QPoint corner = p.window().pos();
    p.setPanel(ModernPanel::stations, true, false);
    EXPECT_EQ(p.window().size(), ModernGeometry::windowSize({ModernPanel::stations}, false).toSize());
    EXPECT_EQ(p.window().pos(), corner);
}

TEST_F(ModernPlayerTest, AWindowGrowingPastTheBottomOfItsScreenMovesUpIntoIt)
{
    ModernPlayer& p = shown();
    ModernWindow& window = p.window();
    ASSERT_NE(window.screen(), nullptr);
    const QRect area = window.screen()->availableGeometry();
    const int grown = ModernGeometry::windowSize({ModernPanel::equalizer}, false).toSize().height();
    // A window taller than the area could not fit by moving up, and the positions expected below
    // would be wrong.
    ASSERT_LE(grown, area.height());
    // Room below: the top stays.
    window.move(area.x() + 10, area.y() + 5);
    p.setPanel(ModernPanel::equalizer, true, false);
    EXPECT_EQ(window.pos(), QPoint(area.x() + 10, area.y() + 5));
    p.setPanel(ModernPanel::equalizer, false, false);
    // Near the bottom: it rises just enough, and stays there when it shrinks again.
    window.move(area.x() + 10, area.y() + area.height() - window.height() - 5);
    // The window had 5 pixels left below it, so it moves up until its lower edge meets the area's.
    // In an area 800 high starting at 0, a window grown to 500 would stand at y 300.
    p.setPanel(ModernPanel::equalizer, true, false);
    EXPECT_EQ(window.pos(), QPoint(area.x() + 10, area.y() + area.height() - grown));
    p.setPanel(ModernPanel::equalizer, false, false);
    // The earlier position is not remembered: shrinking takes height off the bottom and leaves the
    // top where the growth had put it.
    EXPECT_EQ(window.pos(), QPoint(area.x() + 10, area.y() + area.height() - grown));
}

TEST_F(ModernPlayerTest, TheWindowsOneSizeIsItsLayoutsAndNoResizeOrMaximiseChangesIt)
{
    ModernPlayer& p = shown();
    ModernWindow& window = p.window();
    // Equal minimum and maximum sizes are what fixes the window. They have to be moved along with
    // each change of layout, otherwise the old limits would hold the window at its old size.
    const auto fixedAt = [&](const std::set<ModernPanel>& panels, bool mini) {
        const QSize size = ModernGeometry::windowSize(panels, mini).toSize();
        return window.minimumSize() == size && window.maximumSize() == size && window.size() == size;
    };
    EXPECT_TRUE(fixedAt({}, false));
    p.setPanel(ModernPanel::equalizer, true, false);
    EXPECT_TRUE(fixedAt({ModernPanel::equalizer}, false));
    p.setPanel(ModernPanel::stations, true, false);
    EXPECT_TRUE(fixedAt({ModernPanel::equalizer, ModernPanel::stations}, false));
    p.setMini(true, false);
    // The open panels are kept while the window is mini. After leaving mini mode and closing the
    // equalizer, the size for the stations alone shows that they came back.
    EXPECT_TRUE(fixedAt({ModernPanel::equalizer, ModernPanel::stations}, true));
    p.setMini(false, false);
    p.setPanel(ModernPanel::equalizer, false, false);
    EXPECT_TRUE(fixedAt({ModernPanel::stations}, false));

    window.resize(300, 200);
    EXPECT_TRUE(fixedAt({ModernPanel::stations}, false));
    // Limits on the size do not cover the window state, so the state flags must be refused as
    // well, and the size must come through the attempt unchanged.
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        window.setWindowState(state);
        EXPECT_FALSE(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) << state;
        EXPECT_TRUE(fixedAt({ModernPanel::stations}, false)) << state;
    }
}

TEST(PopoverWindowTest, TheFrameIsCentredNextToTheAnchorInItsColumnInsideTheArea)
{
    const QRect area(0, 0, 1000, 800);
    const QSize size(300, 200);
    struct Case {
        const char* name;
        QRectF anchor;
        // Without a column the screen area is the sole limit to the left and right.
        std::optional<QRectF> column;
        QPoint topLeft;
    };
    // A popover 300 wide is centred on its anchor, then pushed inside its limits. Centre 450 gives
    // left 300; centre 610 would give 460 to 760, past the column's end at 700, so it moves to
    // 400. A column of 296 is too narrow, so the popover is centred on it: 448 - 150 = 298. The
    // screen has the last word: a column reaching to 1140 still gives 700. Vertically it hangs at
    // 100 + 30 = 130, or above at 700 - 200 = 500 when 930 would pass the screen's end at 800.
    const std::vector<Case> cases{
        {"centred", QRectF(400, 100, 100, 30), std::nullopt, {300, 130}},
        {"left edge", QRectF(10, 100, 40, 30), std::nullopt, {0, 130}},
        {"right edge", QRectF(950, 100, 40, 30), std::nullopt, {700, 130}},
        {"no room below: above", QRectF(400, 700, 100, 30), std::nullopt, {300, 500}},
        {"centred in its column", QRectF(400, 100, 100, 30), QRectF(200, 80, 500, 300), {300, 130}},
        {"kept in its column", QRectF(560, 100, 100, 30), QRectF(200, 80, 500, 300), {400, 130}},
        {"wider than its column", QRectF(480, 100, 100, 30), QRectF(300, 80, 296, 300), {298, 130}},
        {"a column past the screen", QRectF(900, 100, 100, 30), QRectF(760, 80, 380, 300), {700, 130}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopoverWindow::frameNear(c.anchor, size, area, c.column), QRect(c.topLeft, size)) << c.name;
}

TEST(PopoverWindowTest, APopoverNeverCoversItsAnchorAndStaysOnTheScreenAndInItsColumn)
{
    // The appearance popover (320 x 590) and a genre popover from the appearance and genre buttons
    // of a 380-wide card at the window's usual left edge, with the buttons near the top, the middle
    // and the bottom of 900- and 768-pixel screens (with and without a top panel).
    struct Screen {
        const char* name;
        QRect area;
    };
    const std::vector<Screen> screens{{"1440x900", QRect(0, 0, 1440, 900)},
                                      {"1440x900 under a panel", QRect(0, 27, 1440, 873)},
                                      {"1366x768", QRect(0, 0, 1366, 768)},
                                      {"1024x768 under a panel", QRect(0, 32, 1024, 736)}};
    struct Button {
        const char* name;
        double left; // in the card
        QSizeF size;
    };
    const std::vector<Button> buttons{{"appearance", 339, QSizeF(30, 30)}, {"genre", 122, QSizeF(120, 26)}};
    const std::vector<QSize> sizes{QSize(320, 590), QSize(380, 420), QSize(240, 160)};
    for (const Screen& screen : screens) {
        const int top = screen.area.top();
        // QRect::bottom() is the last row inside the rectangle, so the edge itself is one further.
        const int bottom = screen.area.bottom() + 1;
        // The 30-pixel button stands 8 pixels below the top, in the middle, and 8 pixels above the
        // bottom, as 38 is 30 + 8. The lower genre button shares its top edge with it.
        for (const double y : {top + 8.0, top + screen.area.height() / 2.0 - 15, bottom - 38.0}) {
            for (const Button& button : buttons) {
                for (const QSize& size : sizes) {
                    const QRectF column(500, y - 200, 380, 262);
                    const QRectF anchor(QPointF(column.left() + button.left, y), button.size);
                    const QRect frame = PopoverWindow::frameNear(anchor, size, screen.area, column);
                    const std::string name = std::string(screen.name) + ", " + button.name + " at y "
                                             + std::to_string(y) + ", " + std::to_string(size.width()) + "x"
                                             + std::to_string(size.height());
                    EXPECT_EQ(frame.size(), size) << name;
                    // Rectangles that merely touch do not intersect for QRectF, so a popover
                    // hanging directly from its anchor passes.
                    EXPECT_FALSE(QRectF(frame).intersects(anchor)) << name;
                    EXPECT_TRUE(screen.area.contains(frame)) << name;
                    // In the column whenever the column has room for it next to the anchor.
                    const bool verticalRoom =
                        anchor.top() - top >= size.height() || bottom - anchor.bottom() >= size.height();
                    // The appearance button has 339 pixels of its column to the left, enough for
                    // the widths 320 and 240 but not for 380. The genre button has at most 380 -
                    // 242 = 138, too little for each of the sizes.
                    const bool sideRoom =
                        std::max(anchor.left() - column.left(), column.right() - anchor.right()) >= size.width();
                    // With room neither above, below nor beside the anchor the column may be left.
                    // Staying on the screen and off the anchor still holds then, as checked above.
                    if (verticalRoom || sideRoom) {
                        EXPECT_GE(frame.left(), column.left()) << name;
                        EXPECT_LE(frame.left() + frame.width(), column.right()) << name;
                    }
                }
            }
        }
    }
    // The appearance button where the window stands at first on a 1440 x 900 screen: the popover
    // fits neither below nor above it and opens to its left, over its own card.
    const QRectF column(530, 357, 380, 262);
    const QRectF button(column.left() + 339, 397, 30, 30);
    // Below the button there are 900 - 427 = 473 pixels and above it 397, both less than 590. To
    // the left, 869 - 320 = 549 is still inside the column, and centring on the button's middle
    // gives 412 - 295 = 117.
    EXPECT_EQ(PopoverWindow::frameNear(button, QSize(320, 590), QRect(0, 0, 1440, 900), column),
              QRect(QPoint(549, 117), QSize(320, 590)));
    // Near the bottom of the screen it opens above, and below near the top.
    EXPECT_EQ(PopoverWindow::frameNear(QRectF(869, 840, 30, 30), QSize(320, 590), QRect(0, 0, 1440, 900), column),
              QRect(QPoint(590, 250), QSize(320, 590)));
    // Here and in the case above, centring on the button at 884 would give 724 to 1044, past the
    // column's end at 910, so the left edge becomes 910 - 320 = 590. The top is 20 + 30 = 50 here
    // and 840 - 590 = 250 there.
    EXPECT_EQ(PopoverWindow::frameNear(QRectF(869, 20, 30, 30), QSize(320, 590), QRect(0, 0, 1440, 900), column),
              QRect(QPoint(590, 50), QSize(320, 590)));
}

TEST_F(ModernPlayerTest, ThePopoverFollowsItsContentsSize)
{
    ModernPlayer& p = shown();
    ASSERT_TRUE(p.showGenrePopover(playerChoices()));
    QWidget* popover = p.popoverWindow();
    EXPECT_EQ(popover->size(), p.genrePopover()->preferredContentSize());
    const QPoint top = popover->pos();
    // Raised by hand in place of a real change in the content. The popover window has to take the
    // new size and be placed again.
    Q_EMIT p.genrePopover()->preferredContentSizeChanged(QSize(384, 300));
    EXPECT_EQ(popover->size(), QSize(384, 300));
    // The horizontal position is left unchecked, since a new width can move a popover that is
    // centred on its anchor.
    EXPECT_EQ(popover->pos().y(), top.y()) << "still hanging from the anchor";
    const QRect anchor(p.root().nowPlaying().genreButton().mapToGlobal(QPoint(0, 0)),
                       p.root().nowPlaying().genreButton().size());
    EXPECT_EQ(popover->pos().y(), anchor.y() + anchor.height());
}

TEST_F(ModernPlayerTest, WithMotionTheWindowFadesInAndOut)
{
    // The fixture turns motion off, so this has to be undone before the window is made and shown.
    MotionPreference::setOverride(false);
    ModernPlayer& p = make();
    p.show(false);
    EXPECT_LT(p.window().windowOpacity(), 1);
    // The fade runs in real time and not on the manual clock. The wait ends as soon as the window
    // is opaque; 30 seconds is just the limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.window().windowOpacity() == 1; }, 30000));
    bool completed = false;
    p.hide(true, [&completed] { completed = true; });
    // The window must stay visible until the fade has ended, and the callback comes after that, so
    // a host should not treat the return of hide() as the end.
    EXPECT_TRUE(p.window().isVisible()) << "fading out";
    EXPECT_TRUE(QTest::qWaitFor([&] { return completed; }, 30000));
    EXPECT_FALSE(p.window().isVisible());
    // The opacity is put back once the window is hidden; otherwise a later show without a fade
    // would bring up a transparent window.
    EXPECT_EQ(p.window().windowOpacity(), 1);
}
