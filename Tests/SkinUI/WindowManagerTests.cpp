// The window manager on Qt's offscreen platform with fake screens, a hand-moved sleeper and a
// hand-fired wake source.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/FileBytes.hpp"
#include "Core/Sleeper.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinUI/WindowManager.hpp"
#include "Support/TempDir.hpp"

using namespace skinui;
using skinkit::IntRect;
using Role = SkinWindowRole;

namespace {

// Tests window construction, state fan-out, placement, delayed clamping and layout saving. The
// manager tests build a Group, which hands the manager a fixed screen, a sleeper moved by
// advance() and this wake source, then drive the manager and read back its frames, views and
// layout file. Docking space puts y = 0 at the bottom of the screen and grows downward, while a
// saved entry stores its top edge upward, so a saved top of 700 is y -700. A manager reads its
// layout while being built, so the file must exist first; several tests make one Group just for
// its directory.
class FakeWakeSource final : public WakeSource {
public:
    WakeSubscription subscribe(std::function<void()> onWake) override
    {
        // The slot's index identifies the subscription from here on, so slots may be emptied but
        // not erased.
        handlers.push_back(std::move(onWake));
        const std::size_t index = handlers.size() - 1;
        // Cancelling empties the slot and leaves the vector's length alone, which keeps the
        // indices held by other subscriptions valid. The lambda holds a plain pointer to this
        // source, so the source has to outlive the subscription.
        return WakeSubscription([this, index] { handlers[index] = nullptr; });
    }
    void wake()
    {
        for (const auto& handler : handlers) {
            // A cancelled slot holds an empty std::function, and calling one would throw
            // std::bad_function_call.
            if (handler)
                handler();
        }
    }
    // One slot per subscribe() call, in order; an empty slot is a cancelled subscription. Public
    // so that tests can tell "never subscribed" (no slots) from "subscribed, then cancelled" (an
    // empty slot).
    std::vector<std::function<void()>> handlers;
};

// One screen, 1440 x 900 with a 25-point top panel, in docking space.
const DockScreen fakeScreen{{0, -900, 1440, 900}, {0, -875, 1440, 875}};

// Fixture that owns a manager and everything the manager borrows. Its callbacks capture this, so a
// Group must stay where it was built.
struct Group {
    explicit Group(std::function<void(WindowManager::Configuration&)> adjust = {})
    {
        WindowManager::Configuration configuration;
        // The profile directory is not created here, so a successful save also shows that missing
        // parent directories are made.
        configuration.layoutURL = dir / "profile" / "layout.json";
        // Reads the member at the time of the call, so a change to screens is seen the next time
        // the manager asks.
        configuration.screens = [this] { return screens; };
        // Runs after the defaults are set and before the manager exists, so a test can replace any
        // default, including the layout path.
        if (adjust)
            adjust(configuration);
        manager = std::make_unique<WindowManager>(skinkit::VardleDark::skin(), configuration,
                                                  WindowManager::Services{sleeper, wake});
        // The callbacks are attached once the manager is built, so layoutChanges and events record
        // only what happens after construction.
        manager->onLayoutChange = [this] { layoutChanges += 1; };
        manager->onEvent = [this](const SkinControlEvent& event, Role from) {
            events.push_back(event.description() + " from " + std::string(toString(from)));
        };
    }

    // Closed windows have frames too, so this works for a role that is not open; at() throws if
    // the role is missing.
    IntRect frame(Role role) const { return manager->frames().at(role); }
    SkinView& view(Role role) const { return manager->window(role)->skinView(); }
    bool saved() const { return std::filesystem::exists(dir / "profile" / "layout.json"); }
    void advance(double seconds)
    {
        // Moving the sleeper makes due sleeps finish, but the work that follows runs through Qt's
        // event loop. The second pass gives a turn to anything queued during the first.
        sleeper->advance(seconds);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    testsupport::TempDir dir;
    std::vector<DockScreen> screens{fakeScreen};
    std::shared_ptr<core::ManualSleeper> sleeper = std::make_shared<core::ManualSleeper>();
    std::shared_ptr<FakeWakeSource> wake = std::make_shared<FakeWakeSource>();
    // Declared after the directory, screens, sleeper and wake source, so it is destroyed before
    // them and can still cancel its subscription.
    std::unique_ptr<WindowManager> manager;
    int layoutChanges = 0;
    std::vector<std::string> events;
};

// Puts a layout where a Group looks by default. A failed ASSERT returns only from this helper, not
// from the calling test, and it compiles only because the helper returns void.
void writeLayout(const testsupport::TempDir& dir, const WindowLayout& layout)
{
    ASSERT_TRUE(layout.save(dir / "profile" / "layout.json"));
}

void setScale2(WindowManager::Configuration& configuration)
{
    configuration.scale = 2.0;
}

// A docking frame as the platform's y-up rectangle, for describeFrames.
IntRect dockingFromPlatform(double x, double bottom, double width, double height)
{
    // The upper edge is bottom + height above the origin, and docking y is its negative: bottom
    // 200 with height 232 gives y -432.
    return DockingGeometry::topLeft(Rect{x, bottom, width, height});
}

SkinPlayerState titled(const std::string& title)
{
    SkinPlayerState state;
    state.title = title;
    return state;
}

} // namespace

// The window.

TEST(SkinWindow, PlaylistAtScale2IsAFramelessClearWindowOfItsView)
{
    SkinWindow window(Role::playlist, skinkit::VardleDark::skin(), 2.0, false);
    EXPECT_EQ(window.size(), QSize(550, 464));
    EXPECT_EQ(window.skinView().size(), QSize(550, 464));
    EXPECT_EQ(window.skinView().pos(), QPoint(0, 0));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window.windowTitle(), "Playlist");
    EXPECT_EQ(window.focusProxy(), &window.skinView());
    EXPECT_EQ(window.role(), Role::playlist);
    // With no provider set the window reports no stack; it asks the provider when undoStack() is
    // called, so setting one later takes effect at once.
    EXPECT_EQ(window.undoStack(), nullptr);
    QUndoStack stack;
    window.undoManagerProvider = [&stack] { return &stack; };
    EXPECT_EQ(window.undoStack(), &stack);
}

TEST(SkinWindow, ClosingHidesItAndTheSameWindowShowsAgain)
{
    SkinWindow window(Role::main, skinkit::VardleDark::skin(), 1.0, false);
    EXPECT_EQ(window.windowTitle(), "Quillbox");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const WId id = window.winId();
    // The window hides itself instead of letting Qt close it, which would end its native window.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    window.show();
    EXPECT_TRUE(window.isVisible());
    // An unchanged native id proves the window was hidden and shown again, not destroyed and
    // recreated.
    EXPECT_EQ(window.winId(), id);
    EXPECT_EQ(window.size(), QSize(275, 116));
}

// Construction.

TEST(WindowManager, WithoutALayoutMainAndPlaylistAreOpen)
{
    Group group(setScale2);
    EXPECT_EQ(group.manager->openWindows(), (std::set<Role>{Role::main, Role::playlist}));
    EXPECT_TRUE(group.manager->shadedWindows().empty());
    EXPECT_FALSE(group.manager->alwaysOnTop());
    EXPECT_EQ(group.manager->windows().size(), 3U);
    EXPECT_EQ(group.view(Role::main).chrome(), (SkinChrome{false, true, true, true}));
    // Building a manager must not write a layout file by itself.
    EXPECT_FALSE(group.saved());
}

TEST(WindowManager, SavedEntriesCannotCloseMainOrShadeThePlaylist)
{
    Group group([](WindowManager::Configuration&) {});
    writeLayout(group.dir, WindowLayout(1.7, true,
                                        {{Role::main, {100, 700, false, true}},
                                         {Role::equalizer, {100, 584, true, true}},
                                         {Role::playlist, {100, 556, true, true}}}));
    // Drops the first manager but keeps its directory, so that only the second manager works with
    // the file.
    group.manager.reset();
    Group reread([&](WindowManager::Configuration& configuration) {
        configuration.layoutURL = group.dir / "profile" / "layout.json";
    });
    const WindowManager& manager = *reread.manager;
    // Main was saved as closed and still comes up open. The playlist was saved as shaded and comes
    // up unshaded, while the shaded flags of main and the equalizer are honoured.
    EXPECT_EQ(manager.openWindows(), (std::set<Role>{Role::main, Role::equalizer, Role::playlist}));
    EXPECT_EQ(manager.shadedWindows(), (std::set<Role>{Role::main, Role::equalizer}));
    // The saved 1.7 is not used as it stands; it comes out as 1.5.
    EXPECT_EQ(manager.scale(), 1.5);
    EXPECT_TRUE(manager.alwaysOnTop());
    EXPECT_EQ(reread.view(Role::main).kind(), skinkit::WindowKind::shade);
    EXPECT_EQ(reread.view(Role::playlist).kind(), skinkit::WindowKind::playlist);
}

TEST(WindowManager, AForcedScaleWinsOverTheLayoutAndIsClamped)
{
    Group first(setScale2);
    writeLayout(first.dir, WindowLayout(3, false, {}));
    Group forced([&](WindowManager::Configuration& configuration) {
        configuration.layoutURL = first.dir / "profile" / "layout.json";
        configuration.scale = 2.25;
    });
    EXPECT_EQ(forced.manager->scale(), 2.0);
}

// Fan-out.

TEST(WindowManager, AnEqualPlayerStateTouchesNoView)
{
    Group group(setScale2);
    // Set behind the manager's back: an equal assignment must leave it there.
    group.view(Role::equalizer).setPlayerState(titled("behind"));
    // A new manager already holds a default state, so this assignment is equal to it and must stop
    // before the views are reached.
    group.manager->setPlayerState(SkinPlayerState());
    EXPECT_EQ(group.view(Role::equalizer).playerState().title, "behind");

    group.manager->setPlayerState(titled("Radio"));
    for (Role role : allSkinWindowRoles)
        EXPECT_EQ(group.view(role).playerState().title, "Radio");
}

TEST(WindowManager, OnlyTheMainViewGetsTheVisualiserProvider)
{
    Group group(setScale2);
    // The provider returns an empty optional because only its presence on each view is checked,
    // not its data.
    group.manager->setVisualizerProvider([] { return std::optional<VisualizerSnapshot>(); });
    EXPECT_TRUE(group.view(Role::main).visualizerProvider);
    EXPECT_FALSE(group.view(Role::equalizer).visualizerProvider);
    EXPECT_FALSE(group.view(Role::playlist).visualizerProvider);

    group.manager->setPausesWhenOccluded(false);
    for (Role role : allSkinWindowRoles)
        EXPECT_FALSE(group.view(role).pausesWhenOccluded());
}

TEST(WindowManager, DropsReachTheHostWithTheRoleUntilCleared)
{
    Group group(setScale2);
    std::vector<Role> from;
    group.manager->setOnFilesDropped([&](const std::vector<std::filesystem::path>& files, Role role) {
        from.push_back(role);
        return files.size() == 1;
    });
    // The view's drop callback hands back the host's answer: one file gives true, two files give
    // false.
    EXPECT_TRUE(group.view(Role::playlist).onFileDrop({"a.wsz"}));
    EXPECT_FALSE(group.view(Role::main).onFileDrop({"a.wsz", "b.wsz"}));
    EXPECT_EQ(from, (std::vector<Role>{Role::playlist, Role::main}));

    // Clearing the host callback must also empty the callback in each view, so that a view can
    // tell nobody accepts drops.
    group.manager->setOnFilesDropped(nullptr);
    for (Role role : allSkinWindowRoles)
        EXPECT_FALSE(group.view(role).onFileDrop);
}

TEST(WindowManager, ShowWithoutOrderingMarksTheGroupShownOnly)
{
    Group group([](WindowManager::Configuration& configuration) {
        configuration.ordersWindows = false;
        configuration.scale = 2.0;
    });
    group.manager->show();
    EXPECT_TRUE(group.manager->isShown());
    for (Role role : allSkinWindowRoles)
        EXPECT_FALSE(group.manager->window(role)->isVisible());
    // With ordering off the manager does not even subscribe to wakes. With it on, the wake tests
    // below get a clamp without calling show(), so that subscription does not depend on showing.
    EXPECT_TRUE(group.wake->handlers.empty());
}

TEST(WindowManager, ShowOrdersTheOpenWindowsAndCloseHidesThem)
{
    Group group(setScale2);
    group.manager->show();
    EXPECT_TRUE(group.manager->window(Role::main)->isVisible());
    EXPECT_TRUE(group.manager->window(Role::playlist)->isVisible());
    EXPECT_FALSE(group.manager->window(Role::equalizer)->isVisible());
    group.manager->close();
    for (Role role : allSkinWindowRoles)
        EXPECT_FALSE(group.manager->window(role)->isVisible());
    // The slot is still there but empty: close() cancelled the wake subscription that had been
    // made.
    EXPECT_FALSE(group.wake->handlers.front());
    EXPECT_FALSE(group.saved());
}

TEST(WindowManager, DescribeFramesGivesOneLinePerWindow)
{
    Group group(setScale2);
    // Bottom 200 and height 232 become docking y -432, and the description must turn that back
    // into 200.
    group.manager->apply({{Role::main, dockingFromPlatform(100, 200, 550, 232)}});
    group.manager->show();
    const std::string text = group.manager->describeFrames();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "main frame=(100,200 550x232) open=true shaded=false visible=true scale=2.0");
    // Two line breaks and none at the end make exactly three lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find("\nequalizer frame=("), std::string::npos);
    // The equalizer is the only closed window here, so this match also fixes the order: its line
    // comes directly before the playlist's.
    EXPECT_NE(text.find("open=false shaded=false visible=false scale=2.0\nplaylist"), std::string::npos) << text;

    Group scaled([](WindowManager::Configuration& configuration) { configuration.scale = 1.5; });
    EXPECT_NE(scaled.manager->describeFrames().find("scale=1.5"), std::string::npos);
}

// Placement.

TEST(WindowManager, WithoutAMainEntryTheWindowsFormACentredColumn)
{
    for (const bool withOtherEntries : {false, true}) {
        Group first(setScale2);
        // Entries for the other windows must not change the result: without main there is nothing
        // to place them against, so their saved positions are ignored.
        if (withOtherEntries)
            writeLayout(first.dir, WindowLayout(2, false,
                                                {{Role::equalizer, {10, 10, false, false}},
                                                 {Role::playlist, {20, 20, true, false}}}));
        Group group([&](WindowManager::Configuration& configuration) {
            configuration.scale = 2.0;
            configuration.layoutURL = first.dir / "profile" / "layout.json";
        });
        // x is (1440 - 550) / 2 = 445. The open windows are 232 + 464 = 696 high, which leaves
        // (875 - 696) / 2 = 89.5 below the panel, and -875 + 89.5 = -785.5 becomes -786. The
        // closed equalizer does not count towards the centring and hangs below the playlist, at
        // -554 + 464 = -90.
        EXPECT_EQ(group.frame(Role::main), IntRect(445, -786, 550, 232)) << withOtherEntries;
        EXPECT_EQ(group.frame(Role::playlist), IntRect(445, -554, 550, 464)) << withOtherEntries;
        EXPECT_EQ(group.frame(Role::equalizer), IntRect(445, -90, 550, 232)) << withOtherEntries;
    }
}

TEST(WindowManager, AMainEntryAloneDocksTheOthersUnderIt)
{
    Group first(setScale2);
    writeLayout(first.dir, WindowLayout(1, false, {{Role::main, {100.4, 800.6, true, false}}}));
    Group group([&](WindowManager::Configuration& configuration) {
        configuration.layoutURL = first.dir / "profile" / "layout.json";
        configuration.initialOpen = {Role::equalizer, Role::playlist};
    });
    // The saved fractions are rounded: x 100.4 gives 100, and top 800.6 gives y -801. The others
    // follow at -801 + 116 = -685 and -685 + 116 = -569.
    EXPECT_EQ(group.frame(Role::main), IntRect(100, -801, 275, 116));
    EXPECT_EQ(group.frame(Role::equalizer), IntRect(100, -685, 275, 116));
    EXPECT_EQ(group.frame(Role::playlist), IntRect(100, -569, 275, 232));
}

TEST(WindowManager, AnEntryFarOffScreenIsClampedAtConstructionWithoutSaving)
{
    Group first(setScale2);
    writeLayout(first.dir, WindowLayout(2, false, {{Role::main, {5000, 800, true, false}}}));
    const std::string before = *core::FileBytes::read(first.dir / "profile" / "layout.json");
    Group group([&](WindowManager::Configuration& configuration) {
        configuration.layoutURL = first.dir / "profile" / "layout.json";
    });
    // The right edge may reach 1440 at most, so a 550-wide window saved at x 5000 lands at 890.
    EXPECT_EQ(group.frame(Role::main).x, 1440 - 550);
    EXPECT_EQ(*core::FileBytes::read(first.dir / "profile" / "layout.json"), before);
    EXPECT_EQ(group.layoutChanges, 0);
}

TEST(WindowManager, RegroupStacksOpenThenClosedUnderMain)
{
    Group group(setScale2);
    group.manager->setOpen(true, Role::equalizer);
    group.manager->setOpen(false, Role::playlist);
    group.manager->apply({{Role::equalizer, IntRect(0, -300, 550, 232)}});
    // Starts the count afresh so that the check below covers regroup() alone.
    group.layoutChanges = 0;
    group.manager->regroup();
    // Main ends at -786 + 232 = -554, where the open equalizer goes. The closed playlist follows
    // at -554 + 232 = -322, although it comes before the equalizer in the default column.
    EXPECT_EQ(group.frame(Role::equalizer), IntRect(445, -554, 550, 232));
    EXPECT_EQ(group.frame(Role::playlist), IntRect(445, -322, 550, 464));
    EXPECT_EQ(group.layoutChanges, 1);
    EXPECT_TRUE(group.saved());
}

// Settling and saving.

TEST(WindowManager, ScreenChangesSettleIntoOneClampAfterTheLast)
{
    Group group(setScale2);
    // apply() takes the frame as given, without clamping or reporting a change, which is what
    // leaves the later clamp something to do.
    group.manager->apply({{Role::main, IntRect(2000, -786, 550, 232)}});
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    emit screen->geometryChanged(screen->geometry());
    group.advance(0.5);
    emit screen->availableGeometryChanged(screen->availableGeometry());
    // This is 1.49 seconds after the first signal but 0.99 after the second. A delay still
    // counting from the first would have fired by now, so the second signal must have restarted
    // it.
    group.advance(0.99);
    EXPECT_EQ(group.frame(Role::main).x, 2000);
    EXPECT_EQ(group.layoutChanges, 0);
    group.advance(0.02);
    EXPECT_EQ(group.frame(Role::main).x, 1440 - 550);
    EXPECT_EQ(group.layoutChanges, 1);
    EXPECT_TRUE(group.saved());
    // A leftover sleep from the first signal would show up here as a second change.
    group.advance(5);
    EXPECT_EQ(group.layoutChanges, 1);
}

TEST(WindowManager, AWakeClampsThreeSecondsLater)
{
    Group group(setScale2);
    group.manager->apply({{Role::main, IntRect(-900, -786, 550, 232)}});
    group.wake->wake();
    // The total is 2.9 seconds here and 3.1 after the next step, which brackets the three-second
    // delay.
    group.advance(2.9);
    EXPECT_EQ(group.frame(Role::main).x, -900);
    group.advance(0.2);
    EXPECT_EQ(group.frame(Role::main).x, 0);
    EXPECT_EQ(group.layoutChanges, 1);
}

TEST(WindowManager, AClampThatMovesNothingWritesNothing)
{
    Group group(setScale2);
    group.wake->wake();
    group.advance(3.5);
    // The default column already fits the screen, so the clamp runs but changes no frame, and then
    // neither the callback nor the save may happen.
    EXPECT_EQ(group.layoutChanges, 0);
    EXPECT_FALSE(group.saved());
}

TEST(WindowManager, CloseCancelsThePendingClamp)
{
    Group group(setScale2);
    group.manager->apply({{Role::main, IntRect(2000, -786, 550, 232)}});
    group.wake->wake();
    group.manager->close();
    group.advance(5);
    EXPECT_EQ(group.frame(Role::main).x, 2000);
    // The sleep itself is cancelled, not merely ignored when it ends.
    EXPECT_EQ(group.sleeper->pendingCount(), 0U);
}

TEST(WindowManager, SaveErrorsAreKeptUntilASaveSucceeds)
{
    // Without a path there is nowhere to save, and that counts as no error.
    Group unsaved([](WindowManager::Configuration& configuration) { configuration.layoutURL.reset(); });
    unsaved.manager->saveLayout();
    EXPECT_EQ(unsaved.manager->lastSaveError(), std::nullopt);

    testsupport::TempDir dir;
    // A plain file stands where the layout's directory should be, so the save has to fail, even
    // for a user with full rights.
    std::ofstream(dir / "file") << "x";
    Group blocked(
        [&](WindowManager::Configuration& configuration) { configuration.layoutURL = dir / "file" / "layout.json"; });
    blocked.manager->saveLayout();
    ASSERT_TRUE(blocked.manager->lastSaveError());
    EXPECT_NE(blocked.manager->lastSaveError()->find("file"), std::string::npos);
}

TEST(WindowManager, SavedLayoutRoundTripsThroughAnotherManager)
{
    Group group(setScale2);
    group.manager->apply({{Role::main, IntRect(123, -700, 550, 232)}});
    group.manager->saveLayout();
    EXPECT_EQ(group.manager->lastSaveError(), std::nullopt);
    // No scale is set here, so the 2.0 below can only come from the saved file.
    Group again([&](WindowManager::Configuration& configuration) {
        configuration.layoutURL = group.dir / "profile" / "layout.json";
    });
    EXPECT_EQ(again.manager->scale(), 2.0);
    // Compares the whole map, so the closed equalizer's frame has to survive the round trip as
    // well.
    EXPECT_EQ(again.manager->frames(), group.manager->frames());
}
