// The window group on a real X server: the parent test starts this binary again on a private Xvfb
// with the xcb platform; the child checks positions against xwininfo, then starts openbox for
// what needs a window manager (activation, dragging, stacking flags, minimising).
#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Core/FileBytes.hpp"
#include "Core/Sleeper.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinUI/WindowManager.hpp"
#include "Support/TempDir.hpp"
#include "Support/X11/XDisplay.hpp"

using namespace skinui;
using testsupport::waitUntil;
using testsupport::XDisplay;
using Role = SkinWindowRole;

namespace {

// Runs the window group against a real X server and compares what Qt reports with what xwininfo,
// xprop and xdotool see. The parent test starts this binary once per child test, each on its own
// display, and this environment variable tells the two sides apart: the parent skips when it is
// set and the children skip when it is not. The child tests build an XGroup, which returns once
// its open windows are in place, then act on it and poll with waitUntil, because the server and
// window manager answer later than the call that caused the change.
constexpr const char* windowManagerChildVariable = "VARDLE_WINDOWMANAGER_X11_CHILD";

// Gives the id in the same text form the X tools are passed, so ids can be compared as strings.
// winId() creates the native window if there is none yet.
QString windowId(const QWidget* window)
{
    return XDisplay::windowId(window->winId());
}

// xwininfo's absolute upper-left corner.
QPoint xwininfoCorner(const XDisplay& x, const QWidget* window)
{
    const auto geometry = x.geometry(windowId(window));
    // Records a failure but goes on, so a caller that cannot find the window gets the point (0, 0)
    // as well as the tool's own output in the log.
    EXPECT_TRUE(geometry.has_value()) << x.run("xwininfo", {"-id", windowId(window)}).combined().toStdString();
    return geometry ? geometry->corner() : QPoint();
}

// The X server's own answer: the ids ("0x…") of the shown windows with the role's title.
std::set<QString> shownWindowsNamed(const XDisplay& x, Role role)
{
    const QString title =
        QString::fromUtf8(skinui::title(role).data(), static_cast<qsizetype>(skinui::title(role).size()));
    // xdotool treats the name as a regular expression, so the anchors limit it to the exact title;
    // --onlyvisible leaves out unmapped windows.
    const QString out = x.run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).out;
    std::set<QString> ids;
    // xdotool prints decimal ids, one per line; they are converted to the form windowId() gives so
    // that the two can be compared.
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        ids.insert(XDisplay::windowId(line.trimmed().toULongLong()));
    return ids;
}

double screenHeight()
{
    return QGuiApplication::primaryScreen()->geometry().height();
}

// Fixture holding a shown group at scale 1. Its sleeper is not kept anywhere and so never
// advances, which means no delayed clamp can move a window during these tests. The constructor
// uses EXPECT because a fatal assertion returns from its function and is not allowed in a
// constructor.
struct XGroup {
    explicit XGroup(std::set<Role> open = {Role::main, Role::playlist})
    {
        WindowManager::Configuration configuration;
        configuration.scale = 1.0;
        configuration.initialOpen = std::move(open);
        configuration.layoutURL = dir / "layout.json";
        manager = std::make_unique<WindowManager>(
            skinkit::VardleDark::skin(), configuration,
            WindowManager::Services{std::make_shared<core::ManualSleeper>(), std::make_shared<LogindWakeSource>()});
        SkinPlayerState state;
        state.title = "Deep Focus Radio";
        state.playState = SkinPlayerState::PlayState::playing;
        manager->setPlayerState(state);
        manager->show();
        // Exposed, then where the X server has each window is where Qt has it.
        const XDisplay server(XDisplay::inherited);
        // Only open windows are waited for; a closed one would never be exposed.
        for (Role role : manager->openWindows()) {
            QWidget* shown = manager->window(role);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(shown, 30000));
            // A window can be exposed before its move has reached the server. Without this wait a
            // test could read an early position and blame the manager for it.
            EXPECT_TRUE(waitUntil([&] {
                const auto geometry = server.geometry(windowId(shown));
                return geometry && geometry->corner() == shown->geometry().topLeft();
            })) << toString(role);
        }
    }
    SkinWindow& window(Role role) const { return *manager->window(role); }

    testsupport::TempDir dir;
    std::unique_ptr<WindowManager> manager;
};

} // namespace

TEST(WindowManagerX11, RunsUnderXvfb)
{
    // Keeps a child process from starting children of its own.
    if (XDisplay::isChild(windowManagerChildVariable))
        GTEST_SKIP() << "inside the Xvfb child";
    // The tools are named up front so that a machine lacking one skips the test instead of failing
    // in the middle.
    const XDisplay::Options options{.screen = {1024, 768}, .tools = {"import", "xwininfo", "xdotool", "xprop"}};
    // One process and display per test: an openbox started after this process has shown windows
    // on the display does not take the later ones over.
    for (const char* test : {"PositionsMatchTheXServer", "UnderOpenbox"}) {
        const QString filter = QString("WindowManagerX11Child.") + test;
        // Held in an optional so that the display can be torn down and replaced within the same
        // pass of the loop.
        std::optional<XDisplay> x(std::in_place, options);
        // A skip returns from the whole test, so the remaining child is not run either.
        if (!x->ok())
            GTEST_SKIP() << x->skipReason().toStdString();
        XDisplay::ChildRun child = x->runChild(windowManagerChildVariable, filter);
        // On a loaded machine a freshly started openbox now and then never maps the windows
        // shown right after it; one more display is enough to tell that from a real fault.
        if (QString(test) == "UnderOpenbox" && child.output.contains("[  FAILED  ]")) {
            std::cout << "openbox run failed once, trying a new display:\n" << child.output.toStdString();
            // The old display is ended before the new one starts.
            x.reset();
            x.emplace(options);
            // A display worked a moment ago, so failing to get a second one is an error here, not
            // a reason to skip.
            ASSERT_TRUE(x->ok()) << x->skipReason().toStdString();
            child = x->runChild(windowManagerChildVariable, filter);
        }
        // Judges the latest run only; after a retry the first result no longer counts.
        child.expectPassed();
    }
}

TEST(WindowManagerX11Child, PositionsMatchTheXServer)
{
    if (!XDisplay::isChild(windowManagerChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    const XDisplay display(XDisplay::inherited);
    ASSERT_TRUE(display.ok()) << display.skipReason().toStdString();
    XGroup group({Role::main, Role::equalizer, Role::playlist});
    const double height = screenHeight();
    const std::string frames = group.manager->describeFrames();
    // The role's numeric value is used as the line number, so describeFrames() has to list the
    // windows in the order of the enum.
    for (Role role : allSkinWindowRoles) {
        // "main frame=(374,210 275x116) ...", y-up bottom edge.
        const QString line = QString::fromStdString(frames).split('\n').at(static_cast<int>(role));
        const auto match = QRegularExpression("frame=\\((-?\\d+),(-?\\d+) (\\d+)x(\\d+)\\)").match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int x = match.captured(1).toInt();
        const int bottom = match.captured(2).toInt();
        const int h = match.captured(4).toInt();
        // Turns the y-up bottom edge into X's y-down top edge. On a screen 768 high, bottom 210
        // and height 116 give 768 - 210 - 116 = 442.
        EXPECT_EQ(xwininfoCorner(display, &group.window(role)), QPoint(x, static_cast<int>(height) - bottom - h))
            << line.toStdString();
        EXPECT_NE(line.indexOf("visible=true"), -1) << line.toStdString();
    }

    // The three windows, for a person to look at.
    const QString shot = QString::fromUtf8(VARDLE_BINARY_DIR) + "/Tests/SkinUI/window-manager-shot.png";
    EXPECT_TRUE(display.screenshot(shot.toStdString()));

    // A frame with its top above the screen is kept as given.
    const skinkit::IntRect above(40, static_cast<std::int64_t>(-height) - 50, 275, 116);
    // With a height of 768 the docking y is -818, and -818 + 768 = -50 is the corner X should
    // report, 50 pixels above the screen.
    group.manager->apply({{Role::main, above}});
    EXPECT_TRUE(waitUntil([&] {
        const auto geometry = display.geometry(windowId(&group.window(Role::main)));
        return geometry && geometry->corner() == QPoint(40, -50);
    }));
    // Checked after the move has arrived, so a correction made in answer to it would show up here.
    EXPECT_EQ(group.manager->frames().at(Role::main), above);
    EXPECT_EQ(xwininfoCorner(display, &group.window(Role::main)), QPoint(40, -50));
}

TEST(WindowManagerX11Child, UnderOpenbox)
{
    if (!XDisplay::isChild(windowManagerChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    // Openbox is optional: only this test needs it, so its absence skips this test and not the
    // position checks.
    if (!XDisplay::has("openbox"))
        GTEST_SKIP() << "openbox is not installed (make setup installs it)";
    XDisplay x(XDisplay::inherited, XDisplay::WindowManager::openbox);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();

    {
        // Activating the equalizer focuses it and unfocuses main.
        XGroup group({Role::main, Role::equalizer});
        // Main has to hold the focus first; otherwise the check below that it lost the focus would
        // prove nothing.
        ASSERT_TRUE(waitUntil([&] { return group.window(Role::main).skinView().focused(); }))
            << x.run("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).combined().toStdString() << " openbox: " << x.log();
        // With --sync xdotool returns only once the window is active.
        const XDisplay::Result activated =
            x.run("xdotool", {"windowactivate", "--sync", windowId(&group.window(Role::equalizer))});
        ASSERT_EQ(activated.exitCode, 0) << activated.combined().toStdString();
        EXPECT_TRUE(waitUntil([&] { return group.window(Role::equalizer).skinView().focused(); }));
        EXPECT_FALSE(group.window(Role::main).skinView().focused());
    }
    {
        // Dragging main's title bar carries the docked playlist and the closed equalizer.
        XGroup group;
        const skinui::DockingGeometry::Frames before = group.manager->frames();
        // Skin point (150, 4) lies in main's title bar; globalRect() maps it to the screen so that
        // the real pointer can press there.
        const QPoint grab =
            group.window(Role::main).skinView().globalRect(skinkit::IntRect(150, 4, 1, 1)).center().toPoint();
        const auto at = [&](int dx, int dy) {
            return QStringList{"mousemove", "--sync", QString::number(grab.x() + dx), QString::number(grab.y() + dy)};
        };
        // The pointer moves in several steps, as a hand would, and is released at (37, 23) from
        // the grab point, so that is the whole distance. The points in between must not add up.
        QStringList steps = at(0, 0) + QStringList{"mousedown", "1"} + at(10, 5) + at(25, 15) + at(37, 23)
                            + QStringList{"mouseup", "1"};
        const XDisplay::Result dragged = x.run("xdotool", steps);
        ASSERT_EQ(dragged.exitCode, 0) << dragged.combined().toStdString();
        // Both conditions are needed: before the press arrives nothing is being dragged either, so
        // only changed frames show that the drag took place.
        EXPECT_TRUE(waitUntil([&] { return !group.manager->isDragging() && group.manager->frames() != before; }));
        // Takes the frame by value, so before stays untouched. Docking y and screen y both grow
        // downward, so the pointer's offset is added without changing its sign.
        const auto movedBy = [&](skinkit::IntRect frame) {
            frame.x += 37;
            frame.y += 23;
            return frame;
        };
        EXPECT_TRUE(waitUntil([&] {
            for (Role role : allSkinWindowRoles) {
                if (group.manager->frames().at(role) != movedBy(before.at(role)))
                    return false;
            }
            return true;
        }));
        // Repeats the check role by role so that a failure names the window and shows its frame.
        for (Role role : allSkinWindowRoles)
            EXPECT_EQ(group.manager->frames().at(role), movedBy(before.at(role))) << toString(role);
        // Nothing here calls saveLayout(), so the file shows that ending a drag saves by itself.
        const auto layout = WindowLayout::load(group.dir / "layout.json");
        ASSERT_TRUE(layout);
        const QRect main = group.window(Role::main).geometry();
        EXPECT_EQ(layout->entry(Role::main)->x, main.x());
        // The file keeps the top edge measured up from the bottom of the screen, hence the
        // subtraction.
        EXPECT_EQ(layout->entry(Role::main)->top, screenHeight() - main.y());
        EXPECT_TRUE(waitUntil([&] { return xwininfoCorner(x, &group.window(Role::main)) == main.topLeft(); }))
            << xwininfoCorner(x, &group.window(Role::main)).x() << ","
            << xwininfoCorner(x, &group.window(Role::main)).y();
    }
    {
        // Always on top reaches the window manager's state of all three windows.
        XGroup group({Role::main, Role::equalizer, Role::playlist});
        group.manager->setAlwaysOnTop(true);
        for (Role role : allSkinWindowRoles) {
            const QString id = windowId(&group.window(role));
            // The window manager updates this property in its own time, so it is polled.
            EXPECT_TRUE(waitUntil([&] {
                return x.run("xprop", {"-id", id, "_NET_WM_STATE"}).combined().contains("_NET_WM_STATE_ABOVE");
            })) << toString(role)
                << ": " << x.run("xprop", {"-id", id, "_NET_WM_STATE"}).combined().toStdString();
        }
    }
    {
        // Floating, the equalizer closed and opened again and the group minimised and restored: each
        // window keeps its X window, which the X server still shows under its name and the window
        // manager still keeps above.
        XGroup group({Role::main, Role::equalizer, Role::playlist});
        group.manager->setAlwaysOnTop(true);
        // Ids taken while the windows are first shown; every later check compares against these,
        // so a recreated X window is noticed.
        std::map<Role, QString> ids;
        for (Role role : allSkinWindowRoles)
            ids[role] = windowId(&group.window(role));
        const auto floatsAbove = [&](Role role) {
            return x.run("xprop", {"-id", ids.at(role), "_NET_WM_STATE"}).combined().contains("_NET_WM_STATE_ABOVE");
        };
        for (Role role : allSkinWindowRoles)
            EXPECT_TRUE(waitUntil([&] { return floatsAbove(role); })) << toString(role);

        // Uses the same events a click on the skin sends: the equalizer's own close button, then
        // main's toggle, which opens it again.
        group.manager->handle(SkinControlEvent::close(Role::equalizer), Role::equalizer);
        EXPECT_TRUE(waitUntil([&] { return shownWindowsNamed(x, Role::equalizer).empty(); }));
        group.manager->handle(SkinControlEvent::simple(SkinControlEvent::Kind::eqWindowToggle), Role::main);
        EXPECT_TRUE(waitUntil([&] { return !shownWindowsNamed(x, Role::equalizer).empty(); }));

        SkinWindow& main = group.window(Role::main);
        group.manager->minimize();
        // Iconic in WM_STATE is the window manager's confirmation; Qt's own flag could change
        // before it.
        EXPECT_TRUE(waitUntil([&] {
            return x.run("xprop", {"-id", ids.at(Role::main), "WM_STATE"}).combined().contains("Iconic");
        }));
        // Activating an iconified window also restores it, which stands in for a click in a task
        // bar.
        const XDisplay::Result restored = x.run("xdotool", {"windowactivate", "--sync", ids.at(Role::main)});
        EXPECT_EQ(restored.exitCode, 0) << restored.combined().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !main.isMinimized() && group.window(Role::equalizer).isVisible(); }));

        for (Role role : allSkinWindowRoles) {
            // Comparing whole sets checks two things: the original X window is shown, and no
            // second window has the same title.
            EXPECT_TRUE(waitUntil([&] { return shownWindowsNamed(x, role) == std::set<QString>{ids.at(role)}; }))
                << toString(role) << " was " << ids.at(role).toStdString() << ": "
                << x.run("xwininfo", {"-id", ids.at(role)}).combined().toStdString();
            EXPECT_EQ(windowId(&group.window(role)), ids.at(role)) << toString(role);
            // The floating state is asked for again because hiding a window can make the window
            // manager drop it.
            EXPECT_TRUE(waitUntil([&] { return floatsAbove(role); }))
                << toString(role) << ": "
                << x.run("xprop", {"-id", ids.at(role), "_NET_WM_STATE"}).combined().toStdString();
        }
    }
    {
        // Floating from the saved layout, from the first show; once let down, the playlist stays
        // down when it is shown again.
        testsupport::TempDir dir;
        // The file has to exist before the manager is built. XGroup makes its directory and
        // manager in one go, so this block builds the manager by hand.
        ASSERT_TRUE(WindowLayout(1.0, true, {}).save(dir / "layout.json"));
        WindowManager::Configuration configuration;
        configuration.scale = 1.0;
        configuration.layoutURL = dir / "layout.json";
        WindowManager manager(
            skinkit::VardleDark::skin(), configuration,
            WindowManager::Services{std::make_shared<core::ManualSleeper>(), std::make_shared<LogindWakeSource>()});
        manager.show();
        // Taken before the playlist is closed, so the check after reopening can tell whether it is
        // still the same X window.
        const QString playlist = windowId(manager.window(Role::playlist));
        const auto floatsAbove = [&](const QString& id) {
            return x.run("xprop", {"-id", id, "_NET_WM_STATE"}).combined().contains("_NET_WM_STATE_ABOVE");
        };
        for (Role role : manager.openWindows())
            EXPECT_TRUE(waitUntil([&] { return floatsAbove(windowId(manager.window(role))); })) << toString(role);
        manager.setAlwaysOnTop(false);
        // The change must have arrived before the playlist is hidden, or the later check could see
        // the old state.
        EXPECT_TRUE(waitUntil([&] { return !floatsAbove(playlist); }));
        manager.setOpen(false, Role::playlist);
        EXPECT_TRUE(waitUntil([&] { return shownWindowsNamed(x, Role::playlist).empty(); }));
        manager.setOpen(true, Role::playlist);
        EXPECT_TRUE(waitUntil([&] { return shownWindowsNamed(x, Role::playlist) == std::set<QString>{playlist}; }));
        // Read once, without waiting, right after the window reappears: it must not come back
        // floating.
        EXPECT_FALSE(floatsAbove(playlist))
            << x.run("xprop", {"-id", playlist, "_NET_WM_STATE"}).combined().toStdString();
    }
    {
        // Minimised with the equalizer open; the host closes the equalizer; restoring main brings
        // back main and the playlist only.
        XGroup group({Role::main, Role::equalizer, Role::playlist});
        group.manager->minimize();
        SkinWindow& main = group.window(Role::main);
        EXPECT_TRUE(waitUntil([&] {
            return x.run("xprop", {"-id", windowId(&main), "WM_STATE"}).combined().contains("Iconic");
        })) << x.run("xprop", {"-id", windowId(&main), "WM_STATE"}).combined().toStdString();
        // Only main is iconified; the others are hidden, so restoring main has to bring them back.
        EXPECT_FALSE(group.window(Role::equalizer).isVisible());
        EXPECT_FALSE(group.window(Role::playlist).isVisible());
        // Closing while minimised must change what counts as open, so that the restore does not
        // use the set remembered from before.
        group.manager->handle(SkinControlEvent::close(Role::equalizer), Role::equalizer);
        EXPECT_FALSE(group.window(Role::equalizer).isVisible());
        const XDisplay::Result restored = x.run("xdotool", {"windowactivate", "--sync", windowId(&main)});
        EXPECT_EQ(restored.exitCode, 0) << restored.combined().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !main.isMinimized() && group.window(Role::playlist).isVisible(); }));
        EXPECT_TRUE(waitUntil([&] {
            return x.run("xprop", {"-id", windowId(&main), "WM_STATE"}).combined().contains("Normal");
        })) << x.run("xprop", {"-id", windowId(&main), "WM_STATE"}).combined().toStdString();
        // Settled: the closed equalizer stays closed.
        QTest::qWait(200);
        EXPECT_FALSE(group.window(Role::equalizer).isVisible());
        EXPECT_NE(group.manager->describeFrames().find("main frame="), std::string::npos);
    }
}
