// The modern window on a real X server: the parent test starts this binary again under xvfb-run
// with the xcb platform; the child drags and double-clicks the window with xdotool and reads its
// position and shape with xwininfo. Xvfb runs no compositing manager, so the drawn shape is the
// card union as well as the input shape.
#include "ModernUI/ModernRootView.hpp"

#include "ModernUI/Components/GlassCard.hpp"
#include "ModernUI/ModernWindow.hpp"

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

using namespace modernui;

namespace {

constexpr const char* modernWindowChildVariable = "VARDLE_MODERNWINDOW_X11_CHILD";

bool isModernWindowChild()
{
    return std::getenv(modernWindowChildVariable) != nullptr;
}

QString runModernTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QString modernWindowInfo(const QWidget& window, const QStringList& options = {})
{
    return runModernTool("xwininfo", options + QStringList{"-id", "0x" + QString::number(window.winId(), 16)});
}

QPoint modernWindowCorner(const QWidget& window)
{
    const QString info = modernWindowInfo(window);
    const auto x = QRegularExpression("Absolute upper-left X:\\s+(-?\\d+)").match(info);
    const auto y = QRegularExpression("Absolute upper-left Y:\\s+(-?\\d+)").match(info);
    EXPECT_TRUE(x.hasMatch() && y.hasMatch()) << info.toStdString();
    return {x.captured(1).toInt(), y.captured(1).toInt()};
}

bool waitForModern(const std::function<bool()>& condition, int milliseconds = 5000)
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

void xdotool(const QStringList& arguments)
{
    runModernTool("xdotool", arguments);
    QTest::qWait(60);
}

struct XModernWindow {
    XModernWindow()
    {
        const QSizeF size = ModernGeometry::windowSize({}, false);
        window = std::make_unique<ModernWindow>(size);
        root = new ModernRootView(size);
        window->setContentView(root);
        root->apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
        root->onResize = [this](QSizeF next) { window->resize(next.toSize()); };
        window->move(200, 200);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(200);
    }
    std::unique_ptr<ModernWindow> window;
    ModernRootView* root = nullptr;
};

} // namespace

TEST(ModernWindowX11, RunsUnderXvfb)
{
    if (isModernWindowChild())
        GTEST_SKIP() << "inside the Xvfb child";
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed (make setup installs xvfb)";
    for (const char* tool : {"xwininfo", "xdotool"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (make setup installs it)";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(modernWindowChildVariable, "1");
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun, {"-a", "-s", "-screen 0 1024x768x24", QCoreApplication::applicationFilePath(),
                          "--gtest_filter=ModernWindowX11Child.*"});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("[  FAILED  ]")) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ]")) << output.toStdString();
    if (output.contains("[  SKIPPED ]"))
        std::cout << output.toStdString();
}

TEST(ModernWindowX11Child, DragUpStopsFortyPointsAboveTheVisibleTop)
{
    if (!isModernWindowChild())
        GTEST_SKIP() << "runs only in the Xvfb child";
    XModernWindow x;
    ASSERT_EQ(modernWindowCorner(*x.window), QPoint(200, 200));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // Press on the card's empty background, then pull far past the top in steps.
    const QPoint start(200 + 300, 200 + 200);
    xdotool({"mousemove", QString::number(start.x()), QString::number(start.y())});
    xdotool({"mousedown", "1"});
    for (int y = start.y() - 40; y >= 2; y -= 40)
        xdotool({"mousemove", QString::number(start.x() - 7), QString::number(y)});
    xdotool({"mousemove", QString::number(start.x() - 7), "1"});
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitForModern([&] { return !x.window->isDragging(); }));
    EXPECT_TRUE(waitForModern([&] { return x.window->pos().y() == visible.top() - 40; }))
        << x.window->pos().x() << "," << x.window->pos().y();
    EXPECT_EQ(x.window->pos().x(), 193);
    EXPECT_TRUE(waitForModern([&] { return modernWindowCorner(*x.window) == QPoint(193, visible.top() - 40); }))
        << modernWindowInfo(*x.window).toStdString();

    // Down and sideways nothing holds it.
    const QPoint again(193 + 300, visible.top() - 40 + 200);
    xdotool({"mousemove", QString::number(again.x()), QString::number(again.y())});
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 5; ++step)
        xdotool({"mousemove", QString::number(again.x() - 20 * step), QString::number(again.y() + 60 * step)});
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitForModern([&] { return x.window->pos() == QPoint(93, visible.top() - 40 + 300); }))
        << x.window->pos().x() << "," << x.window->pos().y();
}

TEST(ModernWindowX11Child, DoubleClickCallsBackWithoutMoving)
{
    if (!isModernWindowChild())
        GTEST_SKIP() << "runs only in the Xvfb child";
    XModernWindow x;
    int doubleClicks = 0;
    x.window->onDoubleClick = [&] { ++doubleClicks; };
    int firstPresses = 0;
    x.window->onFirstMouseDown = [&] { ++firstPresses; };
    xdotool({"mousemove", "500", "400"});
    xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    EXPECT_TRUE(waitForModern([&] { return doubleClicks == 1; }));
    EXPECT_EQ(firstPresses, 1);
    EXPECT_EQ(x.window->pos(), QPoint(200, 200));
    EXPECT_EQ(modernWindowCorner(*x.window), QPoint(200, 200));
}

TEST(ModernWindowX11Child, ShapeIsTheCardUnion)
{
    if (!isModernWindowChild())
        GTEST_SKIP() << "runs only in the Xvfb child";
    XModernWindow x;
    const auto extents = [&] {
        const QString info = modernWindowInfo(*x.window, {"-shape"});
        const auto match = QRegularExpression("Window shape extents:\\s+(\\d+x\\d+[+-]-?\\d+[+-]-?\\d+)").match(info);
        return match.hasMatch() ? match.captured(1) : info;
    };
    EXPECT_TRUE(waitForModern([&] { return extents() == "380x262+40+40"; })) << extents().toStdString();
    x.root->setLayout({ModernPanel::equalizer, ModernPanel::stations}, false, false);
    EXPECT_TRUE(waitForModern([&] { return extents() == "380x814+40+40"; })) << extents().toStdString();
    ASSERT_TRUE(x.root->shownShape());
    EXPECT_EQ(x.root->shownShape()->rectCount(), 3);
    x.root->setLayout({}, true, false);
    EXPECT_TRUE(waitForModern([&] { return extents() == "380x56+40+40"; })) << extents().toStdString();
}
