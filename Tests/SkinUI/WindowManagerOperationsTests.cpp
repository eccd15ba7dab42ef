// Drags, operations and event routing of the window manager, offscreen with a fake screen whose
// top 25 points are the panel.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/Sleeper.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinUI/WindowManager.hpp"
#include "Support/TempDir.hpp"

using namespace skinui;
using skinkit::IntRect;
using Role = SkinWindowRole;

namespace {

// Drops the callback and returns an empty subscription, so no wake signal reaches the manager
// during a test.
class NoWakeSource final : public WakeSource {
public:
    WakeSubscription subscribe(std::function<void()>) override { return {}; }
};

// Holds one window manager with main, equalizer and playlist open, its layout file in a temporary
// folder, and records of what it reports. Tests drive it in docking space, where y grows downward
// and the screen spans -900 to 0. The callbacks capture this, so the object must stay where it was
// built.
struct Operated {
    explicit Operated(double scale = 1.0, bool handlesWindowEvents = true)
    {
        WindowManager::Configuration configuration;
        configuration.scale = scale;
        configuration.layoutURL = dir / "layout.json";
        configuration.handlesWindowEvents = handlesWindowEvents;
        configuration.initialOpen = {Role::main, Role::equalizer, Role::playlist};
        // The first rectangle is the full screen and the second the part below the panel, which
        // begins at -875.
        configuration.screens = [] { return std::vector<DockScreen>{{{0, -900, 1440, 900}, {0, -875, 1440, 875}}}; };
        manager = std::make_unique<WindowManager>(
            skinkit::VardleDark::skin(), configuration,
            WindowManager::Services{std::make_shared<core::ManualSleeper>(), std::make_shared<NoWakeSource>()});
        manager->onLayoutChange = [this] {
            // The host sees the new state inside the callback, already saved.
            savedScales.push_back(WindowLayout::load(dir / "layout.json")->scale);
        };
        manager->onEvent = [this](const SkinControlEvent& event, Role from) {
            events.push_back(event.description() + "/" + std::string(toString(from)));
        };
    }

    // Throws if the role has no frame; closed windows keep theirs, so they can be asked for too.
    IntRect frame(Role role) const { return manager->frames().at(role); }
    // Docking-space mouse points, handed over y-up as the views report them.
    void press(Role role, skinkit::IntPoint at) { manager->beginDrag(role, {double(at.x), double(-at.y)}); }
    // The sign of y flips on the way in: docking y -695 is handed over as 695.
    void move(skinkit::IntPoint to) { manager->continueDrag({double(to.x), double(-to.y)}); }
    int saves() const { return static_cast<int>(savedScales.size()); }

    // Declared before the manager, so the folder exists when the layout path is built and is
    // removed after the manager is gone.
    testsupport::TempDir dir;
    std::unique_ptr<WindowManager> manager;
    std::vector<double> savedScales;
    std::vector<std::string> events;
};

// Main with the equalizer docked under it and the playlist under the equalizer, at scale 1.
void dockColumn(Operated& group)
{
    // Each top is the previous top plus its height: -800 + 116 = -684, and -684 + 116 = -568.
    // Placing frames this way does not count as a save.
    group.manager->apply({{Role::main, IntRect(100, -800, 275, 116)},
                          {Role::equalizer, IntRect(100, -684, 275, 116)},
                          {Role::playlist, IntRect(100, -568, 275, 232)}});
}

} // namespace

// Dragging.

TEST(WindowManagerDrag, MainCarriesItsClusterAndOthersMoveAlone)
{
    Operated group;
    dockColumn(group);
    group.manager->show();
    // The grab point lies (50, 5) inside main. The move to (350, -695) is a shift of (200, 100),
    // which each window in the column must follow.
    group.press(Role::main, {150, -795});
    EXPECT_TRUE(group.manager->isDragging());
    // The playlist does not touch main; it belongs to the group through the equalizer.
    EXPECT_EQ(group.manager->dragChildren(), (std::vector<Role>{Role::equalizer, Role::playlist}));
    group.move({350, -695});
    EXPECT_EQ(group.frame(Role::main), IntRect(300, -700, 275, 116));
    EXPECT_EQ(group.frame(Role::equalizer), IntRect(300, -584, 275, 116));
    EXPECT_EQ(group.frame(Role::playlist), IntRect(300, -468, 275, 232));
    group.manager->endDrag();
    EXPECT_FALSE(group.manager->isDragging());
    EXPECT_TRUE(group.manager->dragChildren().empty());
    // A whole drag costs one save, made when it ends and not on each move.
    EXPECT_EQ(group.saves(), 1);
    EXPECT_EQ(WindowLayout::load(group.dir / "layout.json")->entry(Role::main)->x, 300);

    group.press(Role::equalizer, {350, -580});
    // The equalizer stops at x 600, 25 points from the others' right edge at 575, so no snap
    // disturbs the result.
    group.move({650, -580});
    group.manager->endDrag();
    EXPECT_EQ(group.frame(Role::equalizer), IntRect(600, -584, 275, 116));
    EXPECT_EQ(group.frame(Role::main), IntRect(300, -700, 275, 116));
    EXPECT_EQ(group.frame(Role::playlist), IntRect(300, -468, 275, 232));
}

TEST(WindowManagerDrag, AClosedWindowTouchingMainMovesByItsFrame)
{
    Operated group;
    dockColumn(group);
    group.manager->setOpen(false, Role::equalizer);
    // Only the given role is placed; the closed equalizer keeps its frame directly under main. The
    // playlist is moved off so that it is not part of the cluster.
    group.manager->apply({{Role::playlist, IntRect(800, -500, 275, 232)}});
    group.manager->show();
    group.press(Role::main, {150, -795});
    // The children list leaves out closed windows, yet the equalizer's stored frame still shifts
    // by (30, 20). It is therefore still docked when it is opened again.
    EXPECT_TRUE(group.manager->dragChildren().empty());
    group.move({180, -775});
    EXPECT_EQ(group.frame(Role::equalizer), IntRect(130, -664, 275, 116));
    EXPECT_EQ(group.frame(Role::playlist), IntRect(800, -500, 275, 232));
}

TEST(WindowManagerDrag, WindowsScreenEdgesAndThePanelSnap)
{
    Operated group;
    group.manager->apply({{Role::main, IntRect(100, -800, 275, 116)},
                          {Role::equalizer, IntRect(900, -300, 275, 116)},
                          {Role::playlist, IntRect(700, -500, 275, 232)}});
    // 10 right of main's right edge, overlapping it: docks to the edge.
    group.press(Role::playlist, {710, -490});
    // The grab offset is (10, 10), so the unsnapped corner is (385, -790). Both axes are 10 away
    // from main's right edge and top, and both snap.
    group.move({395, -780});
    EXPECT_EQ(group.frame(Role::playlist), IntRect(375, -800, 275, 232));
    // Moving back undoes the snap.
    group.move({710, -490});
    // The position is worked out from the pointer and the start of the drag, not from the last
    // snapped frame, so a snap leaves no offset behind.
    EXPECT_EQ(group.frame(Role::playlist), IntRect(700, -500, 275, 232));
    group.manager->endDrag();

    // The screen's left edge beats the window edge 12 away.
    group.manager->apply({{Role::main, IntRect(22, -800, 275, 116)}});
    group.press(Role::playlist, {710, -490});
    // The unsnapped corner is (10, -700). Main's left edge at 22 and the screen edge at 0 are both
    // in reach on x. On y the gap to main's bottom at -684 is 16, one too many, so y stays.
    group.move({20, -690});
    EXPECT_EQ(group.frame(Role::playlist), IntRect(0, -700, 275, 232));
    group.manager->endDrag();
}

TEST(WindowManagerDrag, MainStopsBelowThePanel)
{
    struct Case {
        std::int64_t top;
        std::int64_t expected;
    };
    // The panel spans -900 to -875; the screen-edge snap reaches only 15 points.
    for (const Case c : {Case{-895, -875}, Case{-900, -875}, Case{-914, -875}, Case{-916, -916}, Case{-862, -875},
                         Case{-860, -860}, Case{-850, -850}}) {
        Operated group;
        // The other two windows stand clear of main's column, so that only the screen and the
        // panel can act on it.
        group.manager->apply({{Role::main, IntRect(600, -700, 275, 116)},
                              {Role::equalizer, IntRect(100, -300, 275, 116)},
                              {Role::playlist, IntRect(1000, -300, 275, 232)}});
        group.press(Role::main, {650, -695});
        // The grab point is 5 below main's top, so adding 5 puts the unsnapped top exactly at the
        // case's value. From -914 the screen edge 14 away pulls main to -900, and the panel then
        // pushes it down to -875. From -916 the edge is 16 away and main stays above the screen.
        // From -862 the panel's edge is 13 away and snaps; from -860 it is 15 away and does not.
        group.move({650, c.top + 5});
        EXPECT_EQ(group.frame(Role::main).y, c.expected) << c.top;
        EXPECT_EQ(group.frame(Role::main).x, 600) << c.top;
    }
}

TEST(WindowManagerDrag, ANewDragOrCloseEndsTheOldOneWithASave)
{
    Operated group;
    dockColumn(group);
    group.press(Role::main, {150, -795});
    group.move({160, -795});
    // No endDrag comes before this press. The manager has to finish main's drag itself, including
    // its save, before the playlist takes the lead.
    group.press(Role::playlist, {150, -500});
    EXPECT_EQ(group.saves(), 1);
    EXPECT_EQ(group.manager->drag()->lead, Role::playlist);
    group.manager->close();
    // The playlist drag is ended with a save although the pointer had not moved.
    EXPECT_EQ(group.saves(), 2);
    EXPECT_FALSE(group.manager->isDragging());
    // With no drag under way, late move and end calls must be ignored; a mouse release can still
    // arrive after the windows are closed.
    group.move({400, -400});
    group.manager->endDrag();
    EXPECT_EQ(group.saves(), 2);
}

// Operations.

TEST(WindowManagerOperations, RequestsThatChangeNothingSaveNothing)
{
    Operated group;
    // Main cannot be closed, the playlist cannot be shaded, the equalizer is open already, and
    // 1.05 rounds to the current scale 1. The skin and the region setting are not part of the
    // saved record.
    group.manager->setOpen(false, Role::main);
    group.manager->setShaded(true, Role::playlist);
    group.manager->setOpen(true, Role::equalizer);
    group.manager->setScale(1.05);
    group.manager->setSkin(skinkit::VardleDark::skin());
    group.manager->setRegionEnabled(false);
    EXPECT_TRUE(group.manager->isOpen(Role::main));
    EXPECT_FALSE(group.manager->isShaded(Role::playlist));
    EXPECT_EQ(group.saves(), 0);
    // Building the manager writes no layout file either.
    EXPECT_FALSE(std::filesystem::exists(group.dir / "layout.json"));
}

TEST(WindowManagerOperations, ShadingMainMovesTheDockedEqualizer)
{
    Operated group(2.0);
    group.manager->apply({{Role::main, IntRect(100, -800, 550, 232)},
                          {Role::equalizer, IntRect(100, -568, 550, 232)},
                          {Role::playlist, IntRect(700, -500, 550, 464)}});
    // At scale 2 main shrinks from 232 to 28, so the docked equalizer moves up by 204, from -568
    // to -772. Opening main up again must bring it back exactly. The playlist stands apart and is
    // not docked.
    group.manager->setShaded(true, Role::main);
    EXPECT_EQ(group.frame(Role::main), IntRect(100, -800, 550, 28));
    EXPECT_EQ(group.frame(Role::equalizer), IntRect(100, -772, 550, 232));
    EXPECT_EQ(group.manager->window(Role::main)->skinView().kind(), skinkit::WindowKind::shade);
    group.manager->toggleShade(Role::main);
    EXPECT_EQ(group.frame(Role::equalizer), IntRect(100, -568, 550, 232));
    EXPECT_EQ(group.saves(), 2);
}

TEST(WindowManagerOperations, ScalesAreNormalised)
{
    const std::pair<double, double> cases[] = {{1.3, 1.2}, {2.25, 2}, {2.75, 2.5},
                                               {7, 3},     {0.5, 1},  {std::numeric_limits<double>::quiet_NaN(), 1}};
    for (const auto& [asked, expected] : cases) {
        // The start at 1.5 differs from each expected scale, so each request has to make a real
        // change in both the manager and the view.
        Operated group(1.5);
        group.manager->setScale(asked);
        EXPECT_EQ(group.manager->scale(), expected) << asked;
        EXPECT_EQ(group.manager->window(Role::playlist)->skinView().scale(), expected) << asked;
    }
    // Cycling takes the next step up and wraps from 3 to 1. Toggling goes to 1 from 2, and to 2
    // from 1.5.
    Operated group(1.2);
    group.manager->cycleScale();
    EXPECT_EQ(group.manager->scale(), 1.5);
    group.manager->setScale(3);
    group.manager->cycleScale();
    EXPECT_EQ(group.manager->scale(), 1);
    group.manager->setScale(2);
    group.manager->toggleScale();
    EXPECT_EQ(group.manager->scale(), 1);
    group.manager->setScale(1.5);
    group.manager->toggleScale();
    EXPECT_EQ(group.manager->scale(), 2);
    // There is one entry for each change above, in order, which also shows that no intermediate
    // scale is saved.
    EXPECT_EQ(group.savedScales, (std::vector<double>{1.5, 3, 1, 2, 1, 1.5, 2}));
}

TEST(WindowManagerOperations, RescalingKeepsMainsCornerAndTheDocking)
{
    Operated group;
    dockColumn(group);
    // Closed windows are rescaled and kept in the docking as well. Main's corner stays at (100,
    // -800), and the tops below it follow from the doubled heights: -800 + 232 = -568, then -568 +
    // 232 = -336.
    group.manager->setOpen(false, Role::playlist);
    group.manager->setScale(2);
    EXPECT_EQ(group.frame(Role::main), IntRect(100, -800, 550, 232));
    EXPECT_EQ(group.frame(Role::equalizer), IntRect(100, -568, 550, 232));
    EXPECT_EQ(group.frame(Role::playlist), IntRect(100, -336, 550, 464));
    EXPECT_EQ(group.manager->window(Role::main)->skinView().chrome().doubleSize, true);
}

TEST(WindowManagerOperations, AlwaysOnTopSavesOnEveryCall)
{
    Operated group;
    group.manager->setAlwaysOnTop(true);
    // Unlike the other requests, a repeated value here is still saved, so the count is 2.
    group.manager->setAlwaysOnTop(true);
    EXPECT_EQ(group.saves(), 2);
    EXPECT_TRUE(group.manager->alwaysOnTop());
    EXPECT_TRUE(WindowLayout::load(group.dir / "layout.json")->alwaysOnTop);
    for (Role role : allSkinWindowRoles)
        EXPECT_TRUE(group.manager->window(role)->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(WindowManagerOperations, PlaylistScrollingStopsThirteenRowsBeforeTheEnd)
{
    struct Case {
        int rows;
        std::int64_t asked;
        std::int64_t first;
    };
    // The last permitted first row is rows - 13, but not below 0: 20 rows stop at 7, and 10 rows
    // do not scroll.
    for (const Case c : {Case{20, 50, 7}, Case{10, 50, 0}, Case{20, -3, 0}, Case{20, 4, 4}}) {
        Operated group;
        SkinPlayerState state;
        state.playlist.resize(static_cast<std::size_t>(c.rows));
        // The row count must be known before scrolling, because the limit is computed from it.
        group.manager->setPlayerState(state);
        group.manager->scrollPlaylist(c.asked);
        EXPECT_EQ(group.manager->window(Role::playlist)->skinView().firstVisibleRow(), c.first) << c.rows << c.asked;
    }
}

TEST(WindowManagerOperations, ChromeFollowsOpenWindowsScaleAndRegion)
{
    Operated group;
    // Reads the view afresh on each call, so later checks see the current state and not a stored
    // copy.
    const auto chrome = [&](Role role) { return group.manager->window(role)->skinView().chrome(); };
    // In order, the fields say whether the equalizer is open, the playlist is open, the size is
    // doubled and the region is enabled.
    EXPECT_EQ(chrome(Role::main), (SkinChrome{true, true, false, true}));
    group.manager->setOpen(false, Role::equalizer);
    group.manager->setScale(2);
    group.manager->setRegionEnabled(false);
    // Each view gets the same chrome, including that of the closed equalizer, so it is already
    // right when the window is shown again.
    for (Role role : allSkinWindowRoles)
        EXPECT_EQ(chrome(role), (SkinChrome{false, true, true, false})) << toString(role);
    group.manager->setOpen(false, Role::playlist);
    EXPECT_EQ(chrome(Role::equalizer), (SkinChrome{false, false, true, false}));
}

TEST(WindowManagerOperations, MarqueeAnchorIsTheMarqueesBottomLeft)
{
    Operated group(2.0);
    // The anchor is y-up like the mouse points, so main's top at docking y -800 counts as 800.
    group.manager->apply({{Role::main, IntRect(100, -800, 550, 232)}});
    group.manager->show();
    // Marquee (111, 24, 154, 12) at scale 2: left 100 + 222, bottom 800 - 48 - 24.
    EXPECT_EQ(group.manager->marqueeMenuAnchor(), (Point{322, 728}));
    // Shading keeps main's top left corner but uses another marquee area: left is 100 + 6 * 2 =
    // 112, bottom is 800 - 28 = 772.
    group.manager->setShaded(true, Role::main);
    // (6, 0, 160, 14) on the shaded window, 28 points high.
    EXPECT_EQ(group.manager->marqueeMenuAnchor(), (Point{112, 772}));
}

// Routing.

TEST(WindowManagerRouting, WindowEventsActFirstThenReachTheHost)
{
    Operated group;
    bool closedWhenHeard = false;
    // Replaces the fixture's callback to record whether the equalizer is already closed at the
    // moment the host hears of it.
    group.manager->onEvent = [&](const SkinControlEvent& event, Role from) {
        closedWhenHeard = !group.manager->isOpen(Role::equalizer);
        group.events.push_back(event.description() + "/" + std::string(toString(from)));
    };
    group.manager->handle(SkinControlEvent::close(Role::equalizer), Role::equalizer);
    EXPECT_FALSE(group.manager->isOpen(Role::equalizer));
    EXPECT_TRUE(closedWhenHeard);
    EXPECT_EQ(group.saves(), 1);
    EXPECT_EQ(group.events.size(), 1U);

    group.manager->handle(SkinControlEvent::clutter(ClutterButton::doubleSize, {}), Role::main);
    EXPECT_EQ(group.manager->scale(), 2);
    // The role inside the event decides, not the window that sent it: main asks, and the equalizer
    // is shaded.
    group.manager->handle(SkinControlEvent::shade(Role::equalizer), Role::main);
    EXPECT_TRUE(group.manager->isShaded(Role::equalizer));
    EXPECT_FALSE(group.manager->isShaded(Role::main));
    group.manager->handle(SkinControlEvent::clutter(ClutterButton::alwaysOnTop, {}), Role::main);
    EXPECT_TRUE(group.manager->alwaysOnTop());
    group.manager->handle(SkinControlEvent::simple(SkinControlEvent::Kind::plToggle), Role::main);
    EXPECT_FALSE(group.manager->isOpen(Role::playlist));
    group.manager->handle(SkinControlEvent::simple(SkinControlEvent::Kind::eqWindowToggle), Role::main);
    EXPECT_TRUE(group.manager->isOpen(Role::equalizer));
    // Taken here because the events above have saved a number of times; the next two must add
    // nothing.
    const int saves = group.saves();
    group.manager->handle(SkinControlEvent::close(Role::main), Role::main);
    group.manager->handle(SkinControlEvent::simple(SkinControlEvent::Kind::play), Role::main);
    EXPECT_TRUE(group.manager->isOpen(Role::main));
    EXPECT_EQ(group.saves(), saves);
    // Each of the eight events reaches the host once, whether or not the manager acted on it.
    EXPECT_EQ(group.events.size(), 8U);
    EXPECT_EQ(group.events.back(), "play/main");
}

TEST(WindowManagerRouting, WithoutWindowEventHandlingEverythingOnlyReachesTheHost)
{
    // With handling switched off the manager passes all seven events on and touches neither its
    // state nor the file; the host has to call the operations itself.
    Operated group(1.0, false);
    const SkinControlEvent events[] = {SkinControlEvent::close(Role::equalizer),
                                       SkinControlEvent::shade(Role::main),
                                       SkinControlEvent::clutter(ClutterButton::doubleSize, {}),
                                       SkinControlEvent::clutter(ClutterButton::alwaysOnTop, {}),
                                       SkinControlEvent::simple(SkinControlEvent::Kind::plToggle),
                                       SkinControlEvent::simple(SkinControlEvent::Kind::eqWindowToggle),
                                       SkinControlEvent::simple(SkinControlEvent::Kind::minimize)};
    for (const SkinControlEvent& event : events)
        group.manager->handle(event, Role::playlist);
    EXPECT_EQ(group.events.size(), std::size(events));
    EXPECT_EQ(group.manager->openWindows(), (std::set<Role>{Role::main, Role::equalizer, Role::playlist}));
    EXPECT_TRUE(group.manager->shadedWindows().empty());
    EXPECT_EQ(group.manager->scale(), 1);
    EXPECT_FALSE(group.manager->alwaysOnTop());
    EXPECT_EQ(group.saves(), 0);
}

TEST(WindowManagerRouting, ViewOutputsReachTheManager)
{
    Operated group;
    dockColumn(group);
    SkinView& main = group.manager->window(Role::main)->skinView();
    // Views report y-up, so 795 to 785 is 10 points down in docking space, from -800 to -790. The
    // end output triggers the one save.
    main.deliver({SkinInteractionOutput::beginWindowDrag({150, 795}), SkinInteractionOutput::dragWindow({170, 785}),
                  SkinInteractionOutput::endWindowDrag()});
    EXPECT_EQ(group.frame(Role::main), IntRect(120, -790, 275, 116));
    EXPECT_EQ(group.saves(), 1);
    group.manager->window(Role::equalizer)
        ->skinView()
        .deliver({SkinInteractionOutput::controlEvent(SkinControlEvent::close(Role::equalizer))});
    EXPECT_FALSE(group.manager->isOpen(Role::equalizer));
    // The drag outputs went to the manager alone; only the control event is passed to the host.
    EXPECT_EQ(group.events, (std::vector<std::string>{"close(equalizer)/equalizer"}));
}

TEST(WindowManagerRouting, AClosedWindowRequestIsTheManagersCloseOfThatRole)
{
    Operated group;
    group.manager->show();
    SkinWindow* playlist = group.manager->window(Role::playlist);
    // Asking for the id creates the native window, so a later comparison can show that the same
    // one was kept.
    const WId id = playlist->winId();
    // What the desktop's close and the menu's Close Window both come to.
    EXPECT_FALSE(playlist->close());
    EXPECT_FALSE(group.manager->isOpen(Role::playlist));
    EXPECT_FALSE(playlist->isVisible());
    EXPECT_FALSE(group.manager->window(Role::main)->skinView().chrome().playlistOpen);
    // The closed state must be on disk as well, or the window would come back at the next start.
    EXPECT_FALSE(WindowLayout::load(group.dir / "layout.json")->entry(Role::playlist)->open);
    EXPECT_EQ(group.events, (std::vector<std::string>{"close(playlist)/playlist"}));
    // One toggle brings the same window back.
    group.manager->toggleOpen(Role::playlist);
    EXPECT_TRUE(playlist->isVisible());
    // Closing hides the window and does not destroy it, so the pointer and the id stay valid.
    EXPECT_EQ(playlist->winId(), id);
    EXPECT_TRUE(WindowLayout::load(group.dir / "layout.json")->entry(Role::playlist)->open);

    // Main's close is the host's (it quits): the manager keeps main open and only passes it on.
    EXPECT_FALSE(group.manager->window(Role::main)->close());
    EXPECT_TRUE(group.manager->isOpen(Role::main));
    EXPECT_TRUE(group.manager->window(Role::main)->isVisible());
    EXPECT_EQ(group.events.back(), "close(main)/main");
}

TEST(WindowManagerOperations, EveryWindowHasOneSizeThatFollowsShadeAndScale)
{
    Operated group;
    group.manager->show();
    // Minimum, maximum and current size must all agree; an equal minimum and maximum is what stops
    // the desktop from offering a resize.
    const auto fixed = [&](Role role, int width, int height) {
        const SkinWindow* window = group.manager->window(role);
        const QSize size(width, height);
        return window->minimumSize() == size && window->maximumSize() == size && window->size() == size;
    };
    EXPECT_TRUE(fixed(Role::main, 275, 116));
    EXPECT_TRUE(fixed(Role::equalizer, 275, 116));
    EXPECT_TRUE(fixed(Role::playlist, 275, 232));
    group.manager->setShaded(true, Role::main);
    EXPECT_TRUE(fixed(Role::main, 275, 14));
    // Shade and scale combine: the shaded height 14 doubles to 28, while the open windows double
    // their full heights.
    group.manager->setScale(2);
    EXPECT_TRUE(fixed(Role::main, 550, 28));
    EXPECT_TRUE(fixed(Role::equalizer, 550, 232));
    EXPECT_TRUE(fixed(Role::playlist, 550, 464));

    // A resize from outside is held to the one size; a maximised or full-screen state is undone.
    SkinWindow* playlist = group.manager->window(Role::playlist);
    // Qt bounds the request by the minimum and maximum size, so the window keeps 550 by 464.
    playlist->resize(300, 200);
    EXPECT_TRUE(fixed(Role::playlist, 550, 464));
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        // The checks follow without running the event loop, so the state has to be undone within
        // this call. The size limits alone do not cover this, since a window state is set
        // separately from the size.
        playlist->setWindowState(state);
        EXPECT_FALSE(playlist->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) << state;
        EXPECT_TRUE(fixed(Role::playlist, 550, 464)) << state;
    }
}
