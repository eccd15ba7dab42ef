// The modern window controller's real window under Xvfb (1280 x 1024) and openbox: its size for
// every panel set and its placement with and without a saved layout, as xwininfo reads them, and
// its level (always on top) as the window manager keeps it.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "Support/TempDir.hpp"
#include "Support/X11/XDisplay.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <set>

using namespace modernui;
using testsupport::waitUntil;
using testsupport::XDisplay;

namespace {

constexpr const char* playerChildVariable = "VARDLE_MODERNPLAYER_X11_CHILD";

// The window's frame as the X server has it, once the server agrees with Qt's geometry: openbox
// maps and places it a moment after Qt shows it. The last reading if it never does.
std::optional<XDisplay::Geometry> placedFrame(const XDisplay& x, const ModernPlayer& player)
{
    std::optional<XDisplay::Geometry> frame;
    const QRect expected = player.window().geometry();
    waitUntil([&] {
        frame = x.geometryOfName("Quillbox");
        return frame && frame->corner() == expected.topLeft() && frame->size() == expected.size();
    });
    return frame;
}

// Shows a controller and reads its frame once the server has placed it.
std::optional<XDisplay::Geometry> shownFrame(const XDisplay& x, ModernPlayer::Configuration configuration)
{
    ModernPlayer player(std::move(configuration));
    player.show(false);
    if (!QTest::qWaitForWindowExposed(&player.window(), 30000))
        return std::nullopt;
    return placedFrame(x, player);
}

} // namespace

TEST(ModernPlayerX11, RunsUnderXvfb)
{
    if (XDisplay::isChild(playerChildVariable))
        GTEST_SKIP() << "inside the Xvfb child";
    // One display and child per test: openbox must start before the process shows its first window.
    for (const char* test :
         {"SizeAndPlacement", "TheFirstHoverOverACardSettlesDirect", "PinnedItKeepsItsXWindowWhenShownAgain"}) {
        const XDisplay x({.screen = {1280, 1024}, .tools = {"openbox", "xwininfo", "xprop", "xdotool"}});
        if (!x.ok())
            GTEST_SKIP() << x.skipReason().toStdString();
        x.runChild(playerChildVariable, QString("ModernPlayerX11Child.") + test).expectPassed();
    }
}

TEST(ModernPlayerX11Child, SizeAndPlacement)
{
    if (!XDisplay::isChild(playerChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    XDisplay x(XDisplay::inherited, XDisplay::WindowManager::openbox);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    testsupport::TempDir folder;
    const std::filesystem::path layoutFile = folder / "modern-layout.json";

    struct Case {
        const char* name;
        std::set<ModernPanel> panels;
        bool mini;
        const char* layout; // none: no file
        QPoint corner;
        int height;
    };
    const std::set<ModernPanel> both{ModernPanel::equalizer, ModernPanel::stations};
    const std::vector<Case> cases{
        {"no panel", {}, false, nullptr, {410, 144}, 342},
        {"equalizer", {ModernPanel::equalizer}, false, nullptr, {410, 144}, 570},
        {"stations", {ModernPanel::stations}, false, nullptr, {410, 144}, 666},
        {"both", both, false, nullptr, {410, 144}, 894},
        {"mini", both, true, nullptr, {410, 144}, 136},
        {"x beyond every screen",
         {},
         false,
         R"({"x":90000,"top":900,"panels":[],"alwaysOnTop":false,"mini":false})",
         {410, 144},
         342},
        // 1190 + 80 = 1270 < 1280: the middle band still meets the screen.
        {"mini mostly off screen",
         {},
         false,
         R"({"x":1190,"top":600,"panels":[],"alwaysOnTop":false,"mini":true})",
         {1190, 424},
         136},
        {"mini margin on screen",
         {},
         false,
         R"({"x":1210,"top":600,"panels":[],"alwaysOnTop":false,"mini":true})",
         {410, 144},
         136},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(layoutFile);
        ModernPlayer::Configuration configuration;
        configuration.initialPanels = c.panels;
        configuration.startsMini = c.mini;
        if (c.layout) {
            std::ofstream(layoutFile) << c.layout;
            configuration.layoutURL = layoutFile;
        }
        const std::optional<XDisplay::Geometry> frame = shownFrame(x, configuration);
        ASSERT_TRUE(frame.has_value()) << c.name;
        EXPECT_EQ(frame->size(), QSize(460, c.height)) << c.name;
        EXPECT_EQ(frame->corner(), c.corner) << c.name;
    }
}

TEST(ModernPlayerX11Child, TheFirstHoverOverACardSettlesDirect)
{
    if (!XDisplay::isChild(playerChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    XDisplay x(XDisplay::inherited, XDisplay::WindowManager::openbox);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    ModernPlayer player({});
    std::vector<std::string> notices;
    player.onNotice = [&notices](const std::string& notice) { notices.push_back(notice); };
    player.show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player.window(), 30000));
    // A pointer moved before the server has the window in place hovers nothing.
    const std::optional<XDisplay::Geometry> frame = placedFrame(x, player);
    ASSERT_TRUE(frame && frame->corner() == player.window().geometry().topLeft()) << "openbox never placed it";
    QTest::qWait(300);
    EXPECT_EQ(player.clickRouting(), "unchecked");
    const auto moveTo = [&x](QPoint point) {
        x.run("xdotool", {"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
    };
    // Over the transparent margin first: no card, no check.
    moveTo(frame->corner() + QPoint(10, 10));
    QTest::qWait(200);
    EXPECT_EQ(player.clickRouting(), "unchecked");
    const QPoint card = player.root().nowPlaying().mapToGlobal(player.root().nowPlaying().rect().center());
    // Each try nudges the pointer a pixel, so a motion event follows even if an earlier one was lost.
    int nudge = 0;
    EXPECT_TRUE(waitUntil([&] {
        if (player.clickRouting() != "unchecked")
            return true;
        moveTo(card + QPoint(nudge++ % 2, 0));
        QTest::qWait(100);
        return player.clickRouting() != "unchecked";
    }));
    EXPECT_EQ(player.clickRouting(), "direct");
    EXPECT_EQ(notices, std::vector<std::string>{"modern window: clicks on the cards reach the window"});
    EXPECT_FALSE(player.root().onHoverOverCard()) << "no more checks";
}

TEST(ModernPlayerX11Child, PinnedItKeepsItsXWindowWhenShownAgain)
{
    if (!XDisplay::isChild(playerChildVariable))
        GTEST_SKIP() << "runs only in the Xvfb child";
    XDisplay x(XDisplay::inherited, XDisplay::WindowManager::openbox);
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    ModernPlayer player({});
    player.show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player.window(), 30000));
    ASSERT_TRUE(placedFrame(x, player)) << "openbox never placed it";
    const QString id = XDisplay::windowId(player.window().winId());
    const auto state = [&] { return x.run("xprop", {"-id", id, "_NET_WM_STATE"}).combined(); };
    const auto floatsAbove = [&] { return state().contains("_NET_WM_STATE_ABOVE"); };
    // The X server's own list of the shown windows with the window's name.
    const auto shownWindows = [&] {
        std::set<QString> ids;
        const QString out = x.run("xdotool", {"search", "--onlyvisible", "--name", "^Quillbox$"}).out;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
            ids.insert(XDisplay::windowId(line.trimmed().toULongLong()));
        return ids;
    };
    const auto hideAndShow = [&] {
        player.hide(false);
        EXPECT_TRUE(waitUntil([&] { return shownWindows().empty(); })) << "never hidden";
        player.show(false);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&player.window(), 30000));
        EXPECT_TRUE(waitUntil([&] { return shownWindows() == std::set<QString>{id}; }))
            << "was " << id.toStdString() << ": " << x.run("xwininfo", {"-id", id}).combined().toStdString();
        EXPECT_EQ(XDisplay::windowId(player.window().winId()), id);
    };

    player.setAlwaysOnTop(true);
    EXPECT_TRUE(player.alwaysOnTop());
    EXPECT_TRUE(waitUntil(floatsAbove)) << state().toStdString();
    hideAndShow();
    EXPECT_TRUE(waitUntil(floatsAbove)) << "shown again, it floats still: " << state().toStdString();
    EXPECT_TRUE(player.alwaysOnTop());

    // Let down, it stays down when shown again.
    player.setAlwaysOnTop(false);
    EXPECT_TRUE(waitUntil([&] { return !floatsAbove(); })) << state().toStdString();
    hideAndShow();
    QTest::qWait(200);
    EXPECT_FALSE(floatsAbove()) << state().toStdString();
    EXPECT_FALSE(player.alwaysOnTop());
}
