// The window group on a real X server: the parent test starts this binary again under xvfb-run
// with the xcb platform; the child checks positions against xwininfo, then starts openbox for
// what needs a window manager (activation, dragging, stacking flags, minimising).
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "Core/FileBytes.hpp"
#include "Core/Sleeper.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinUI/WindowManager.hpp"
#include "Support/TempDir.hpp"

using namespace skinui;
using Role = SkinWindowRole;

namespace {

constexpr const char* windowManagerChildVariable = "VARDLE_WINDOWMANAGER_X11_CHILD";

bool isWindowManagerChild()
{
    return std::getenv(windowManagerChildVariable) != nullptr;
}

QString runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QString windowId(const QWidget* window)
{
    return "0x" + QString::number(window->winId(), 16);
}

// xwininfo's absolute upper-left corner.
QPoint xwininfoCorner(const QWidget* window)
{
    const QString info = runTool("xwininfo", {"-id", windowId(window)});
    const auto x = QRegularExpression("Absolute upper-left X:\\s+(-?\\d+)").match(info);
    const auto y = QRegularExpression("Absolute upper-left Y:\\s+(-?\\d+)").match(info);
    EXPECT_TRUE(x.hasMatch() && y.hasMatch()) << info.toStdString();
    return {x.captured(1).toInt(), y.captured(1).toInt()};
}

bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QTest::qWait(20);
    }
    return true;
}

double screenHeight()
{
    return QGuiApplication::primaryScreen()->geometry().height();
}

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
        for (Role role : manager->openWindows())
            EXPECT_TRUE(QTest::qWaitForWindowExposed(manager->window(role)));
        QTest::qWait(300);
    }
    SkinWindow& window(Role role) const { return *manager->window(role); }

    testsupport::TempDir dir;
    std::unique_ptr<WindowManager> manager;
};

// openbox on the child's display until the value goes.
class Openbox {
public:
    Openbox()
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.start(QStandardPaths::findExecutable("openbox"), {"--sm-disable"});
        if (!process_.waitForStarted(5000))
            return;
        // The root's properties may be left over from an earlier openbox: wait for this one's.
        const QString pid = QString::number(process_.processId());
        running_ = waitFor([&] { return runTool("xprop", {"-root", "_OPENBOX_PID"}).trimmed().endsWith(" = " + pid); });
    }
    ~Openbox()
    {
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }
    bool running() const { return running_; }
    std::string log() { return process_.readAll().toStdString(); }

private:
    QProcess process_;
    bool running_ = false;
};

} // namespace

TEST(WindowManagerX11, RunsUnderXvfb)
{
    if (isWindowManagerChild())
        GTEST_SKIP() << "inside the Xvfb child";
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (make setup installs xvfb)";
    for (const char* tool : {"import", "xwininfo", "xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (make setup installs it)";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(windowManagerChildVariable, "1");
    // One process per test: an openbox started after this process has shown windows on the
    // display does not take the later ones over.
    for (const char* test : {"PositionsMatchTheXServer", "UnderOpenbox"}) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList arguments{"-a", "-s", "-screen 0 1024x768x24", QCoreApplication::applicationFilePath(),
                                    QString("--gtest_filter=WindowManagerX11Child.") + test};
        child.start(xvfbRun, arguments);
        ASSERT_TRUE(child.waitForFinished(180000)) << test;
        QString output = QString::fromUtf8(child.readAll());
        // On a loaded machine a freshly started openbox now and then never maps the windows
        // shown right after it; one more display is enough to tell that from a real fault.
        if (QString(test) == "UnderOpenbox" && output.contains("[  FAILED  ]")) {
            std::cout << "openbox run failed once, trying a new display:\n" << output.toStdString();
            child.start(xvfbRun, arguments);
            ASSERT_TRUE(child.waitForFinished(180000)) << test;
            output = QString::fromUtf8(child.readAll());
        }
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << test;
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains("[  FAILED  ]")) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ]")) << output.toStdString();
        if (output.contains("[  SKIPPED ]"))
            std::cout << output.toStdString();
    }
}

TEST(WindowManagerX11Child, PositionsMatchTheXServer)
{
    if (!isWindowManagerChild())
        GTEST_SKIP() << "runs only in the Xvfb child";
    XGroup group({Role::main, Role::equalizer, Role::playlist});
    const double height = screenHeight();
    const std::string frames = group.manager->describeFrames();
    for (Role role : allSkinWindowRoles) {
        // "main frame=(374,210 275x116) ...", y-up bottom edge.
        const QString line = QString::fromStdString(frames).split('\n').at(static_cast<int>(role));
        const auto match = QRegularExpression("frame=\\((-?\\d+),(-?\\d+) (\\d+)x(\\d+)\\)").match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const int x = match.captured(1).toInt();
        const int bottom = match.captured(2).toInt();
        const int h = match.captured(4).toInt();
        EXPECT_EQ(xwininfoCorner(&group.window(role)), QPoint(x, static_cast<int>(height) - bottom - h))
            << line.toStdString();
        EXPECT_NE(line.indexOf("visible=true"), -1) << line.toStdString();
    }

    // The three windows, for a person to look at.
    const QString shot = QString::fromUtf8(VARDLE_BINARY_DIR) + "/Tests/SkinUI/window-manager-shot.png";
    int code = 0;
    const QString imported = runTool("import", {"-window", "root", shot}, &code);
    EXPECT_EQ(code, 0) << imported.toStdString();

    // A frame with its top above the screen is kept as given.
    const skinkit::IntRect above(40, static_cast<std::int64_t>(-height) - 50, 275, 116);
    group.manager->apply({{Role::main, above}});
    QTest::qWait(300);
    EXPECT_EQ(group.manager->frames().at(Role::main), above);
    EXPECT_EQ(xwininfoCorner(&group.window(Role::main)), QPoint(40, -50));
}

TEST(WindowManagerX11Child, UnderOpenbox)
{
    if (!isWindowManagerChild())
        GTEST_SKIP() << "runs only in the Xvfb child";
    if (QStandardPaths::findExecutable("openbox").isEmpty())
        GTEST_SKIP() << "openbox is not installed (make setup installs it)";
    Openbox openbox;
    ASSERT_TRUE(openbox.running()) << openbox.log();

    {
        // Activating the equalizer focuses it and unfocuses main.
        XGroup group({Role::main, Role::equalizer});
        ASSERT_TRUE(waitFor([&] { return group.window(Role::main).skinView().focused(); }))
            << runTool("xprop", {"-root", "_NET_ACTIVE_WINDOW"}).toStdString() << " openbox: " << openbox.log();
        int code = 0;
        const QString activated =
            runTool("xdotool", {"windowactivate", "--sync", windowId(&group.window(Role::equalizer))}, &code);
        ASSERT_EQ(code, 0) << activated.toStdString();
        EXPECT_TRUE(waitFor([&] { return group.window(Role::equalizer).skinView().focused(); }));
        EXPECT_FALSE(group.window(Role::main).skinView().focused());
    }
    {
        // Dragging main's title bar carries the docked playlist and the closed equalizer.
        XGroup group;
        const skinui::DockingGeometry::Frames before = group.manager->frames();
        const QPoint grab =
            group.window(Role::main).skinView().globalRect(skinkit::IntRect(150, 4, 1, 1)).center().toPoint();
        const auto at = [&](int dx, int dy) {
            return QStringList{"mousemove", "--sync", QString::number(grab.x() + dx), QString::number(grab.y() + dy)};
        };
        QStringList steps = at(0, 0) + QStringList{"mousedown", "1"} + at(10, 5) + at(25, 15) + at(37, 23)
                            + QStringList{"mouseup", "1"};
        int code = 0;
        const QString dragged = runTool("xdotool", steps, &code);
        ASSERT_EQ(code, 0) << dragged.toStdString();
        EXPECT_TRUE(waitFor([&] { return !group.manager->isDragging() && group.manager->frames() != before; }));
        QTest::qWait(200);
        for (Role role : allSkinWindowRoles) {
            skinkit::IntRect expected = before.at(role);
            expected.x += 37;
            expected.y += 23;
            EXPECT_EQ(group.manager->frames().at(role), expected) << toString(role);
        }
        const auto layout = WindowLayout::load(group.dir / "layout.json");
        ASSERT_TRUE(layout);
        const QRect main = group.window(Role::main).geometry();
        EXPECT_EQ(layout->entry(Role::main)->x, main.x());
        EXPECT_EQ(layout->entry(Role::main)->top, screenHeight() - main.y());
        EXPECT_EQ(xwininfoCorner(&group.window(Role::main)), main.topLeft());
    }
    {
        // Always on top reaches the window manager's state of all three windows.
        XGroup group({Role::main, Role::equalizer, Role::playlist});
        group.manager->setAlwaysOnTop(true);
        for (Role role : allSkinWindowRoles) {
            const QString id = windowId(&group.window(role));
            EXPECT_TRUE(waitFor([&] {
                return runTool("xprop", {"-id", id, "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE");
            })) << toString(role)
                << ": " << runTool("xprop", {"-id", id, "_NET_WM_STATE"}).toStdString();
        }
    }
    {
        // Minimised with the equalizer open; the host closes the equalizer; restoring main brings
        // back main and the playlist only.
        XGroup group({Role::main, Role::equalizer, Role::playlist});
        group.manager->minimize();
        SkinWindow& main = group.window(Role::main);
        EXPECT_TRUE(waitFor([&] {
            return runTool("xprop", {"-id", windowId(&main), "WM_STATE"}).contains("Iconic");
        })) << runTool("xprop", {"-id", windowId(&main), "WM_STATE"}).toStdString();
        EXPECT_FALSE(group.window(Role::equalizer).isVisible());
        EXPECT_FALSE(group.window(Role::playlist).isVisible());
        group.manager->handle(SkinControlEvent::close(Role::equalizer), Role::equalizer);
        EXPECT_FALSE(group.window(Role::equalizer).isVisible());
        int code = 0;
        const QString restored = runTool("xdotool", {"windowactivate", "--sync", windowId(&main)}, &code);
        EXPECT_EQ(code, 0) << restored.toStdString();
        EXPECT_TRUE(waitFor([&] { return !main.isMinimized() && group.window(Role::playlist).isVisible(); }));
        QTest::qWait(200);
        EXPECT_FALSE(group.window(Role::equalizer).isVisible());
        EXPECT_TRUE(runTool("xprop", {"-id", windowId(&main), "WM_STATE"}).contains("Normal"));
        EXPECT_NE(group.manager->describeFrames().find("main frame="), std::string::npos);
    }
}
