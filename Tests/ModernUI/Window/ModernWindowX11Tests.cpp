// The modern window on a real X server: the parent test starts this binary again on a private Xvfb
// with the xcb platform; the child drags and double-clicks the window with xdotool and reads its
// position and shape with xwininfo. Xvfb runs no compositing manager, so the drawn shape is the
// card union as well as the input shape.
#include "ModernUI/Window/ModernRootView.hpp"

#include "ModernUI/Components/Chrome/GlassCard.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "Support/X11/XDisplay.hpp"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace modernui;
using testsupport::waitUntil;
using testsupport::XDisplay;

namespace {

// Checks the window with real pointer input and compares what Qt believes with what the server
// reports. The parent test needs a display with the two tools and otherwise skips; it sets this
// variable for the child process, and the child tests skip unless they find it. Each child test
// builds its own XModernWindow, which connects to the inherited display and waits until the window
// is in place. Since input and shape changes reach the server and come back asynchronously,
// results are polled with waitUntil.
constexpr const char* modernWindowChildVariable = "VARDLE_MODERNWINDOW_X11_CHILD";

// A shown window at (200, 200) with its root view. Members are destroyed in reverse order, so the
// window goes before the display helper x.
struct XModernWindow {
    XModernWindow()
    {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(x.ok()) << x.skipReason().toStdString();
        const QSizeF size = ModernGeometry::windowSize({}, false);
        window = std::make_unique<ModernWindow>(size);
        root = new ModernRootView(size);
        window->setContentView(root);
        root->apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
        // Lets a later setLayout resize the window along with the cards, which the shape test
        // relies on.
        root->onResize = [this](QSizeF next) { window->setFixedFrameSize(next.toSize()); };
        window->move(200, 200);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
        // The server has it where it was put before the pointer is used on it.
        EXPECT_TRUE(waitUntil([&] {
            const auto geometry = x.geometry(XDisplay::windowId(window->winId()));
            return geometry && geometry->corner() == QPoint(200, 200);
        }));
    }

    QString info(const QStringList& options = {}) const
    {
        return x.run("xwininfo", options + QStringList{"-id", XDisplay::windowId(window->winId())}).combined();
    }
    // The window's top left corner as the server has it, y pointing down. If it cannot be read,
    // the test is marked failed and (0, 0) is returned.
    QPoint corner() const
    {
        const auto geometry = x.geometry(XDisplay::windowId(window->winId()));
        EXPECT_TRUE(geometry.has_value()) << info().toStdString();
        return geometry ? geometry->corner() : QPoint();
    }
    void xdotool(const QStringList& arguments) const
    {
        x.run("xdotool", arguments);
        // The window lives in this same thread, so its event loop has to run between commands for
        // each pointer event to be handled before the next one is sent.
        QTest::qWait(60);
    }

    const XDisplay x{XDisplay::inherited};
    std::unique_ptr<ModernWindow> window;
    ModernRootView* root = nullptr;
};

} // namespace

TEST(ModernWindowX11, RunsUnderXvfb)
{
    if (XDisplay::isChild(modernWindowChildVariable))
        GTEST_SKIP() << "inside the Xvfb child";
    const XDisplay x({.screen = {1024, 768}, .tools = {"xwininfo", "xdotool"}});
    if (!x.ok())
        GTEST_SKIP() << x.skipReason().toStdString();
    // The wildcard runs all the child tests in one process.
    x.runChild(modernWindowChildVariable, "ModernWindowX11Child.*").expectPassed();
}

TEST(ModernWindowX11Child, DragUpStopsFortyPointsAboveTheVisibleTop)
{
    if (!XDisplay::isChild(modernWindowChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    XModernWindow x;
    ASSERT_EQ(x.corner(), QPoint(200, 200));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // Press on the card's empty background, then pull far past the top in steps.
    const QPoint start(200 + 300, 200 + 200);
    x.xdotool({"mousemove", QString::number(start.x()), QString::number(start.y())});
    x.xdotool({"mousedown", "1"});
    // From y 400 the steps go 360, 320 and so on down to 40; the move after the loop ends at 1.
    // The sideways offset stays at 7, so the window's x ends at 200 - 7 = 193.
    for (int y = start.y() - 40; y >= 2; y -= 40)
        x.xdotool({"mousemove", QString::number(start.x() - 7), QString::number(y)});
    x.xdotool({"mousemove", QString::number(start.x() - 7), "1"});
    x.xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitUntil([&] { return !x.window->isDragging(); }));
    // Unheld, the 399 points of travel would put the window at y -199. The limit equals the margin
    // above the card, so the card itself stops at the visible top.
    EXPECT_TRUE(waitUntil([&] { return x.window->pos().y() == visible.top() - 40; }))
        << x.window->pos().x() << "," << x.window->pos().y();
    EXPECT_EQ(x.window->pos().x(), 193);
    EXPECT_TRUE(waitUntil([&] { return x.corner() == QPoint(193, visible.top() - 40); })) << x.info().toStdString();

    // Down and sideways nothing holds it.
    const QPoint again(193 + 300, visible.top() - 40 + 200);
    x.xdotool({"mousemove", QString::number(again.x()), QString::number(again.y())});
    x.xdotool({"mousedown", "1"});
    // Five steps add up to 100 left and 300 down, from x 193 to 93.
    for (int step = 1; step <= 5; ++step)
        x.xdotool({"mousemove", QString::number(again.x() - 20 * step), QString::number(again.y() + 60 * step)});
    x.xdotool({"mouseup", "1"});
    EXPECT_TRUE(waitUntil([&] { return x.window->pos() == QPoint(93, visible.top() - 40 + 300); }))
        << x.window->pos().x() << "," << x.window->pos().y();
}

TEST(ModernWindowX11Child, DoubleClickCallsBackWithoutMoving)
{
    if (!XDisplay::isChild(modernWindowChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    XModernWindow x;
    int doubleClicks = 0;
    x.window->onDoubleClick = [&] { ++doubleClicks; };
    int firstPresses = 0;
    x.window->onFirstMouseDown = [&] { ++firstPresses; };
    x.xdotool({"mousemove", "500", "400"});
    // The 60 ms gap is short enough for the two clicks to count as a double click.
    x.xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    EXPECT_TRUE(waitUntil([&] { return doubleClicks == 1; }));
    EXPECT_EQ(firstPresses, 1);
    EXPECT_EQ(x.window->pos(), QPoint(200, 200));
    // pos() above is Qt's own record; this asks the server, so a move that only one of them knows
    // about would show.
    EXPECT_EQ(x.corner(), QPoint(200, 200));
}

TEST(ModernWindowX11Child, ShapeIsTheCardUnion)
{
    if (!XDisplay::isChild(modernWindowChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    XModernWindow x;
    // Gives the extents as xwininfo prints them, width x height and then the offset in the window.
    // Without a match it returns the whole output, which fails the comparison and shows up in the
    // failure message.
    const auto extents = [&] {
        const QString info = x.info({"-shape"});
        const auto match = QRegularExpression("Window shape extents:\\s+(\\d+x\\d+[+-]-?\\d+[+-]-?\\d+)").match(info);
        return match.hasMatch() ? match.captured(1) : info;
    };
    EXPECT_TRUE(waitUntil([&] { return extents() == "380x262+40+40"; })) << extents().toStdString();
    x.root->setLayout({ModernPanel::equalizer, ModernPanel::stations}, false, false);
    EXPECT_TRUE(waitUntil([&] { return extents() == "380x814+40+40"; })) << extents().toStdString();
    // Stops the test here if there is no shape, since the loop below dereferences it.
    ASSERT_TRUE(x.root->shownShape());
    // Three cards, each cut round at its corners.
    EXPECT_EQ(x.root->shownCardFrames().size(), 3u);
    for (const QRectF& frame : x.root->shownCardFrames()) {
        EXPECT_TRUE(x.root->shownShape()->contains(frame.center().toPoint()));
        EXPECT_FALSE(x.root->shownShape()->contains(frame.topLeft().toPoint()));
    }
    x.root->setLayout({}, true, false);
    EXPECT_TRUE(waitUntil([&] { return extents() == "380x56+40+40"; })) << extents().toStdString();
}
